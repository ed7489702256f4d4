#include "hotsync/program/change_report.h"

#include <map>
#include <string_view>

#include "handheld/layouts.h"
#include "hotsync/description/record_layouts.h"
#include "hotsync/services/json_log.h"

namespace hotsync::program {
namespace {

// The fields of a record as the report names them, in the order it shows them.
using Fields = std::vector<std::pair<std::string, std::string>>;

Fields FieldsOf(const vornsync::ListKind& kind, const RecordState& state) {
  const database::Bytes bytes(state.data.begin(), state.data.end());
  if (kind.projects) {
    description::ProjectFields project;
    description::DecodeProject(bytes, &project);
    return {{"name", project.name},
            {"client", project.client},
            {"rate", description::RateText(project)},
            {"work order", project.workOrder},
            {"other", project.other},
            {"hidden", state.category == vornsync::kHiddenProjectCategory ? "yes" : "no"}};
  }
  description::NameFields name;
  description::DecodeName(bytes, &name);
  return {{"name", name.name}};
}

// How the report names an entry: a project as QuickBooks does, "Client:Job"; another entry by
// its name.
std::string NameOf(const vornsync::ListKind& kind, const Fields& fields) {
  if (fields.empty()) return "";
  if (kind.projects && fields.size() > 1 && !fields[1].second.empty()) {
    return fields[1].second + ":" + fields[0].second;
  }
  return fields[0].second;
}

// The fields that differ between two states of an entry.
std::vector<FieldChange> Differences(const Fields& before, const Fields& after) {
  std::vector<FieldChange> changed;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i].second != after[i].second) {
      changed.push_back({before[i].first, before[i].second, after[i].second});
    }
  }
  return changed;
}

// A change of one list's record, decoded, before it becomes an entry of the report.
struct Decoded {
  EntryChange::Kind kind;
  Fields before;                   // kUpdated, kDeleted
  Fields after;                    // kAdded, kUpdated
  bool changedOnHandheld = false;  // the record read was changed on the handheld
};

const char* KindWord(EntryChange::Kind kind) {
  switch (kind) {
    case EntryChange::Kind::kAdded:
      return "added";
    case EntryChange::Kind::kUpdated:
      return "updated";
    case EntryChange::Kind::kDeleted:
      return "deleted";
  }
  return "";
}

}  // namespace

ChangeReport BuildChangeReport(const std::vector<RecordChange>& changes) {
  std::map<std::string, std::vector<Decoded>> byDatabase;
  for (const RecordChange& change : changes) {
    const vornsync::ListKind* kind = vornsync::ListKindOfDatabase(change.database);
    if (kind == nullptr) continue;
    Decoded decoded;
    if (change.before) {
      decoded.before = FieldsOf(*kind, *change.before);
      decoded.changedOnHandheld = (change.before->attributes & kSmRecordDirty) != 0;
    }
    if (change.kind == RecordChange::Kind::kDeleted) {
      decoded.kind = EntryChange::Kind::kDeleted;
    } else {
      decoded.after = FieldsOf(*kind, change.after);
      decoded.kind = change.before ? EntryChange::Kind::kUpdated : EntryChange::Kind::kAdded;
      // A write that left every field as it was (the flags alone changed) is no change.
      if (change.before && Differences(decoded.before, decoded.after).empty()) continue;
    }
    byDatabase[change.database].push_back(std::move(decoded));
  }

  ChangeReport report;
  for (const vornsync::ListKind& kind : vornsync::kListKinds) {
    auto found = byDatabase.find(kind.databaseName);
    if (found == byDatabase.end()) continue;
    std::vector<Decoded>& decoded = found->second;
    // An entry the user changed on the handheld whose record the desktop's entry of the same
    // name replaced (deleted, then added anew) was overwritten there: one update, old and new.
    std::vector<bool> merged(decoded.size(), false);
    for (Decoded& deleted : decoded) {
      if (deleted.kind != EntryChange::Kind::kDeleted || !deleted.changedOnHandheld ||
          deleted.before.empty()) {
        continue;
      }
      for (size_t i = 0; i < decoded.size(); ++i) {
        Decoded& added = decoded[i];
        if (merged[i] || added.kind != EntryChange::Kind::kAdded || added.after.empty() ||
            added.after[0].second != deleted.before[0].second) {
          continue;
        }
        deleted.kind = EntryChange::Kind::kUpdated;
        deleted.after = added.after;
        merged[i] = true;
        break;
      }
    }
    ListChanges list;
    list.list = kind.label;
    for (size_t i = 0; i < decoded.size(); ++i) {
      if (merged[i]) continue;
      const Decoded& change = decoded[i];
      EntryChange entry;
      entry.kind = change.kind;
      entry.name =
          NameOf(kind, change.kind == EntryChange::Kind::kDeleted ? change.before : change.after);
      if (change.kind == EntryChange::Kind::kUpdated) {
        entry.fields = Differences(change.before, change.after);
        entry.overwrittenOnHandheld = change.changedOnHandheld;
      }
      list.entries.push_back(std::move(entry));
    }
    if (!list.entries.empty()) report.lists.push_back(std::move(list));
  }
  return report;
}

