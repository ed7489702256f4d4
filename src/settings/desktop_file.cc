#include "settings/desktop_file.h"

#include <string>
#include <vector>

#include "settings/settings.h"
#include "util/log.h"

namespace vornsync {
namespace {

using platform::CurrentEnv;
using platform::Env;
using platform::PathStatus;

constexpr char kBackupExtension[] = ".bak";

void SetCause(int* cause, int code) {
  if (cause != nullptr) *cause = code;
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

// path with " n" put before its extension: "Week 12 3-7.csv" -> "Week 12 3-7 0.csv".
std::string NumberedName(const std::string& path, int n) {
  size_t stem = StemLength(path);
  return path.substr(0, stem) + " " + std::to_string(n) + path.substr(stem);
}

// Temporary files: ".VornSync-" process "-" number ".tmp". No report file has such a name: a
// report's name ends in its kind's extension.
constexpr char kTemporaryPrefix[] = ".VornSync-";
constexpr char kTemporarySuffix[] = ".tmp";
// Names tried for a temporary file when one of the name exists already (left by a process of
// the same number before the system restarted).
constexpr int kTemporaryAttempts = 100;

// Numbers the temporary files of this process.
unsigned long g_nextTemporary = 0;

std::string TemporaryName(unsigned long process, unsigned long number) {
  return kTemporaryPrefix + std::to_string(process) + "-" + std::to_string(number) +
         kTemporarySuffix;
}

bool AllDigits(const std::string& text, size_t start, size_t end) {
  if (start >= end) return false;
  for (size_t i = start; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

void LogRemoveFailure(const std::string& path, int cause) {
  LogText(Format("  Couldn't remove the incomplete report file %s because %d", path.c_str(),
                 cause == platform::kCauseNone ? platform::kCauseGeneric : cause),
          activity::kFileProblem);
}

// Removes the temporary file of *file; a file that is gone already needs no removal.
void RemoveTemporary(Env* env, DesktopFile* file) {
  if (file->temporaryPath.empty()) return;
  int cause = platform::kCauseNone;
  if (!env->RemoveFile(file->temporaryPath, &cause) && env->EntryExists(file->temporaryPath)) {
    LogRemoveFailure(file->temporaryPath, cause);
  }
  file->temporaryPath.clear();
}

// Creates the temporary file in the folder of path, where the file will get its name.
bool OpenForWriting(Env* env, DesktopFile* file, const std::string& path, int* cause) {
  const std::string folder = path.substr(0, NameStart(path));
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string temporary = folder + TemporaryName(env->ProcessId(), g_nextTemporary++);
    int createCause = platform::kCauseGeneric;
    file->writer = env->CreateExclusive(temporary, &createCause);
    if (file->writer != nullptr) {
      file->temporaryPath = temporary;
      return true;
    }
    if (!env->EntryExists(temporary)) {
      SetCause(cause, createCause);  // a real failure, not a name in use
      return false;
    }
  }
  SetCause(cause, platform::kCauseAccessDenied);
  return false;
}

// Gives the complete temporary file of *file its name: file->path or the first free numbered
// name. The rename never replaces, so a name that appears between the test and the rename is
// kept, and the next number is tried.
bool Publish(Env* env, DesktopFile* file, int* cause) {
  const std::string path = file->path;
  bool numbered = env->EntryExists(path);
  std::string candidate = path;
  int next = 0;  // the next number to try
  for (;;) {
    if (numbered) {
      while (next < kNumberedNames && env->EntryExists(NumberedName(path, next))) ++next;
      if (next >= kNumberedNames) {
        // Every name is taken; the platform refuses a name in use the same way.
        SetCause(cause, platform::kCauseAccessDenied);
        return false;
      }
      candidate = NumberedName(path, next++);
    }
    int renameCause = platform::kCauseGeneric;
    if (env->RenameFile(file->temporaryPath, candidate, &renameCause)) {
      file->path = candidate;
      file->temporaryPath.clear();
      return true;
    }
    if (!env->EntryExists(candidate)) {
      SetCause(cause, renameCause);  // a real failure, not a name taken meanwhile
      return false;
    }
    numbered = true;  // the name appeared since the test: go on with the next number
  }
}

}  // namespace

DesktopFile::~DesktopFile() {
  if (writer != nullptr || !temporaryPath.empty()) DiscardDesktopFile(this);
}

bool OpenDesktopFile(DesktopFile* file, const std::string& path, DesktopOpenMode mode, int* cause) {
  if (file->writer != nullptr || !file->temporaryPath.empty()) DiscardDesktopFile(file);
  file->reader.reset();
  file->path = path;
  Env* env = CurrentEnv();
  if (mode == DesktopOpenMode::kReadShared) {
    int openCause = platform::kCauseGeneric;
    file->reader = env->OpenForReading(path, &openCause);
    if (file->reader == nullptr) SetCause(cause, openCause);
    return file->reader != nullptr;
  }
  return OpenForWriting(env, file, path, cause);
}

bool CloseDesktopFile(DesktopFile* file, int* cause) {
  file->reader.reset();
  if (file->writer == nullptr) return true;
  Env* env = CurrentEnv();
  int closeCause = platform::kCauseGeneric;
  bool closed = file->writer->Close(&closeCause);
  file->writer.reset();
  if (!closed) {
    SetCause(cause, closeCause);
  } else if (Publish(env, file, cause)) {
    return true;
  }
  RemoveTemporary(env, file);
  return false;
}

void DiscardDesktopFile(DesktopFile* file) {
  file->reader.reset();
  if (file->writer != nullptr) {
    int ignored = platform::kCauseNone;
    file->writer->Close(&ignored);
    file->writer.reset();
  }
  RemoveTemporary(CurrentEnv(), file);
}

bool IsTemporaryFileName(const std::string& name) {
  const size_t prefix = sizeof(kTemporaryPrefix) - 1;
  const size_t suffix = sizeof(kTemporarySuffix) - 1;
  if (name.size() < prefix + suffix || name.compare(0, prefix, kTemporaryPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0) {
    return false;
  }
  const size_t end = name.size() - suffix;
  const size_t dash = name.find('-', prefix);
  return dash < end && AllDigits(name, prefix, dash) && AllDigits(name, dash + 1, end);
}

void RemoveTemporaryFiles(const std::string& folder) {
  Env* env = CurrentEnv();
  std::vector<std::string> names;
  int cause = platform::kCauseNone;
  if (!env->ListFolder(folder, &names, &cause)) return;  // then nothing can be removed either
  for (const std::string& name : names) {
    if (!IsTemporaryFileName(name)) continue;
    const std::string path = JoinFolderAndFile(folder, name);
    cause = platform::kCauseNone;
    if (!env->RemoveFile(path, &cause)) LogRemoveFailure(path, cause);
  }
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
  std::vector<std::string> names;
  int cause = platform::kCauseNone;
  if (!env->ListFolder(nameStart == 0 ? "." : backup.substr(0, nameStart), &names, &cause)) {
    return backup;
  }
  const std::string* found = nullptr;
  for (const std::string& entry : names) {
    if (platform::EqualIgnoringAsciiCase(entry, name) && (found == nullptr || entry < *found)) {
      found = &entry;
    }
  }
  return found == nullptr ? backup : backup.substr(0, nameStart) + *found;
}

void LogRenameFailure(const std::string& from, const std::string& to, int cause) {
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
  int cause = platform::kCauseGeneric;
  if (env->ReplaceFile(path, backup, &cause)) return true;
  LogRenameFailure(path, backup, cause);
  return false;
}

bool RestoreBackedUpFile(const std::string& path) {
  Env* env = CurrentEnv();
  if (env->SamePath(BackupName(path), path)) return true;
  const std::string backup = BackupInFolder(env, path);
  int cause = platform::kCauseGeneric;
  if (env->RenameFile(backup, path, &cause)) return true;
  LogRenameFailure(backup, path, cause);
  return false;
}

}  // namespace vornsync
