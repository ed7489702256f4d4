#include "platform/posix/posix_registry.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/posix/system_calls.h"
#include "platform/registry_file.h"

namespace vornsync::platform::posix {
namespace {

// What one reading of the registry file found; never changed once made, so that the keys
// opened from it can share it.
struct Reading {
  enum class Outcome { kMissing, kProblem, kParsed };
  Outcome outcome = Outcome::kMissing;
  std::string problem;  // kProblem: one line that names the file
  RegistryFile file;    // kParsed
};

// A key of one reading: the values it had when it was opened.
class FileRegistryKey : public RegistryKey {
 public:
  FileRegistryKey(std::shared_ptr<const Reading> reading, const RegistryFile::Values* values)
      : reading_(std::move(reading)), values_(values) {}

  bool QueryValue(const std::string& name, uint32_t* type, std::vector<uint8_t>* data) override {
    auto it = values_->find(FoldRegistryName(name));
    if (it == values_->end()) return false;
    *type = it->second.type;
    *data = it->second.data;
    return true;
  }

 private:
  std::shared_ptr<const Reading> reading_;  // holds *values_
  const RegistryFile::Values* values_;
};

enum class ReadResult { kRead, kMissing, kFailed };

// What tells one state of a file from another: a file rewritten or replaced differs in at least
// one of these (but see Cache for writes within one tick of the file system's clock).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  struct timespec changed = {};

  static FileIdentity Of(const struct stat& status) {
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modified = status.st_mtim;
    identity.changed = status.st_ctim;
    return identity;
  }

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
  }

 private:
  static bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
};

// Reads the whole regular file at path, of at most kMaxRegistryFileBytes; on kFailed, *why says
// why. On kRead, *identity is the file's as it was read, and *steady tells whether it stayed the
// same while it was read.
ReadResult ReadWholeFile(const std::string& path, std::string* bytes, std::string* why,
                         FileIdentity* identity, bool* steady) {
  int fd = Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    *why = std::strerror(errno);
    return ReadResult::kFailed;
  }
  const std::string tooLarge = "larger than " + RegistryFileLimitText();
  struct stat status;
  ReadResult result = ReadResult::kRead;
  if (fstat(fd, &status) != 0) {
    *why = std::strerror(errno);
    result = ReadResult::kFailed;
  } else if (!S_ISREG(status.st_mode)) {
    *why = "not a regular file";
    result = ReadResult::kFailed;
  } else if (static_cast<uint64_t>(status.st_size) > kMaxRegistryFileBytes) {
    *why = tooLarge;
    result = ReadResult::kFailed;
  } else {
    bytes->reserve(static_cast<size_t>(status.st_size));
  }
  char chunk[16384];
  while (result == ReadResult::kRead) {
    ssize_t n = Read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      result = ReadResult::kFailed;
    } else if (n == 0) {
      break;
    } else if (bytes->size() + static_cast<size_t>(n) > kMaxRegistryFileBytes) {
      *why = tooLarge;
      result = ReadResult::kFailed;
    } else {
      bytes->append(chunk, static_cast<size_t>(n));
    }
  }
  if (result == ReadResult::kRead) {
    *identity = FileIdentity::Of(status);
    struct stat after;
    *steady = fstat(fd, &after) == 0 && FileIdentity::Of(after) == *identity;
  }
  close(fd);
  return result;
}

}  // namespace

// The registry file as last read: its path, its identity, and what reading it gave.
//
// Outside a hold a reading is used again while the file at the path has the same identity. A
// file system keeps times to its clock's tick (a few milliseconds; whole seconds on some), so a
// file rewritten in place, as long as before, within the tick of its last change may keep its
// identity; so may a file whose time lies ahead of the clock. A file whose last change is that
// recent (or in the future) when it is read is therefore read again at every opening outside a
// hold, until a reading comes safely after the change. Within a hold the first reading serves
// every opening, whatever the file's times.
class PosixRegistry::Cache {
 public:
  std::shared_ptr<const Reading> Get(const std::string& path) {
    if (holds_ > 0 && held_ && path == path_) return reading_;
    if (!IsCurrent(path)) Refresh(path);
    held_ = holds_ > 0;
    return reading_;
  }

