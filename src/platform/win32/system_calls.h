// The Win32 calls through which files are reached, each behind the fault switch of its library
// (see platform/fault_switch.h), as the POSIX layer's (posix/system_calls.h): a test or the
// VORNSYNC_FAULTS variable of a process makes the n-th call of a kind fail. The switch speaks
// errno names, the portable vocabulary of its faults; a call failed here returns what the
// Win32 function returns on failure and leaves the Win32 error code that stands for the errno
// (Win32ErrorFromErrno) in GetLastError(). Nothing is injected unless asked for; the calls then
// behave exactly as the Win32 functions they name.
#ifndef VORNSYNC_PLATFORM_WIN32_SYSTEM_CALLS_H_
#define VORNSYNC_PLATFORM_WIN32_SYSTEM_CALLS_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/fault_switch.h"

namespace vornsync::platform::win32 {

// The Win32 error code with which a call fails for the errno error: EIO ERROR_IO_DEVICE,
// ENOSPC ERROR_DISK_FULL, EACCES ERROR_ACCESS_DENIED, EEXIST ERROR_FILE_EXISTS, EROFS
// ERROR_WRITE_PROTECT, ENOENT ERROR_FILE_NOT_FOUND ...; ERROR_GEN_FAILURE for one without a
// counterpart.
DWORD Win32ErrorFromErrno(int error);

// The calls; each counts itself as its kind of call.
//
// CreateFileA (open); INVALID_HANDLE_VALUE on failure.
HANDLE OpenFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
// FindFirstFileA, which opens a folder to list it (open); INVALID_HANDLE_VALUE on failure.
HANDLE OpenFolderListing(const char* pattern, WIN32_FIND_DATAA* found);
// ReadFile (read) and WriteFile (write), synchronous.
bool ReadFrom(HANDLE file, void* buffer, DWORD size, DWORD* got);
bool WriteTo(HANDLE file, const void* data, DWORD size, DWORD* written);
// FlushFileBuffers (flush).
bool Flush(HANDLE file);
// MoveFileExA with MOVEFILE_WRITE_THROUGH (rename): with replace an entry at to is replaced
// (MOVEFILE_REPLACE_EXISTING), without it never (ERROR_ALREADY_EXISTS).
bool Move(const char* from, const char* to, bool replace);
// CreateHardLinkA (link).
bool Link(const char* from, const char* to);
// DeleteFileA (remove).
bool Remove(const char* path);

}  // namespace vornsync::platform::win32

#endif  // VORNSYNC_PLATFORM_WIN32_SYSTEM_CALLS_H_
