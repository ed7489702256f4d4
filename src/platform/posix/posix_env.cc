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
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/posix/posix_registry.h"
#include "platform/posix/system_calls.h"
#include "util/number_text.h"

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

std::string Reason(int error) { return std::strerror(error); }

// The failure of a call that set errno to error: an IoError, context + the system's reason, with
// the error's cause.
Status IoFailure(int error, const std::string& context = "") {
  return Status::IoError(context + Reason(error)).WithCause(CauseFromErrno(error));
}

// The same with the code that names what is there: Exists for EEXIST.
Status ExistsOrIoFailure(int error) {
  if (error != EEXIST) return IoFailure(error);
  return Status::Exists(Reason(error)).WithCause(CauseFromErrno(error));
}

class PosixReadableFile : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { close(fd_); }  // closing also drops the shared lock

  Status Read(char* buffer, size_t size, size_t* got) override {
    for (;;) {
      ssize_t n = posix::Read(fd_, buffer, size);
      if (n >= 0) {
        *got = static_cast<size_t>(n);
        return Status::Ok();
      }
      if (errno != EINTR) {
        *got = 0;
        return IoFailure(errno);
      }
    }
  }

  Status Seek(uint64_t offset) override {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
      return Status::IoError("the offset is beyond what a file can hold").WithCause(kCauseBadSeek);
    }
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return IoFailure(errno);
    return Status::Ok();
  }

 private:
  int fd_;
};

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

