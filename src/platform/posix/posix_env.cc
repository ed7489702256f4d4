// The Env of POSIX systems. Files are plain POSIX files; the current user's registry is a
// registry export file, read through PosixRegistry (posix_registry.h).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/posix/posix_registry.h"
#include "platform/posix/system_calls.h"

namespace vornsync::platform {
namespace {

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
    if (ok && posix::FlushData(fd_) != 0 && errno != EINVAL && errno != EROFS) {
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

std::string Reason(int error) { return std::strerror(error); }

constexpr char kSymbolicLink[] = "it is a symbolic link";
constexpr char kNotRegularFile[] = "it is not a regular file";

// Opens path with flags, and keeps it only when it is a regular file. O_NONBLOCK is added for
// the open, so that a FIFO (or a device) under the name cannot hold the program up, and
// cleared again before the file is used. -1 with *why set when the file cannot be opened or is
// no regular file: kSymbolicLink for a link that O_NOFOLLOW refused, kNotRegularFile, or the
// system's reason (a folder: "Is a directory").
int OpenRegularFile(const char* path, int flags, mode_t mode, std::string* why) {
  int fd = posix::Open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    const int error = errno;
    struct stat entry;
    if ((flags & O_NOFOLLOW) != 0 && error == ELOOP && lstat(path, &entry) == 0 &&
        S_ISLNK(entry.st_mode)) {
      *why = kSymbolicLink;
    } else if (error == ENXIO) {
      *why = kNotRegularFile;  // a FIFO that nobody reads, a device without its driver
    } else {
      *why = Reason(error);
    }
    errno = error;
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    *why = Reason(error);
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    const bool folder = S_ISDIR(status.st_mode);
    *why = folder ? Reason(EISDIR) : kNotRegularFile;
    close(fd);
    errno = folder ? EISDIR : EINVAL;
    return -1;
  }
  const int current = fcntl(fd, F_GETFL);
  if (current >= 0) fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  return fd;
}

// The number of this process, as a lock's holder writes it into the lock file.
std::string HolderText() { return std::to_string(static_cast<unsigned long>(getpid())) + "\n"; }

// A new file of the host's, written through the switchable calls with nothing buffered.
class PosixAppendableFile : public AppendableFile {
 public:
  explicit PosixAppendableFile(int fd) : fd_(fd) {}
  ~PosixAppendableFile() override {
    if (fd_ >= 0) close(fd_);
  }

  Status Append(std::string_view data) override {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = posix::Write(fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::IoError(Reason(errno));
      }
      done += static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (posix::FlushData(fd_) != 0) return Status::IoError(Reason(errno));
    return Status::Ok();
  }

  Status Close() override {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) return Status::IoError(Reason(errno));
    return Status::Ok();
  }

 private:
  int fd_;
};

// flock locks belong to the open file, so a second open in this process conflicts too; the
// system drops the lock when the process ends, however it ends. The holder's number, written
// when the lock was taken, is cleared while the lock is still held: a lock file at rest is
// empty (one that a killed holder left names it until the next holder writes itself).
class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override {
    if (ftruncate(fd_, 0) != 0) {
      // A holder's number left behind only names a process that is gone.
    }
    close(fd_);
  }

 private:
  int fd_;
};

// Calls add with the name of every entry of dir but "." and ".."; the errno that ended the
// reading, 0 at its normal end.
template <typename Add>
int ReadEntries(DIR* dir, Add add) {
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) return errno;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    add(entry->d_name);
  }
}

class PosixEnv : public Env {
 public:
  PathStatus QueryPath(const std::string& path) override {
    struct stat status;
    if (path.empty() || stat(path.c_str(), &status) != 0) return PathStatus::kMissing;
    return S_ISDIR(status.st_mode) ? PathStatus::kDirectory : PathStatus::kFile;
  }

  bool EntryExists(const std::string& path) override {
    struct stat status;
    return !path.empty() && lstat(path.c_str(), &status) == 0;
  }

  PathStatus QueryEntry(const std::string& path) override {
    struct stat status;
    if (path.empty() || lstat(path.c_str(), &status) != 0) return PathStatus::kMissing;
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

  // rename(2) replaces an entry at to atomically; a folder there fails it (EISDIR).
  bool ReplaceFile(const std::string& from, const std::string& to, int* cause) override {
    if (posix::Rename(from.c_str(), to.c_str(), /*noReplace=*/false) != 0) {
      SetCause(cause, errno);
      return false;
    }
    return true;
  }

  bool ListFolder(const std::string& folder, std::vector<std::string>* names,
                  int* cause) override {
    names->clear();
    int fd = posix::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      SetCause(cause, errno);
      return false;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      SetCause(cause, errno);
      close(fd);
      return false;
    }
    int error = ReadEntries(dir, [&](const char* name) { names->push_back(name); });
    closedir(dir);  // closes fd too
    if (error != 0) {
      SetCause(cause, error);
      return false;
    }
    return true;
  }

