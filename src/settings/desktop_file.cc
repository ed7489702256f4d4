#include "settings/desktop_file.h"

#include <string>

#include "util/log.h"

namespace vornsync {
namespace {

using platform::CurrentEnv;
using platform::Env;
using platform::PathStatus;

constexpr int kNumberedNames = 1000;  // " 0" to " 999"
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

bool OpenForWriting(Env* env, DesktopFile* file, const std::string& path, int* cause) {
  bool numbered = env->QueryPath(path) != PathStatus::kMissing;
  std::string candidate = path;
  int next = 0;  // the next number to try
  for (;;) {
    if (numbered) {
      while (next < kNumberedNames &&
             env->QueryPath(NumberedName(path, next)) != PathStatus::kMissing) {
        ++next;
      }
      if (next >= kNumberedNames) {
        // Every name is taken; the platform refuses a name in use the same way.
        SetCause(cause, platform::kCauseAccessDenied);
        return false;
      }
      candidate = NumberedName(path, next++);
    }
    int createCause = platform::kCauseGeneric;
    file->writer = env->CreateExclusive(candidate, &createCause);
    if (file->writer != nullptr) {
      file->path = candidate;
      return true;
    }
    if (env->QueryPath(candidate) == PathStatus::kMissing) {
      SetCause(cause, createCause);  // a real failure, not a name taken meanwhile
      return false;
    }
    numbered = true;  // the name appeared since the test: go on with the next number
  }
}

}  // namespace

bool OpenDesktopFile(DesktopFile* file, const std::string& path, DesktopOpenMode mode, int* cause) {
  file->reader.reset();
  file->writer.reset();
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
  bool complete = true;
  if (file->writer != nullptr) {
    int closeCause = platform::kCauseGeneric;
    if (!file->writer->Close(&closeCause)) {
      SetCause(cause, closeCause);
      complete = false;
    }
    file->writer.reset();
  }
  file->reader.reset();
  return complete;
}

void BackUpFile(const std::string& path) {
  Env* env = CurrentEnv();
  std::string backup = path.substr(0, StemLength(path)) + kBackupExtension;
  if (env->SamePath(backup, path)) return;  // the file has its backup name already
  int cause = platform::kCauseGeneric;
  if (env->QueryPath(backup) != PathStatus::kMissing && !env->RemoveFile(backup, &cause)) {
    LogText("  VornSync Error: Could not remove " + backup + " (" + std::to_string(cause) + ").",
            activity::kFileProblem);
    return;
  }
  cause = platform::kCauseGeneric;
  if (!env->RenameFile(path, backup, &cause)) {
    LogText("  VornSync Error: Could not rename " + path + " to " + backup + " (" +
                std::to_string(cause) + ").",
            activity::kFileProblem);
  }
}

}  // namespace vornsync
