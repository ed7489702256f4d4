// What a synchronization changed in the handheld's lists, by name: for each list the entries
// added, updated (with the fields that changed, old and new) and deleted, and the entries the
// user had changed on the handheld that the desktop's values replaced. Built from what the host
// saw the conduit read and write (change_recorder.h), never from the conduit's log. An entry
// changed on the handheld whose record the conduit replaced by the desktop's entry of the same
// name (deleted it and added it anew) is one update, overwritten on the handheld.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_CHANGE_REPORT_H_
#define VORNSYNC_HOTSYNC_PROGRAM_CHANGE_REPORT_H_

#include <string>
#include <vector>

#include "hotsync/program/change_recorder.h"

namespace hotsync::program {

struct FieldChange {
  std::string field;  // "name", "client", "rate", "work order", "other", "hidden"
  std::string before;
  std::string after;
  bool operator==(const FieldChange&) const = default;
};

struct EntryChange {
  enum class Kind { kAdded, kUpdated, kDeleted };
  Kind kind = Kind::kAdded;
  std::string name;  // the entry's name ("Client:Job" for a project; the old one for a deletion)
  std::vector<FieldChange> fields;     // kUpdated: the fields that changed
  bool overwrittenOnHandheld = false;  // kUpdated: the user's edit on the handheld was replaced
  bool operator==(const EntryChange&) const = default;
};

struct ListChanges {
  std::string list;  // "Project", "Payee", ... as the conduit's log names it
  std::vector<EntryChange> entries;
  bool operator==(const ListChanges&) const = default;
};

struct ChangeReport {
  std::vector<ListChanges> lists;  // in the order of the handheld's list databases, only those
                                   // that changed

  bool empty() const { return lists.empty(); }
  // One line: "changes: Project 2 added, 1 updated; Payee 1 deleted" ("changes: none").
  std::string Summary() const;
  // Every entry, a line each, with its fields; texts are Windows-1252 as on the handheld.
  std::string Text() const;
  // {"changes": [{"list": "Project", "added": [...], "updated": [...], "deleted": [...]}]}, the
  // texts in UTF-8.
  std::string Json() const;
};

// The report of the changes to the list databases; other databases are left out, and so is a
// write that left a record's fields as they were.
ChangeReport BuildChangeReport(const std::vector<RecordChange>& changes);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_CHANGE_REPORT_H_
