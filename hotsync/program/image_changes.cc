#include "hotsync/program/image_changes.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "hotsync/database/pdb_file.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/program/image_files.h"
#include "hotsync/services/home.h"
#include "platform/env.h"

namespace hotsync::program {
namespace {

using vornsync::Status;

std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The records (or resources) added, changed and deleted from one database to the other, and
// whether its blocks or header fields (other than its dates, modification number and id seed)
// changed; "" when nothing did.
std::string DescribeDatabaseChange(const database::Database& before,
                                   const database::Database& after) {
  size_t added = 0, changed = 0, deleted = 0;
  auto count = [&](const auto& old, const auto& now, auto key) {
    std::map<uint64_t, const std::remove_reference_t<decltype(old.front())>*> was;
    for (const auto& item : old) was[key(item)] = &item;
    for (const auto& item : now) {
      auto found = was.find(key(item));
      if (found == was.end()) {
        ++added;
      } else {
        if (!(*found->second == item)) ++changed;
        was.erase(found);
      }
    }
    deleted += was.size();
  };
  count(before.records, after.records,
        [](const database::Record& r) -> uint64_t { return r.uniqueId; });
  count(before.resources, after.resources,
        [](const database::Resource& r) -> uint64_t { return (uint64_t{r.type} << 16) | r.id; });
  std::vector<std::string> parts;
  const char* unit = after.isResourceDatabase() ? "resource" : "record";
  if (added != 0 || changed != 0 || deleted != 0) {
    parts.push_back(Counted(added, unit, unit == std::string("record") ? "records" : "resources") +
                    " added, " + std::to_string(changed) + " changed, " + std::to_string(deleted) +
                    " deleted");
  }
  if (before.appInfo != after.appInfo) parts.push_back("application block changed");
  if (before.sortInfo != after.sortInfo) parts.push_back("sort block changed");
  if (before.attributes != after.attributes || before.version != after.version ||
      before.type != after.type || before.creator != after.creator) {
    parts.push_back("header changed");
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

size_t EntryCount(const database::Database& database) {
  return database.isResourceDatabase() ? database.resources.size() : database.records.size();
}

std::string EntryUnit(const database::Database& database, size_t n) {
  return database.isResourceDatabase() ? (n == 1 ? "resource" : "resources")
                                       : (n == 1 ? "record" : "records");
}

}  // namespace

void PrintImageChanges(const std::string& shown, const ImageDatabases& before,
                       const ImageDatabases& after, std::ostream& out) {
  out << "Handheld image " << description::TerminalText(shown) << ":\n";
  bool any = false;
  auto named = [](const std::string& name, const std::string& file) {
    return description::TerminalText(name) + " (" + description::TerminalText(file) + ")";
  };
  for (const auto& [name, now] : after) {
    auto was = before.find(name);
    const size_t n = EntryCount(now.database);
    if (was == before.end()) {
      out << "  add database " << named(name, now.fileName) << ": " << n << " "
          << EntryUnit(now.database, n) << "\n";
      any = true;
    } else if (std::string change = DescribeDatabaseChange(was->second.database, now.database);
               !change.empty()) {
      out << "  change database " << named(name, now.fileName) << ": " << change << "\n";
      any = true;
    }
  }
  for (const auto& [name, was] : before) {
    if (after.count(name) != 0) continue;
    const size_t n = EntryCount(was.database);
    out << "  remove database " << named(name, was.fileName) << ": " << n << " "
        << EntryUnit(was.database, n) << "\n";
    any = true;
  }
  if (!any) out << "  no change\n";
}

ImageDatabases ReadImage(const std::string& folder) {
  ImageDatabases databases;
  if (!services::IsDirectory(folder)) return databases;
  ReadDatabaseFiles(vornsync::platform::CurrentEnv(), folder, [&](DatabaseFileRead& file) {
    database::Database database;
    if (file.check.ok() && database::ParseDatabaseFile(file.bytes, &database).ok()) {
      std::string name = database.name;
      databases[name] = ImageDatabase{file.fileName, std::move(database)};
    }
    return Status::Ok();
  });
  return databases;
}

}  // namespace hotsync::program