  void Hold() {
    if (holds_++ == 0) held_ = false;
  }

  void Release() {
    if (holds_ == 0 || --holds_ > 0) return;
    held_ = false;
    if (!reusable_) reading_.reset();  // nothing would use it: its memory goes back
  }

 private:
  bool IsCurrent(const std::string& path) const {
    if (reading_ == nullptr || !reusable_ || path != path_) return false;
    struct stat status;
    return stat(path.c_str(), &status) == 0 && FileIdentity::Of(status) == identity_;
  }

  void Refresh(const std::string& path) {
    auto reading = std::make_shared<Reading>();
    path_ = path;
    reusable_ = false;
    struct timespec readAt = {};
    bool clockRead = clock_gettime(CLOCK_REALTIME, &readAt) == 0;
    std::string bytes;
    std::string why;
    FileIdentity identity;
    bool steady = false;
    switch (ReadWholeFile(path, &bytes, &why, &identity, &steady)) {
      case ReadResult::kMissing:
        reading->outcome = Reading::Outcome::kMissing;
        break;
      case ReadResult::kFailed:
        // Not used again outside a hold: the reason may pass (a file being replaced).
        reading->outcome = Reading::Outcome::kProblem;
        reading->problem = "Registry file " + path + " could not be read: " + why + ".";
        break;
      case ReadResult::kRead: {
        std::string fault;
        if (reading->file.Parse(bytes, RegistryTextEncoding::kLatin1, &fault)) {
          reading->outcome = Reading::Outcome::kParsed;
        } else {
          reading->outcome = Reading::Outcome::kProblem;
          reading->problem = "Registry file " + path + ", " + fault + ".";
        }
        identity_ = identity;
        reusable_ = steady && clockRead && SafelyBefore(identity.modified, readAt);
        break;
      }
    }
    reading_ = std::move(reading);
  }

  // Whether a file last modified at modified, read at readAt, would show a later write by a
  // new modification time: the tick of its clock lies wholly before the reading.
  static bool SafelyBefore(const struct timespec& modified, const struct timespec& readAt) {
    // Times in whole seconds only: a file system that keeps nothing finer (some keep two).
    const int64_t margin = modified.tv_nsec == 0 ? 2'000'000'000 : 100'000'000;
    const int64_t modifiedNs =
        static_cast<int64_t>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec;
    const int64_t readNs = static_cast<int64_t>(readAt.tv_sec) * 1'000'000'000 + readAt.tv_nsec;
    return modifiedNs < readNs - margin;
  }

  int holds_ = 0;
  bool held_ = false;                       // whether reading_ was taken within the holds in force
  std::shared_ptr<const Reading> reading_;  // null before the first reading
  bool reusable_ = false;                   // whether reading_ may serve outside a hold
  std::string path_;
  FileIdentity identity_;
};

PosixRegistry::PosixRegistry() : cache_(std::make_unique<Cache>()) {}
PosixRegistry::~PosixRegistry() = default;

std::unique_ptr<RegistryKey> PosixRegistry::OpenUserKey(const std::string& subKey,
                                                        std::string* problem) {
  const std::string path = RegistryFilePath();
  if (path.empty()) return nullptr;
  std::shared_ptr<const Reading> reading;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reading = cache_->Get(path);
  }
  switch (reading->outcome) {
    case Reading::Outcome::kMissing:
      return nullptr;
    case Reading::Outcome::kProblem:
      if (problem != nullptr) *problem = reading->problem;
      return nullptr;
    case Reading::Outcome::kParsed:
      break;
  }
  const RegistryFile::Values* values = reading->file.FindKey(subKey);
  if (values == nullptr) return nullptr;
  return std::make_unique<FileRegistryKey>(std::move(reading), values);
}

void PosixRegistry::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  cache_->Hold();
}

void PosixRegistry::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  cache_->Release();
}

std::string RegistryFilePath() {
  const char* explicitPath = std::getenv("VORNSYNC_REGISTRY");
  if (explicitPath != nullptr && *explicitPath != '\0') return explicitPath;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.vornsync/registry.reg";
  return std::string();
}

}  // namespace vornsync::platform::posix
