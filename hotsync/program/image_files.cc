/*
 * Walks a folder's database files and hands each to a callback, with the folder and message
 * helpers that such a walk needs. A name is filtered first, then its file is read whole, then
 * checked; a malformed file still reaches the callback, which decides, while an unreadable one
 * ends the walk. An I/O failure is reworded around the path, and SystemReason trims the lower
 * layer's text so that the step is not named twice. Nothing is kept between calls.
 */
#include "hotsync/program/image_files.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "hotsync/image_file_name.h"
#include "hotsync/services/home.h"

namespace hotsync::program {

using vornsync::Status;
using vornsync::platform::Env;
using vornsync::platform::FolderEntry;

Status ReadDatabaseFiles(Env* env, const std::string& folder,
                         const std::function<Status(DatabaseFileRead&)>& visit) {
  std::vector<FolderEntry> entries;
  if (Status listed = env->ListFolderEntries(folder, &entries); !listed.ok()) {
    return Status::IoError("cannot read " + folder + ": " + SystemReason(listed));
  }
  const size_t prefixLength = std::strlen(vornsync::platform::kTemporaryFilePrefix);
  for (const FolderEntry& entry : entries) {
    if (entry.name.compare(0, prefixLength, vornsync::platform::kTemporaryFilePrefix) == 0) {
      continue;
    }
    if (!IsDatabaseFileName(entry.name)) continue;
    DatabaseFileRead file;
    file.fileName = entry.name;
    // Handed over unread, with bytes and headerName empty, so that visit can report it by name.
    if (!entry.regularFile) {
      file.check = Status::Corrupt("not a regular file");
    } else {
      const std::string path = env->JoinPath(folder, entry.name);
      Status read = env->ReadWholeFile(path, kMaxDatabaseFileBytes, &file.bytes);
      // Removed by a synchronization since the listing: its database is gone.
      if (read.IsNotFound()) continue;
      if (read.IsTooLarge()) {
        return Status::TooLarge("cannot read " + path + ": it is " + read.message() +
                                ", more than a database file can hold");
      }
      if (!read.ok()) return Status::IoError("cannot read " + path + ": " + SystemReason(read));
      // A failed check does not end the loop: visit gets the bytes and the header's name of a
      // malformed file too.
      file.check = SummarizeDatabaseFile(file.bytes, &file.summary);
      file.headerName = HeaderName(file.bytes);
    }
    if (Status visited = visit(file); !visited.ok()) return visited;
  }
  return Status::Ok();
}

std::string HeaderName(const Bytes& bytes) {
  constexpr size_t kNameField = 32;
  size_t length = 0;
  while (length < kNameField && length < bytes.size() && bytes[length] != 0) ++length;
  // A name needs its zero byte within both the field and the file: 31 characters and a zero pass,
  // 32 characters without one give "", and so does a file that ends inside the name.
  if (length == kNameField || length == bytes.size()) return "";
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

std::string SystemReason(const Status& failure) {
  std::string reason = failure.message();
  // At most one step is cut, and only at the start. "cannot write: No space left on device" is not
  // listed, so it stays whole, inner capital included.
  for (const char* step : {"cannot open: ", "cannot read: ", "cannot list it: "}) {
    if (reason.rfind(step, 0) == 0) {
      reason.erase(0, std::strlen(step));
      break;
    }
  }
  if (reason.size() >= 2 && reason[0] >= 'A' && reason[0] <= 'Z' && reason[1] >= 'a' &&
      reason[1] <= 'z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

Status ImageFolder(const GlobalOptions& global, const CommandLine& line, std::string* folder,
                   bool* isHomeImage) {
  *folder = line.Value("--handheld");
  *isHomeImage = folder->empty();
  if (!folder->empty()) return Status::Ok();
  std::string home;
  if (Status prepared = PrepareHome(global, false, &home); !prepared.ok()) return prepared;
  *folder = HomePaths{home}.handheld();
  return Status::Ok();
}

Status RemoveFolderOfFiles(Env* env, const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (Status listed = env->ListFolderEntries(folder, &entries); !listed.ok()) {
    return Status::IoError("cannot remove " + folder + ": " + SystemReason(listed));
  }
  for (const FolderEntry& entry : entries) {
    const std::string path = env->JoinPath(folder, entry.name);
    // An entry that is gone already counts as removed.
    if (Status removed = env->RemoveEntry(path); !removed.ok() && !removed.IsNotFound()) {
      return Status::IoError("cannot remove " + path + ": " + SystemReason(removed));
    }
  }
  // The platform's Env removes files only; the folder, empty now, goes through the standard
  // library, which never removes a folder that still holds anything.
  std::error_code code;
  // remove returns false without an error code when the folder does not exist, which is success
  // here.
  if (!std::filesystem::remove(folder, code) && code) {
    return Status::IoError("cannot remove " + folder + ": " +
                           SystemReason(Status::IoError(code.message())));
  }
  return Status::Ok();
}

void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  std::string trimmed = path;
  // Without this, "a/b/" would give an empty name; now it gives "a" and "b". A lone "/" is kept.
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) {
    trimmed.pop_back();
  }
  const std::filesystem::path parsed(trimmed);
  *name = parsed.filename().string();
  *folder = parsed.has_parent_path() ? parsed.parent_path().string() : ".";
}

}  // namespace hotsync::program
