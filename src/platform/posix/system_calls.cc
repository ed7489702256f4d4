#include "platform/posix/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornsync::platform::posix {
namespace {

int Fail(int error) {
  errno = error;
  return -1;
}

int Enter(SystemCall call) { return FaultSwitch::Process().Enter(call); }

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  if (int error = Enter(SystemCall::kOpen)) return Fail(error);
  return open(path, flags, mode);
}

ssize_t Read(int fd, void* buffer, size_t size) {
  if (int error = Enter(SystemCall::kRead)) return Fail(error);
  return read(fd, buffer, size);
}

ssize_t Write(int fd, const void* data, size_t size) {
  if (int error = Enter(SystemCall::kWrite)) return Fail(error);
  return write(fd, data, size);
}

int Flush(int fd) {
  if (int error = Enter(SystemCall::kFlush)) return Fail(error);
  return fsync(fd);
}

int FlushData(int fd) {
  if (int error = Enter(SystemCall::kFlush)) return Fail(error);
#if defined(__APPLE__)
  return fsync(fd);
#else
  return fdatasync(fd);
#endif
}

int Rename(const char* from, const char* to, bool noReplace) {
  // One Enter covers the whole rename: the link and unlink below go straight to the system and are
  // not counted as kLink or kRemove.
  if (int error = Enter(SystemCall::kRename)) return Fail(error);
  if (!noReplace) return rename(from, to);
#if defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // These errnos say that the kernel or the file system lacks the flag, so the next way is tried;
  // another one, such as EEXIST, is the final answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  // Without an atomic rename that never replaces: a hard link never does, and where the file
  // system has no hard links, test and rename (a name that appears in between is replaced).
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  if (errno == EEXIST) return -1;
  struct stat status;
  // lstat does not follow links, so a dangling link at to still counts as an existing entry.
  if (lstat(to, &status) == 0) return Fail(EEXIST);
  return rename(from, to);
}

int Link(const char* from, const char* to) {
  if (int error = Enter(SystemCall::kLink)) return Fail(error);
  return link(from, to);
}

int Remove(const char* path) {
  if (int error = Enter(SystemCall::kRemove)) return Fail(error);
  return unlink(path);
}

int RemoveAt(int folder, const char* name) {
  if (int error = Enter(SystemCall::kRemove)) return Fail(error);
  return unlinkat(folder, name, 0);
}

}  // namespace vornsync::platform::posix