std::string ChangeReport::Summary() const {
  if (lists.empty()) return "changes: none";
  std::string text = "changes:";
  for (size_t l = 0; l < lists.size(); ++l) {
    std::map<EntryChange::Kind, int> counts;
    int overwritten = 0;
    for (const EntryChange& entry : lists[l].entries) {
      ++counts[entry.kind];
      overwritten += entry.overwrittenOnHandheld ? 1 : 0;
    }
    text += (l == 0 ? " " : "; ") + lists[l].list;
    bool first = true;
    for (EntryChange::Kind kind :
         {EntryChange::Kind::kAdded, EntryChange::Kind::kUpdated, EntryChange::Kind::kDeleted}) {
      if (counts[kind] == 0) continue;
      text += (first ? " " : ", ") + std::to_string(counts[kind]) + " " + KindWord(kind);
      first = false;
    }
    if (overwritten != 0) {
      text += " (" + std::to_string(overwritten) + " overwritten on the handheld)";
    }
  }
  return text;
}

std::string ChangeReport::Text() const {
  std::string text;
  for (const ListChanges& list : lists) {
    for (const EntryChange& entry : list.entries) {
      text += list.list + " " + KindWord(entry.kind) + ": " + entry.name;
      if (entry.overwrittenOnHandheld) text += " (overwritten on the handheld)";
      text += "\n";
      for (const FieldChange& field : entry.fields) {
        text += "  " + field.field + ": \"" + field.before + "\" -> \"" + field.after + "\"\n";
      }
    }
  }
  return text;
}

std::string ChangeReport::Json() const {
  std::string json = "{\"changes\": [";
  for (size_t l = 0; l < lists.size(); ++l) {
    if (l != 0) json += ", ";
    json += "{\"list\": " + services::JsonString(lists[l].list);
    for (EntryChange::Kind kind :
         {EntryChange::Kind::kAdded, EntryChange::Kind::kUpdated, EntryChange::Kind::kDeleted}) {
      json += std::string(", \"") + KindWord(kind) + "\": [";
      bool first = true;
      for (const EntryChange& entry : lists[l].entries) {
        if (entry.kind != kind) continue;
        if (!first) json += ", ";
        first = false;
        if (kind != EntryChange::Kind::kUpdated) {
          json += services::JsonString(entry.name);
          continue;
        }
        json += "{\"name\": " + services::JsonString(entry.name) + ", \"fields\": {";
        for (size_t f = 0; f < entry.fields.size(); ++f) {
          if (f != 0) json += ", ";
          json += services::JsonString(entry.fields[f].field) +
                  ": {\"before\": " + services::JsonString(entry.fields[f].before) +
                  ", \"after\": " + services::JsonString(entry.fields[f].after) + "}";
        }
        json += std::string("}, \"overwrittenOnHandheld\": ") +
                (entry.overwrittenOnHandheld ? "true" : "false") + "}";
      }
      json += "]";
    }
    json += "}";
  }
  json += "]}";
  return json;
}

}  // namespace hotsync::program
