// The Env of POSIX systems. Files are plain POSIX files; the current user's registry is a
// registry export file (see registry_file.h) at $VORNSYNC_REGISTRY, else
// $HOME/.vornsync/registry.reg, read afresh at every OpenUserKey and never written. A missing
// file is a registry without keys.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/system_calls.h"

namespace vornsync::platform {
namespace {

constexpr size_t kMaxRegistryFileBytes = 16 * 1024 * 1024;
constexpr size_t kWriteBufferBytes = 64 * 1024;

// The one place where errno becomes a cause code.
int CauseFromErrno(int error) {
  switch (error) {
    case 0:
      return kCauseGeneric;  // a failure without an error number is still a failure
    case ENOENT:
      return kCauseFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return kCauseBadPath;
    case EMFILE:
    case ENFILE:
      return kCauseTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
      return kCauseAccessDenied;
    case EBADF:
      return kCauseInvalidFile;
    case ESPIPE:
    case EOVERFLOW:
      return kCauseBadSeek;
    case EIO:
      return kCauseHardIO;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EAGAIN:
      return kCauseSharingViolation;
    case EDEADLK:
    case ENOLCK:
      return kCauseLockViolation;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return kCauseDiskFull;
    default:
      return kCauseGeneric;
  }
}

void SetCause(int* cause, int error) {
  if (cause != nullptr) *cause = CauseFromErrno(error);
}

void SetCauseCode(int* cause, int code) {
  if (cause != nullptr) *cause = code;
}

class PosixReadableFile : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { close(fd_); }  // closing also drops the shared lock

  bool Read(char* buffer, size_t size, size_t* got, int* cause) override {
    for (;;) {
      ssize_t n = posix::Read(fd_, buffer, size);
      if (n >= 0) {
        *got = static_cast<size_t>(n);
        return true;
      }
      if (errno != EINTR) {
        *got = 0;
        SetCause(cause, errno);
        return false;
      }
    }
  }

  bool Seek(uint64_t offset, int* cause) override {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
      SetCauseCode(cause, kCauseBadSeek);
      return false;
    }
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      SetCause(cause, errno);
      return false;
    }
    return true;
  }

 private:
  int fd_;
};

// Collects small writes and hands them to the system in large pieces.
class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) {
      int ignored = 0;
      Flush(&ignored);
      close(fd_);
    }
  }

  bool Write(const char* data, size_t size, int* cause) override {
    if (fd_ < 0) {
      SetCauseCode(cause, kCauseInvalidFile);
      return false;
    }
    buffer_.append(data, size);
    return buffer_.size() < kWriteBufferBytes || Flush(cause);
  }

  bool Close(int* cause) override {
    if (fd_ < 0) {
      SetCauseCode(cause, kCauseInvalidFile);
      return false;
    }
    bool ok = Flush(cause);
    if (ok && posix::Flush(fd_) != 0 && errno != EINVAL && errno != EROFS) {
      SetCause(cause, errno);
      ok = false;
    }
    if (close(fd_) != 0 && ok && errno != EINTR) {
      SetCause(cause, errno);
      ok = false;
    }
    fd_ = -1;
    return ok;
  }

 private:
  bool Flush(int* cause) {
    size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t n = posix::Write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        SetCause(cause, errno);
        buffer_.erase(0, done);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
  }

  int fd_;
  std::string buffer_;
};

// A snapshot of one key's values, taken when the key was opened.
class FileRegistryKey : public RegistryKey {
 public:
  explicit FileRegistryKey(RegistryFile::Values values) : values_(std::move(values)) {}

  bool QueryValue(const std::string& name, uint32_t* type, std::vector<uint8_t>* data) override {
    auto it = values_.find(FoldRegistryName(name));
    if (it == values_.end()) return false;
    *type = it->second.type;
    *data = it->second.data;
    return true;
  }

 private:
  RegistryFile::Values values_;
};

std::string RegistryFilePath() {
  const char* explicitPath = std::getenv("VORNSYNC_REGISTRY");
  if (explicitPath != nullptr && *explicitPath != '\0') return explicitPath;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.vornsync/registry.reg";
  return std::string();
}

enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole regular file at path; on kFailed, *why says why.
ReadResult ReadWholeFile(const std::string& path, std::string* bytes, std::string* why) {
  int fd = posix::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    *why = std::strerror(errno);
    return ReadResult::kFailed;
  }
  struct stat status;
  ReadResult result = ReadResult::kRead;
  if (fstat(fd, &status) != 0) {
    *why = std::strerror(errno);
    result = ReadResult::kFailed;
  } else if (!S_ISREG(status.st_mode)) {
    *why = "not a regular file";
    result = ReadResult::kFailed;
  } else if (static_cast<uint64_t>(status.st_size) > kMaxRegistryFileBytes) {
    *why = "larger than 16 MiB";
    result = ReadResult::kFailed;
  }
  char chunk[16384];
  while (result == ReadResult::kRead) {
    ssize_t n = posix::Read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      result = ReadResult::kFailed;
    } else if (n == 0) {
      break;
    } else if (bytes->size() + static_cast<size_t>(n) > kMaxRegistryFileBytes) {
      *why = "larger than 16 MiB";
      result = ReadResult::kFailed;
    } else {
      bytes->append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  return result;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

class PosixEnv : public Env {
 public:
  PathStatus QueryPath(const std::string& path) override {
    struct stat status;
    if (path.empty() || stat(path.c_str(), &status) != 0) return PathStatus::kMissing;
    return S_ISDIR(status.st_mode) ? PathStatus::kDirectory : PathStatus::kFile;
  }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path, int* cause) override {
    // Non-blocking so that a FIFO under the name cannot stall the open; cleared again below.
    int fd = posix::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      SetCause(cause, errno);
      return nullptr;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(fd);
      SetCauseCode(cause, kCauseAccessDenied);  // a folder or a device is no file to read
      return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Others may read alongside us, not a writer that holds the file exclusively. Systems
    // without advisory locks on this file system let the read go ahead unlocked.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
      close(fd);
      SetCauseCode(cause, kCauseSharingViolation);
      return nullptr;
    }
    return std::make_unique<PosixReadableFile>(fd);
  }

  std::unique_ptr<WritableFile> CreateExclusive(const std::string& path, int* cause) override {
    // O_EXCL refuses any existing name, a dangling symbolic link included.
    int fd = posix::Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      SetCause(cause, errno);
      return nullptr;
    }
    flock(fd, LOCK_EX | LOCK_NB);  // readers wait for the finished file; best effort
    return std::make_unique<PosixWritableFile>(fd);
  }

  bool RemoveFile(const std::string& path, int* cause) override {
    if (posix::Remove(path.c_str()) != 0) {
      SetCause(cause, errno);
      return false;
    }
    return true;
  }

  // Never replaces a file at to, as on the desktop.
  bool RenameFile(const std::string& from, const std::string& to, int* cause) override {
    if (posix::Rename(from.c_str(), to.c_str(), /*noReplace=*/true) != 0) {
      SetCause(cause, errno);
      return false;
    }
    return true;
  }

  bool SamePath(const std::string& a, const std::string& b) override {
    return EqualIgnoringAsciiCase(a, b);
  }

  char PathSeparator() const override { return '/'; }

  std::unique_ptr<RegistryKey> OpenUserKey(const std::string& subKey,
                                           std::string* problem) override {
    std::string path = RegistryFilePath();
    if (path.empty()) return nullptr;
    std::string bytes;
    std::string why;
    switch (ReadWholeFile(path, &bytes, &why)) {
      case ReadResult::kMissing:
        return nullptr;
      case ReadResult::kFailed:
        if (problem != nullptr)
          *problem = "Registry file " + path + " could not be read: " + why + ".";
        return nullptr;
      case ReadResult::kRead:
        break;
    }
    RegistryFile file;
    std::string fault;
    if (!file.Parse(bytes, &fault)) {
      if (problem != nullptr) *problem = "Registry file " + path + ", " + fault + ".";
      return nullptr;
    }
    const RegistryFile::Values* values = file.FindKey(subKey);
    if (values == nullptr) return nullptr;
    return std::make_unique<FileRegistryKey>(*values);
  }
};

}  // namespace

Env* Env::Default() {
  static Env* env = new PosixEnv;  // never destroyed: usable until the process ends
  return env;
}

}  // namespace vornsync::platform