// A file open for writing, through the switchable calls. A desktop document gathers small
// appends and hands them to the system in large pieces; a file of the program's hands each
// append to the system as it comes.
class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(int fd, bool gathers) : fd_(fd), gathers_(gathers) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) close(fd_);
  }

  Status Append(std::string_view data) override {
    if (fd_ < 0) return Closed();
    if (!gathers_) return WriteAll(data);
    gathered_.append(data.data(), data.size());
    if (gathered_.size() < kWriteBufferBytes) return Status::Ok();
    return WriteGathered();
  }

  // A file system that cannot flush a file (EINVAL) or a read-only one has nothing to flush.
  Status Sync() override {
    if (fd_ < 0) return Closed();
    if (Status written = WriteGathered(); !written.ok()) return written;
    if (posix::FlushData(fd_) != 0 && errno != EINVAL && errno != EROFS) return IoFailure(errno);
    return Status::Ok();
  }

  Status Close() override {
    if (fd_ < 0) return Closed();
    Status written = WriteGathered();
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR && written.ok()) return IoFailure(errno);
    return written;
  }

 private:
  static Status Closed() { return IoFailure(EBADF); }

  Status WriteAll(std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = posix::Write(fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return IoFailure(errno);
      }
      done += static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  // Hands the system what was gathered; what a failed write left stays gathered.
  Status WriteGathered() {
    size_t done = 0;
    while (done < gathered_.size()) {
      ssize_t n = posix::Write(fd_, gathered_.data() + done, gathered_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        gathered_.erase(0, done);
        return IoFailure(error);
      }
      done += static_cast<size_t>(n);
    }
    gathered_.clear();
    return Status::Ok();
  }

  int fd_;
  bool gathers_;
  std::string gathered_;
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

  Status DescribeEntry(const std::string& path, bool followLinks, EntryDetails* details) override {
    *details = EntryDetails{};
    struct stat status;
    if ((followLinks ? stat(path.c_str(), &status) : lstat(path.c_str(), &status)) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
      return IoFailure(errno);
    }
    using Kind = EntryDetails::Kind;
    details->kind = S_ISDIR(status.st_mode)   ? Kind::kFolder
                    : S_ISLNK(status.st_mode) ? Kind::kLink
                    : S_ISREG(status.st_mode) ? Kind::kFile
                                              : Kind::kOther;
    if (details->kind == Kind::kFile) {
      details->size = static_cast<uint64_t>(status.st_size);
      details->modified =
          static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    }
    details->permissions = status.st_mode & 07777;
    return Status::Ok();
  }

  Status CanonicalPath(const std::string& path, std::string* canonical) override {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return IoFailure(errno);
    *canonical = resolved;
    std::free(resolved);
    return Status::Ok();
  }

  Status SetPermissions(const std::string& path, uint32_t permissions) override {
    if (chmod(path.c_str(), static_cast<mode_t>(permissions & 07777)) != 0) {
      return IoFailure(errno);
    }
    return Status::Ok();
  }

  Status ReadLink(const std::string& path, std::string* target) override {
    std::string text(256, '\0');
    for (;;) {
      const ssize_t got = readlink(path.c_str(), text.data(), text.size());
      if (got < 0) return IoFailure(errno);
      if (static_cast<size_t>(got) < text.size()) {
        text.resize(static_cast<size_t>(got));
        *target = std::move(text);
        return Status::Ok();
      }
      text.resize(text.size() * 2);  // perhaps cut short: read again into more room
    }
  }

  // symlink never replaces an entry at path: EEXIST.
  Status CreateLink(const std::string& target, const std::string& path) override {
    if (symlink(target.c_str(), path.c_str()) != 0) return ExistsOrIoFailure(errno);
    return Status::Ok();
  }

  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    // Non-blocking so that a FIFO under the name cannot stall the open; cleared again below.
    int fd = posix::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      return error == ENOENT ? Status::NotFound(Reason(error)).WithCause(CauseFromErrno(error))
                             : IoFailure(error);
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(fd);
      // A folder or a device is no file to read.
      return Status::IoError(kNotRegularFile).WithCause(kCauseAccessDenied);
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Others may read alongside us, not a writer that holds the file exclusively. Systems
    // without advisory locks on this file system let the read go ahead unlocked.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
      close(fd);
      return Status::Busy("another program is writing it").WithCause(kCauseSharingViolation);
    }
    *file = std::make_unique<PosixReadableFile>(fd);
    return Status::Ok();
  }

  // rename(2) replaces an entry at to atomically (a folder there fails it: EISDIR); with
  // noReplace it never replaces one.
  Status Rename(const std::string& from, const std::string& to, RenameMode mode) override {
    const bool replace = mode != RenameMode::kNeverReplace;
    // A replaced file's permissions go to its new version; a replaced link (replaced itself,
    // never what it leads to) gives none.
    struct stat old;
    if (mode == RenameMode::kReplaceKeepingPermissions && lstat(to.c_str(), &old) == 0 &&
        S_ISREG(old.st_mode)) {
      chmod(from.c_str(), old.st_mode & 07777);
    }
    if (posix::Rename(from.c_str(), to.c_str(), /*noReplace=*/!replace) != 0) {
      return replace ? IoFailure(errno) : ExistsOrIoFailure(errno);
    }
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    if (posix::Remove(path.c_str()) != 0) {
      const int error = errno;
      return error == ENOENT ? Status::NotFound(Reason(error)).WithCause(CauseFromErrno(error))
                             : IoFailure(error);
    }
    return Status::Ok();
  }

  // The folder is opened through the switchable open, so that a listing counts (and can be
  // failed) as the open it is.
  Status ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override {
    entries->clear();
    const char* context = "cannot list it: ";
    int fd = posix::Open(folder.empty() ? "." : folder.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return IoFailure(errno, context);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      close(fd);
      return IoFailure(error, context);
    }
    int error = ReadEntries(dir, [&](const char* name) {
      struct stat status;
      bool regular = fstatat(dirfd(dir), name, &status, 0) == 0 && S_ISREG(status.st_mode);
      entries->push_back({name, regular});
    });
    closedir(dir);  // closes fd too
    if (error != 0) {
      entries->clear();
      return IoFailure(error, context);
    }
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return Status::Ok();
  }

  // A file system that cannot flush a folder has nothing more to flush.
  Status SyncFolder(const std::string& folder) override {
    int fd = posix::Open(folder.empty() ? "." : folder.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return IoFailure(errno, "cannot open the directory to flush it: ");
    Status flushed;
    if (posix::Flush(fd) != 0 && !CannotFlushFolders(errno)) {
      flushed = IoFailure(errno, "cannot flush the directory: ");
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

  // O_EXCL refuses any entry at path, a link wherever it leads.
  Status CreateNewFile(const std::string& path, NewFileKind kind,
                       std::unique_ptr<WritableFile>* file) override {
    const bool document = kind == NewFileKind::kDesktopDocument;
    int fd =
        posix::Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    document ? 0666 : 0600);
    if (fd < 0) return ExistsOrIoFailure(errno);
    if (document) flock(fd, LOCK_EX | LOCK_NB);  // readers wait for the finished file; best effort
    *file = std::make_unique<PosixWritableFile>(fd, /*gathers=*/document);
    return Status::Ok();
  }

  // Emptied only once it is known to be a regular file: O_TRUNC would act before the check.
  Status OpenTruncated(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    std::string why;
    int fd = OpenRegularFile(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0600, &why);
    if (fd < 0) return Status::IoError(why).WithCause(CauseFromErrno(errno));
    if (ftruncate(fd, 0) != 0) {
      Status failed = IoFailure(errno);
      close(fd);
      return failed;
    }
    *file = std::make_unique<PosixWritableFile>(fd, /*gathers=*/false);
    return Status::Ok();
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
    // The process number on the file's first line; 0 when there is none.
    std::string_view first(text, got > 0 ? static_cast<size_t>(got) : 0);
    first = first.substr(0, first.find('\n'));
    uint32_t number = 0;
    return ParseDecimal(first, &number) ? number : 0;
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
