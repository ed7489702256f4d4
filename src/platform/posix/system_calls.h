// The POSIX calls through which files are reached, each behind the fault switch of its library
// (see platform/fault_switch.h): a test or the VORNSYNC_FAULTS variable of a process makes the
// n-th call of a kind fail with a chosen errno. Nothing is injected unless asked for; the calls
// then behave exactly as the system's.
#ifndef VORNSYNC_PLATFORM_POSIX_SYSTEM_CALLS_H_
#define VORNSYNC_PLATFORM_POSIX_SYSTEM_CALLS_H_

#include <sys/types.h>

#include <cstddef>

#include "platform/fault_switch.h"

namespace vornsync::platform::posix {

// The switch's vocabulary, under the names the POSIX layer has always used.
using vornsync::platform::CallCount;
using vornsync::platform::ErrnoFromName;
using vornsync::platform::ErrnoName;
using vornsync::platform::InjectedFault;
using vornsync::platform::kSystemCallKinds;
using vornsync::platform::ParseFaults;
using vornsync::platform::SetFaults;
using vornsync::platform::SystemCall;
using vornsync::platform::SystemCallFromName;
using vornsync::platform::SystemCallName;

// The calls. Each counts itself and either fails with the injected errno (returning -1) or does
// what the system call of the same name does.
int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* data, size_t size);
int Flush(int fd);  // fsync
// fdatasync where the system has it (a file's data and the size that reaches it, without its
// times), else fsync; counted as a flush.
int FlushData(int fd);
// rename(2); with noReplace an existing entry at to (a dangling link included) is never
// replaced: EEXIST.
int Rename(const char* from, const char* to, bool noReplace);
int Link(const char* from, const char* to);
int Remove(const char* path);  // unlink
// unlinkat(folder, name, 0): the entry name of the open folder, counted as a remove.
int RemoveAt(int folder, const char* name);

}  // namespace vornsync::platform::posix

#endif  // VORNSYNC_PLATFORM_POSIX_SYSTEM_CALLS_H_
