#include "platform/win32/system_calls.h"

#include <cerrno>

namespace vornsync::platform::win32 {
namespace {

// Counts the call; true when the switch fails it, with the error code set for GetLastError.
bool Failed(SystemCall call) {
  int error = FaultSwitch::Process().Enter(call);
  if (error == 0) return false;
  SetLastError(Win32ErrorFromErrno(error));
  return true;
}

}  // namespace

DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case EIO:
      return ERROR_IO_DEVICE;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
      return ERROR_DISK_FULL;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EINTR:
      return ERROR_OPERATION_ABORTED;
    case EBUSY:
      return ERROR_BUSY;
    case EMFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

HANDLE OpenFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (Failed(SystemCall::kOpen)) return INVALID_HANDLE_VALUE;
  return CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
}

HANDLE OpenFolderListing(const char* pattern, WIN32_FIND_DATAA* found) {
  if (Failed(SystemCall::kOpen)) return INVALID_HANDLE_VALUE;
  return FindFirstFileA(pattern, found);
}

bool ReadFrom(HANDLE file, void* buffer, DWORD size, DWORD* got) {
  *got = 0;
  if (Failed(SystemCall::kRead)) return false;
  return ReadFile(file, buffer, size, got, nullptr) != 0;
}

bool WriteTo(HANDLE file, const void* data, DWORD size, DWORD* written) {
  *written = 0;
  if (Failed(SystemCall::kWrite)) return false;
  return WriteFile(file, data, size, written, nullptr) != 0;
}

bool Flush(HANDLE file) {
  if (Failed(SystemCall::kFlush)) return false;
  return FlushFileBuffers(file) != 0;
}

bool Move(const char* from, const char* to, bool replace) {
  if (Failed(SystemCall::kRename)) return false;
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExA(from, to, flags) != 0) return true;
  // A target that another handle reads (a reader of the image holds a database open, shared
  // for deleting) cannot be replaced by a move; ReplaceFile swaps the name over to the new
  // file while the reader goes on reading the old one. The same one counted call.
  if (!replace || GetLastError() != ERROR_ACCESS_DENIED) return false;
  if (ReplaceFileA(to, from, nullptr, 0, nullptr, nullptr) != 0) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

bool Link(const char* from, const char* to) {
  if (Failed(SystemCall::kLink)) return false;
  return CreateHardLinkA(to, from, nullptr) != 0;
}

bool Remove(const char* path) {
  if (Failed(SystemCall::kRemove)) return false;
  return DeleteFileA(path) != 0;
}

}  // namespace vornsync::platform::win32