  bool FlushFolder(const std::string& folder, int* cause) override {
    int fd = posix::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      SetCause(cause, errno);
      return false;
    }
    bool flushed = true;
    if (posix::Flush(fd) != 0 && !CannotFlushFolders(errno)) {
      SetCause(cause, errno);
      flushed = false;
    }
    close(fd);
    return flushed;
  }

  bool SamePath(const std::string& a, const std::string& b) override {
    return EqualIgnoringAsciiCase(a, b);
  }

  char PathSeparator() const override { return '/'; }

  unsigned long ProcessId() override { return static_cast<unsigned long>(getpid()); }

  Status ReadWholeFile(const std::string& path, uint64_t maxSize,
                       std::vector<uint8_t>* contents) override {
    contents->clear();
    std::string why;
    int fd = OpenRegularFile(path.c_str(), O_RDONLY, 0, &why);
    if (fd < 0) {
      if (errno == ENOENT) return Status::NotFound("cannot open: " + why);
      // A folder, a FIFO or a device is there but is no file to read.
      if (why == kNotRegularFile || errno == EISDIR) {
        return Status::IoError("cannot read: " + (errno == EISDIR ? why : "not a regular file"));
      }
      return Status::IoError("cannot open: " + why);
    }
    bool tooLarge = false;
    struct stat status;
    if (fstat(fd, &status) == 0) {
      if (static_cast<uint64_t>(status.st_size) > maxSize) {
        tooLarge = true;
      } else {
        contents->reserve(static_cast<size_t>(status.st_size));
      }
    }
    uint8_t buffer[64 * 1024];
    while (!tooLarge) {
      ssize_t n = posix::Read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        Status failed = Status::IoError("cannot read: " + Reason(errno));
        close(fd);
        return failed;
      }
      if (n == 0) break;
      if (contents->size() + static_cast<size_t>(n) > maxSize) {
        tooLarge = true;
      } else {
        contents->insert(contents->end(), buffer, buffer + n);
      }
    }
    close(fd);
    if (tooLarge) return Status::TooLarge("larger than " + std::to_string(maxSize) + " bytes");
    return Status::Ok();
  }

  Status CreateFolders(const std::string& path) override {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) return Status::Ok();
      return Status::Exists("it exists and is not a directory");
    }
    // The parents first, then the folder; a folder that another process makes meanwhile is
    // as good as one made here.
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return Status::Ok();  // the root
    size_t slash = path.find_last_of('/', end);
    if (slash != std::string::npos && slash > 0) {
      Status parent = CreateFolders(path.substr(0, slash));
      if (!parent.ok()) return parent;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return Status::IoError(Reason(errno));
    }
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      return Status::Exists("it exists and is not a directory");
    }
    return Status::Ok();
  }

  // mkdir never follows a link at path: any entry there is EEXIST.
  Status CreateNewFolder(const std::string& path) override {
    if (mkdir(path.c_str(), 0700) != 0) {
      return errno == EEXIST ? Status::Exists(Reason(errno)) : Status::IoError(Reason(errno));
    }
    return Status::Ok();
  }

  // The folder is opened with O_NOFOLLOW and its entries are removed relative to that open
  // folder, so a link put in the folder's place meanwhile leads the removal nowhere.
  Status RemoveFolderWithFiles(const std::string& path) override {
    const std::string failed = "cannot remove " + path + ": ";
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT) return Status::NotFound(failed + Reason(error));
      struct stat entry;
      if (lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        return Status::IoError(failed + kSymbolicLink + ", not a folder (it is never followed)");
      }
      return Status::IoError(failed + Reason(error));
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      close(fd);
      return Status::IoError(failed + Reason(error));
    }
    std::vector<std::string> names;
    if (int error = ReadEntries(dir, [&](const char* name) { names.push_back(name); });
        error != 0) {
      closedir(dir);
      return Status::IoError(failed + Reason(error));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (posix::RemoveAt(dirfd(dir), name.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        closedir(dir);
        return Status::IoError("cannot remove " + JoinPath(path, name) + ": " + Reason(error));
      }
    }
    closedir(dir);
    // rmdir never follows a link either: one put at path meanwhile is ENOTDIR.
    if (rmdir(path.c_str()) != 0 && errno != ENOENT) return Status::IoError(failed + Reason(errno));
    return Status::Ok();
  }

  Status ListFolderEntries(const std::string& folder,
                           std::vector<FolderEntry>* entries) override {
    entries->clear();
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return Status::IoError("cannot list it: " + Reason(errno));
    int error = ReadEntries(dir, [&](const char* name) {
      struct stat status;
      bool regular = fstatat(dirfd(dir), name, &status, 0) == 0 && S_ISREG(status.st_mode);
      entries->push_back({name, regular});
    });
    closedir(dir);
    if (error != 0) return Status::IoError("cannot list it: " + Reason(error));
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return Status::Ok();
  }

  Status CreateNewFile(const std::string& path, std::unique_ptr<AppendableFile>* file) override {
    // O_EXCL refuses any entry at path, a link wherever it leads; the program's files are the
    // user's alone.
    int fd = posix::Open(path.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      return errno == EEXIST ? Status::Exists(Reason(errno)) : Status::IoError(Reason(errno));
    }
    *file = std::make_unique<PosixAppendableFile>(fd);
    return Status::Ok();
  }

  // Emptied only once it is known to be a regular file: O_TRUNC would act before the check.
  Status OpenTruncated(const std::string& path, std::unique_ptr<AppendableFile>* file) override {
    std::string why;
    int fd = OpenRegularFile(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0600, &why);
    if (fd < 0) return Status::IoError(why);
    if (ftruncate(fd, 0) != 0) {
      Status failed = Status::IoError(Reason(errno));
      close(fd);
      return failed;
    }
    *file = std::make_unique<PosixAppendableFile>(fd);
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to, WriteMode mode) override {
    const bool replace = mode == WriteMode::kReplace;
    // A replaced file keeps its permissions; a replaced link (replaced itself, never what it
    // leads to) gives none.
    struct stat old;
    if (replace && lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      chmod(from.c_str(), old.st_mode & 07777);
    }
    if (posix::Rename(from.c_str(), to.c_str(), /*noReplace=*/!replace) != 0) {
      if (!replace && errno == EEXIST) return Status::Exists(Reason(errno));
      return Status::IoError(Reason(errno));
    }
    return Status::Ok();
  }

  Status RemoveEntry(const std::string& path) override {
    if (posix::Remove(path.c_str()) != 0) {
      return errno == ENOENT ? Status::NotFound(Reason(errno)) : Status::IoError(Reason(errno));
    }
    return Status::Ok();
  }

  // A file system that cannot flush a folder (EINVAL) has nothing more to flush.
  Status SyncFolder(const std::string& folder) override {
    int fd = posix::Open(folder.empty() ? "." : folder.c_str(),
                         O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return Status::IoError("cannot open the directory to flush it: " + Reason(errno));
    Status flushed;
    if (posix::Flush(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
      flushed = Status::IoError("cannot flush the directory: " + Reason(errno));
    }
    close(fd);
    return flushed;
  }

  Status LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) override {
    std::string why;
    int fd = OpenRegularFile(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600, &why);
    if (fd < 0) return Status::IoError("cannot open the lock file " + path + ": " + why);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      int code = errno;
      close(fd);
      const std::string message = "cannot lock " + path + ": " + Reason(code);
      if (code == EWOULDBLOCK || code == EAGAIN) return Status::Busy(message);
      return Status::IoError(message);
    }
    // Who holds the lock, for the message of a process that finds it busy. Outside the fault
    // switch: nothing depends on it but that message.
    const std::string holder = HolderText();
    if (ftruncate(fd, 0) == 0) {
      ssize_t ignored = pwrite(fd, holder.data(), holder.size(), 0);
      (void)ignored;
    }
    *lock = std::make_unique<PosixFileLock>(fd);
    return Status::Ok();
  }

  unsigned long LockHolder(const std::string& path) override {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    struct stat status;
    char text[24] = {};
    ssize_t got = 0;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      got = pread(fd, text, sizeof text - 1, 0);
    }
    close(fd);
    unsigned long number = 0;
    for (ssize_t i = 0; i < got && text[i] != '\n'; ++i) {
      if (text[i] < '0' || text[i] > '9' || number > 0xFFFFFFFFul) return 0;
      number = number * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    return number;
  }

  std::unique_ptr<RegistryKey> OpenUserKey(const std::string& subKey,
                                           std::string* problem) override {
    return registry_.OpenUserKey(subKey, problem);
  }

  void HoldRegistry() override { registry_.Hold(); }
  void ReleaseRegistry() override { registry_.Release(); }

 private:
  // Some file systems cannot flush a folder and say so; their entries are as durable as the
  // file system makes them.
  static bool CannotFlushFolders(int error) {
#if EOPNOTSUPP != ENOTSUP
    if (error == EOPNOTSUPP) return true;
#endif
    return error == EINVAL || error == ENOTSUP || error == EROFS;
  }

  posix::PosixRegistry registry_;
};

}  // namespace

Env* Env::Default() {
  static Env* env = new PosixEnv;  // never destroyed: usable until the process ends
  return env;
}

}  // namespace vornsync::platform
