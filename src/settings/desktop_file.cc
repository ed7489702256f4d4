#include "settings/desktop_file.h"

#include <string>
#include <vector>

#include "settings/settings.h"
#include "util/log.h"

namespace vornsync {
namespace {

using platform::CurrentEnv;
using platform::Env;

constexpr char kBackupExtension[] = ".bak";

// The cause of a failed call; one that named none still failed.
void SetCause(int* cause, const Status& failure) {
  if (cause != nullptr) {
    *cause = failure.cause() == platform::kCauseNone ? platform::kCauseGeneric : failure.cause();
  }
}

// Where the last component of path begins. '/' separates components on every platform (the
// desktop accepts it too), besides the platform's own separator.
size_t NameStart(const std::string& path) {
  const char separators[] = {CurrentEnv()->PathSeparator(), '/', '\0'};
  size_t last = path.find_last_of(separators);
  return last == std::string::npos ? 0 : last + 1;
}

// The length of path without its extension: up to its last dot, when that dot lies in the
// last component (a dot in a folder's name begins no extension).
size_t StemLength(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < NameStart(path)) return path.size();
  return dot;
}

void LogRemoveFailure(const std::string& path, int cause) {
  LogText(Format("  Couldn't remove the incomplete report file %s because %d", path.c_str(),
                 cause == platform::kCauseNone ? platform::kCauseGeneric : cause),
          activity::kFileProblem);
}

// Removes the temporary file of *file; a removal that fails is logged.
void RemoveTemporary(DesktopFile* file) {
  if (file->writer == nullptr) return;
  const std::string temporary = file->writer->temporaryPath();
  Status removed = file->writer->Discard();
  if (!removed.ok()) LogRemoveFailure(temporary, removed.cause());
  file->writer.reset();
}

void LogLeftoverRemoveFailure(const std::string& path, const Status& removal) {
  LogRemoveFailure(path, removal.cause());
}

// Starts the file's atomic write in the folder of path, where the file will get its name: the
// name itself, or when that is taken the first free numbered name. The folder is flushed once
// for all the files of a transfer, by its caller.
bool OpenForWriting(Env* env, DesktopFile* file, const std::string& path, int* cause) {
  const size_t nameStart = NameStart(path);
  platform::WritePolicy policy;
  policy.mode = platform::WriteMode::kNumbered;
  policy.kind = platform::NewFileKind::kDesktopDocument;
  policy.temporaryNames = kDesktopTemporaryNames;
  policy.syncFolder = false;
  Status begun = env->BeginAtomicWrite(path.substr(0, nameStart), path.substr(nameStart), policy,
                                       &file->writer);
  if (!begun.ok()) SetCause(cause, begun);
  return begun.ok();
}

}  // namespace

DesktopFile::~DesktopFile() {
  if (writer != nullptr) DiscardDesktopFile(this);
}

bool OpenDesktopFile(DesktopFile* file, const std::string& path, DesktopOpenMode mode, int* cause) {
  if (file->writer != nullptr) DiscardDesktopFile(file);
  file->reader.reset();
  file->path = path;
  Env* env = CurrentEnv();
  if (mode == DesktopOpenMode::kReadShared) {
    Status opened = env->OpenForReading(path, &file->reader);
    if (!opened.ok()) SetCause(cause, opened);
    return opened.ok();
  }
  return OpenForWriting(env, file, path, cause);
}

bool CloseDesktopFile(DesktopFile* file, int* cause) {
  file->reader.reset();
  if (file->writer == nullptr) return true;
  Status committed = file->writer->Commit();
  if (committed.ok()) {
    file->path = file->writer->path();
    file->writer.reset();
    return true;
  }
  SetCause(cause, committed);
  RemoveTemporary(file);
  return false;
}

void DiscardDesktopFile(DesktopFile* file) {
  file->reader.reset();
  RemoveTemporary(file);
}

void RemoveTemporaryFiles(const std::string& folder) {
  CurrentEnv()->RemoveTemporaryFiles(folder, kDesktopTemporaryNames, LogLeftoverRemoveFailure);
}

namespace {

std::string BackupName(const std::string& path) {
  return path.substr(0, StemLength(path)) + kBackupExtension;
}

// The backup of path as its folder holds it. The desktop ignores case in names, so an earlier
// backup under another case of the name ("PrsLists.BAK") is the backup that the new one
// replaces, never one to leave beside it: BackupName(path) when that name is taken (or the
// folder cannot be listed), else the first name in byte order that equals it but for case,
// else BackupName(path).
std::string BackupInFolder(Env* env, const std::string& path) {
  const std::string backup = BackupName(path);
  if (env->EntryExists(backup)) return backup;
  const size_t nameStart = NameStart(backup);
  const std::string name = backup.substr(nameStart);
  std::vector<platform::FolderEntry> entries;
  if (!env->ListFolder(nameStart == 0 ? "." : backup.substr(0, nameStart), &entries).ok()) {
    return backup;
  }
  const std::string* found = nullptr;
  for (const platform::FolderEntry& entry : entries) {
    if (platform::EqualIgnoringAsciiCase(entry.name, name) &&
        (found == nullptr || entry.name < *found)) {
      found = &entry.name;
    }
  }
  return found == nullptr ? backup : backup.substr(0, nameStart) + *found;
}

void LogRenameFailure(const std::string& from, const std::string& to, const Status& failure) {
  int cause = platform::kCauseGeneric;
  SetCause(&cause, failure);
  LogText("  VornSync Error: Could not rename " + from + " to " + to + " (" +
              std::to_string(cause) + ").",
          activity::kFileProblem);
}

}  // namespace

// The file takes the backup's name in one rename that replaces the earlier backup: at every
// moment the backup name holds the old backup or the file, and the file's lists are never
// under no name at all (as they would be between removing the old backup and the rename).
bool BackUpFile(const std::string& path) {
  Env* env = CurrentEnv();
  if (env->SamePath(BackupName(path), path)) return true;  // it has its backup name already
  const std::string backup = BackupInFolder(env, path);
  Status renamed = env->Rename(path, backup, platform::RenameMode::kReplace);
  if (renamed.ok()) return true;
  LogRenameFailure(path, backup, renamed);
  return false;
}

bool RestoreBackedUpFile(const std::string& path) {
  Env* env = CurrentEnv();
  if (env->SamePath(BackupName(path), path)) return true;
  const std::string backup = BackupInFolder(env, path);
  Status renamed = env->Rename(backup, path, platform::RenameMode::kNeverReplace);
  if (renamed.ok()) return true;
  LogRenameFailure(backup, path, renamed);
  return false;
}

}  // namespace vornsync
