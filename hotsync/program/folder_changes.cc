#include "hotsync/program/folder_changes.h"

#include <algorithm>
#include <map>

#include "hotsync/description/text_escape.h"

namespace hotsync::program {

std::vector<FileChange> CompareFolderFiles(const FolderFiles& before, const FolderFiles& after) {
  std::map<std::string, FileSignature> was(before.begin(), before.end());
  std::map<std::string, FileSignature> now(after.begin(), after.end());
  std::vector<std::string> removed;
  for (const auto& [path, signature] : was) {
    if (now.count(path) == 0) removed.push_back(path);
  }
  std::vector<FileChange> changes;
  for (const auto& [path, signature] : now) {
    auto old = was.find(path);
    if (old != was.end() && old->second == signature) continue;
    // The removed file of these bytes, preferring one in the same folder.
    auto folderOf = [](const std::string& p) { return p.substr(0, p.find_last_of('/') + 1); };
    auto source = removed.end();
    for (auto it = removed.begin(); it != removed.end(); ++it) {
      if (was[*it] == signature && (source == removed.end() || folderOf(*it) == folderOf(path))) {
        source = it;
      }
    }
    FileChange change;
    change.path = path;
    if (source != removed.end()) {
      change.kind = FileChange::Kind::kRenamed;
      change.from = *source;
      change.replaced = old != was.end();
      removed.erase(source);
    } else {
      change.kind = old == was.end() ? FileChange::Kind::kCreated : FileChange::Kind::kChanged;
    }
    changes.push_back(change);
  }
  for (const std::string& path : removed) {
    FileChange change;
    change.kind = FileChange::Kind::kRemoved;
    change.path = path;
    changes.push_back(change);
  }
  std::sort(changes.begin(), changes.end(),
            [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
  return changes;
}

void PrintFolderChanges(const std::string& title, const FolderFiles& before,
                        const FolderFiles& after, std::ostream& out) {
  out << title << ":\n";
  const std::vector<FileChange> changes = CompareFolderFiles(before, after);
  for (const FileChange& change : changes) {
    switch (change.kind) {
      case FileChange::Kind::kCreated:
        out << "  create " << description::TerminalText(change.path) << "\n";
        break;
      case FileChange::Kind::kChanged:
        out << "  change " << description::TerminalText(change.path) << "\n";
        break;
      case FileChange::Kind::kRemoved:
        out << "  remove " << description::TerminalText(change.path) << "\n";
        break;
      case FileChange::Kind::kRenamed:
        out << "  rename " << description::TerminalText(change.from) << " to "
            << description::TerminalText(change.path)
            << (change.replaced ? " (replacing the earlier one)" : "") << "\n";
        break;
    }
  }
  if (changes.empty()) out << "  no change\n";
}

}  // namespace hotsync::program
