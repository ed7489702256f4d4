// The POSIX calls through which files are reached, each behind a fault switch: a test (or the
// VORNSYNC_FAULTS variable of a process) makes the n-th call of a kind fail with a chosen errno,
// as the call itself would fail on a full disk or a failing device. Nothing is injected unless
// asked for; the calls then behave exactly as the system's.
//
// Each library that compiles this file has its own switch and its own counts: the conduit's
// (layer "desktop": desktop files and the registry file) and the host's (layer "image": the
// handheld image's files).
//
// VORNSYNC_FAULTS holds faults separated by commas, each LAYER:CALL:N[+|xK]:ERRNO, for example
// "image:write:3:ENOSPC" (the third write fails), "desktop:rename:2+:EIO" (the second and every
// later rename fail) or "image:flush:1x3:EIO" (the first three flushes fail). CALL is one of
// open, read, write, flush, rename, link, remove; ERRNO a name such as EIO, ENOSPC, EACCES,
// EEXIST, EROFS, EFBIG or EDQUOT. Entries that cannot be read are ignored. When
// VORNSYNC_SYSTEM_CALL_COUNTS names a file, each layer appends to it at the end of the process
// one line "LAYER CALL COUNT" per kind of call: how many calls a whole run made.
#ifndef VORNSYNC_PLATFORM_POSIX_SYSTEM_CALLS_H_
#define VORNSYNC_PLATFORM_POSIX_SYSTEM_CALLS_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vornsync::platform::posix {

enum class SystemCall { kOpen, kRead, kWrite, kFlush, kRename, kLink, kRemove };
inline constexpr int kSystemCallKinds = 7;

// "open", "read", ... and back; false for an unknown name.
const char* SystemCallName(SystemCall call);
bool SystemCallFromName(const std::string& name, SystemCall* call);
// "EIO" -> EIO and back ("errno N" for a number without a name here); 0 for an unknown name.
int ErrnoFromName(const std::string& name);
std::string ErrnoName(int error);

struct InjectedFault {
  SystemCall call = SystemCall::kOpen;
  int first = 1;  // the first failing call of its kind, counting from 1
  int count = 1;  // how many calls from first on fail; 0: every one from first on
  int error = 0;  // the errno the failing calls give
};

// Replaces the faults in force and sets every count to 0. Not thread-safe against calls in
// progress: set faults before the work starts.
void SetFaults(const std::vector<InjectedFault>& faults);
// The calls of a kind made since the last SetFaults (or the start of the process).
int CallCount(SystemCall call);
// Parses one VORNSYNC_FAULTS text, keeping the entries of layer; false when an entry of that
// layer cannot be read (the others are still returned).
bool ParseFaults(const std::string& text, const std::string& layer,
                 std::vector<InjectedFault>* faults);

// The calls. Each counts itself and either fails with the injected errno (returning -1) or does
// what the system call of the same name does.
int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* data, size_t size);
int Flush(int fd);  // fsync
// rename(2); with noReplace an existing entry at to (a dangling link included) is never
// replaced: EEXIST.
int Rename(const char* from, const char* to, bool noReplace);
int Link(const char* from, const char* to);
int Remove(const char* path);  // unlink

}  // namespace vornsync::platform::posix

#endif  // VORNSYNC_PLATFORM_POSIX_SYSTEM_CALLS_H_
