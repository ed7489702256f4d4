// The Env of Windows: the Win32 file functions and the current user's registry (through the
// ANSI registry functions, win32_registry.h), so texts arrive in the desktop's single-byte
// character set. File calls go through the fault switch (win32/system_calls.h), counted as the
// POSIX layer counts its calls, so that the same tests fail the same calls on both systems.
//
// Share modes keep readers and writers apart, as the POSIX layer's locks do: a file open for
// reading shares reading alone, so no program can open it for writing meanwhile, and no file
// that another program holds open for writing can be opened for reading (whatever share mode
// the writer gave: the reader's refusal to share writing suffices); a file being created shares
// nothing, so a half-written report or list file is never read.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/win32/system_calls.h"
#include "platform/win32/win32_registry.h"
#include "util/number_text.h"

namespace vornsync::platform {
namespace {

constexpr size_t kWriteBufferBytes = 64 * 1024;
constexpr DWORD kMaxTransferBytes = 1u << 30;

// The one place where a Win32 error becomes a cause code.
int CauseFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kCauseFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_PARAMETER:
      return kCauseBadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kCauseTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_BUSY:
      return kCauseAccessDenied;
    case ERROR_INVALID_HANDLE:
      return kCauseInvalidFile;
    case ERROR_CURRENT_DIRECTORY:
      return kCauseRemoveCurrentDir;
    case ERROR_CANNOT_MAKE:
      return kCauseDirectoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
      return kCauseBadSeek;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_IO_DEVICE:
      return kCauseHardIO;
    case ERROR_SHARING_VIOLATION:
      return kCauseSharingViolation;
    case ERROR_LOCK_VIOLATION:
    case ERROR_DRIVE_LOCKED:
      return kCauseLockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return kCauseDiskFull;
    case ERROR_HANDLE_EOF:
      return kCauseEndOfFile;
    default:
      return kCauseGeneric;
  }
}

std::string Reason(DWORD code) { return "Windows error " + std::to_string(code); }

bool IsExistsError(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

// The failure of a call that ended with the Win32 error code: an IoError, context + the
// system's reason, with the error's cause.
Status IoFailure(DWORD code, const std::string& context = "") {
  return Status::IoError(context + Reason(code)).WithCause(CauseFromError(code));
}

// The same with the code that names what is there: Exists for a name in use.
Status ExistsOrIoFailure(DWORD code) {
  if (!IsExistsError(code)) return IoFailure(code);
  return Status::Exists(Reason(code)).WithCause(CauseFromError(code));
}

// NotFound for a file that is not there.
Status NotFoundOrIoFailure(DWORD code) {
  if (code != ERROR_FILE_NOT_FOUND) return IoFailure(code);
  return Status::NotFound(Reason(code)).WithCause(CauseFromError(code));
}

// A file system that cannot flush (a folder, or at all) says so with these; what it holds is
// then as durable as it makes it.
bool CannotFlush(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER ||
         error == ERROR_NOT_SUPPORTED || error == ERROR_WRITE_PROTECT;
}

// Opens a folder so that the names in it can be flushed (which needs write access to it);
// INVALID_HANDLE_VALUE with *mayNotFlush set when the system refuses that access, as to a
// folder of a read-only share: its names are then as durable as its file system makes them.
HANDLE OpenFolder(const std::string& folder, bool* mayNotFlush) {
  HANDLE handle =
      win32::OpenFile(folder.empty() ? "." : folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS);
  *mayNotFlush = handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
  return handle;
}

// Flushes an open folder; false with the error in GetLastError() when it could but failed.
bool FlushOpenFolder(HANDLE folder) {
  if (win32::Flush(folder)) return true;
  const DWORD error = GetLastError();
  // A folder that may not be flushed is as durable as its file system makes it.
  if (CannotFlush(error) || error == ERROR_ACCESS_DENIED) return true;
  SetLastError(error);
  return false;
}

class Win32ReadableFile : public ReadableFile {
 public:
  explicit Win32ReadableFile(HANDLE handle) : handle_(handle) {}
  ~Win32ReadableFile() override { CloseHandle(handle_); }

  Status Read(char* buffer, size_t size, size_t* got) override {
    DWORD read = 0;
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, kMaxTransferBytes));
    if (!win32::ReadFrom(handle_, buffer, wanted, &read)) {
      *got = 0;
      return IoFailure(GetLastError());
    }
    *got = read;
    return Status::Ok();
  }

  Status Seek(uint64_t offset) override {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (offset > static_cast<uint64_t>(INT64_MAX) ||
        !SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN)) {
      return Status::IoError("the read position cannot be moved there").WithCause(kCauseBadSeek);
    }
    return Status::Ok();
  }

 private:
  HANDLE handle_;
};

constexpr char kSymbolicLink[] = "it is a symbolic link";
constexpr char kNotRegularFile[] = "it is not a regular file";

// Whether the open handle is a file on a disk, neither a folder nor a link itself; otherwise
// *why says what it is.
bool IsPlainDiskFile(HANDLE handle, std::string* why) {
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *why = kNotRegularFile;
    return false;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *why = kSymbolicLink;
    return false;
  }
  return true;
}

// Opens one of the program's own files. FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or
// junction at path itself (an existing one, also one that leads nowhere, is never followed nor
// created through), and the handle is kept only for a plain file on a disk (IsPlainDiskFile).
// INVALID_HANDLE_VALUE on failure, with *error the system's code (0 for a refusal) and *why
// what to say.
HANDLE OpenOwnFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD* error, std::string* why) {
  HANDLE handle = win32::OpenFile(path.c_str(), access, share, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    *why = Reason(*error);
    return handle;
  }
  if (!IsPlainDiskFile(handle, why)) {
    CloseHandle(handle);
    *error = 0;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// A file open for writing. A desktop document gathers small appends and hands them to the
// system in large pieces; a file of the program's hands each append to the system as it comes.
class Win32WritableFile : public WritableFile {
 public:
  Win32WritableFile(HANDLE handle, bool gathers) : handle_(handle), gathers_(gathers) {}
  ~Win32WritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  Status Append(std::string_view data) override {
    if (handle_ == INVALID_HANDLE_VALUE) return Closed();
    if (!gathers_) return WriteAll(data.data(), data.size(), nullptr);
    gathered_.append(data.data(), data.size());
    if (gathered_.size() < kWriteBufferBytes) return Status::Ok();
    return WriteGathered();
  }

  // A file system that cannot flush (CannotFlush) has nothing more to flush.
  Status Sync() override {
    if (handle_ == INVALID_HANDLE_VALUE) return Closed();
    if (Status written = WriteGathered(); !written.ok()) return written;
    if (!win32::Flush(handle_) && !CannotFlush(GetLastError())) return IoFailure(GetLastError());
    return Status::Ok();
  }

  Status Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return Closed();
    Status written = WriteGathered();
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle) && written.ok()) return IoFailure(GetLastError());
    return written;
  }

 private:
  static Status Closed() { return IoFailure(ERROR_INVALID_HANDLE); }

  // Writes size bytes of data; *done (when given) how many reached the file.
  Status WriteAll(const char* data, size_t size, size_t* done) {
    size_t written = 0;
    while (written < size) {
      DWORD put = 0;
      DWORD piece = static_cast<DWORD>(std::min<size_t>(size - written, kMaxTransferBytes));
      if (!win32::WriteTo(handle_, data + written, piece, &put) || put == 0) {
        if (done != nullptr) *done = written;
        return IoFailure(GetLastError());
      }
      written += put;
    }
    if (done != nullptr) *done = written;
    return Status::Ok();
  }

  // Hands the system what was gathered; what a failed write left stays gathered.
  Status WriteGathered() {
    size_t done = 0;
    Status written = WriteAll(gathered_.data(), gathered_.size(), &done);
    gathered_.erase(0, done);
    return written;
  }

  HANDLE handle_;
  bool gathers_;
  std::string gathered_;
};

// A file opened for writing without sharing writing is the lock; the system closes it when the
// process ends. The holder's number is cleared while the lock is still held, so a lock file at
// rest is empty.
class Win32FileLock : public FileLock {
 public:
  explicit Win32FileLock(HANDLE handle) : handle_(handle) {}
  ~Win32FileLock() override {
    if (SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == 0) SetEndOfFile(handle_);
    CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
};

// Whether an open handle is of a file on a disk: a name that opens a device (CON, NUL, COM1
// ...) is no desktop file. The handle is closed when it is not.
bool KeepDiskFile(HANDLE handle) {
  if (GetFileType(handle) == FILE_TYPE_DISK) return true;
  CloseHandle(handle);
  return false;
}

class Win32Env : public Env {
 public:
  PathStatus QueryPath(const std::string& path) override {
    if (path.empty()) return PathStatus::kMissing;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathStatus::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathStatus::kDirectory
                                                        : PathStatus::kFile;
  }

  // GetFileAttributesA describes a symbolic link or junction itself, not what it leads to.
  bool EntryExists(const std::string& path) override {
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // A symbolic link or junction to a folder is no folder here.
  PathStatus QueryEntry(const std::string& path) override {
    if (path.empty()) return PathStatus::kMissing;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathStatus::kMissing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathStatus::kFile;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathStatus::kDirectory
                                                        : PathStatus::kFile;
  }

  // A symbolic link or junction is kLink unless followed; followed, the entry that it leads
  // to is described through a handle opened on it.
  Status DescribeEntry(const std::string& path, bool followLinks, EntryDetails* details) override {
    *details = EntryDetails{};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Status::Ok();
      return IoFailure(code);
    }
    DWORD attributes = data.dwFileAttributes;
    FILETIME written = data.ftLastWriteTime;
    uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (!followLinks) {
        details->kind = EntryDetails::Kind::kLink;
        details->permissions = 0666;
        return Status::Ok();
      }
      HANDLE handle =
          CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Status::Ok();
        return IoFailure(code);
      }
      BY_HANDLE_FILE_INFORMATION information;
      const bool described = GetFileInformationByHandle(handle, &information) != 0;
      const DWORD code = GetLastError();
      CloseHandle(handle);
      if (!described) return IoFailure(code);
      attributes = information.dwFileAttributes;
      written = information.ftLastWriteTime;
      size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    details->kind = folder ? EntryDetails::Kind::kFolder : EntryDetails::Kind::kFile;
    if (!folder) {
      details->size = size;
      // 100-nanosecond ticks.
      details->modified = static_cast<int64_t>(
          ((static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime) * 100);
    }
    details->permissions =
        ((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666) | (folder ? 0111 : 0);
    return Status::Ok();
  }

  Status CanonicalPath(const std::string& path, std::string* canonical) override {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return NotFoundOrIoFailure(GetLastError());
    }
    std::string full(MAX_PATH, '\0');
    for (;;) {
      const DWORD length =
          GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0) return IoFailure(GetLastError());
      if (length < full.size()) {
        full.resize(length);
        *canonical = std::move(full);
        return Status::Ok();
      }
      full.resize(length);  // the room it needs, its terminating zero counted
    }
  }

  // Windows keeps no permission bits: an entry without a write bit is made read-only.
  Status SetPermissions(const std::string& path, uint32_t permissions) override {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return NotFoundOrIoFailure(GetLastError());
    attributes = (permissions & 0222) != 0 ? attributes & ~FILE_ATTRIBUTE_READONLY
                                           : attributes | FILE_ATTRIBUTE_READONLY;
    if (!SetFileAttributesA(path.c_str(), attributes)) return IoFailure(GetLastError());
    return Status::Ok();
  }

  // The final path of what the link leads to, without the "\\?\" that the system puts before
  // it.
  Status ReadLink(const std::string& path, std::string* target) override {
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return NotFoundOrIoFailure(GetLastError());
    std::string final(MAX_PATH, '\0');
    DWORD length = 0;
    for (;;) {
      length = GetFinalPathNameByHandleA(handle, final.data(), static_cast<DWORD>(final.size()),
                                         FILE_NAME_NORMALIZED);
      if (length == 0 || length < final.size()) break;
      final.resize(length);  // the room it needs, its terminating zero counted
    }
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (length == 0) return IoFailure(code);
    final.resize(length);
    constexpr char kLongPathPrefix[] = "\\\\?\\";
    if (final.compare(0, sizeof kLongPathPrefix - 1, kLongPathPrefix) == 0) {
      final.erase(0, sizeof kLongPathPrefix - 1);
    }
    *target = std::move(final);
    return Status::Ok();
  }

  // A link to a folder is made as one; a user without the right to make links is refused
  // unless the system lets anyone make them (developer mode).
  Status CreateLink(const std::string& target, const std::string& path) override {
    constexpr DWORD kAllowUnprivilegedCreate = 0x2;
    const DWORD attributes = GetFileAttributesA(target.c_str());
    const DWORD folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
            ? SYMBOLIC_LINK_FLAG_DIRECTORY
            : 0;
    if (!CreateSymbolicLinkA(path.c_str(), target.c_str(), folder | kAllowUnprivilegedCreate)) {
      return ExistsOrIoFailure(GetLastError());
    }
    return Status::Ok();
  }

  // Shares deleting, not writing: while a reader (the image's show and list) holds a database
  // file open, a synchronization may still rename a whole new file over its name, and the
  // reader goes on reading the file it opened. Nobody may write into it meanwhile.
  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    HANDLE handle = win32::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return NotFoundOrIoFailure(GetLastError());
    if (!KeepDiskFile(handle)) {
      return Status::IoError(kNotRegularFile).WithCause(kCauseAccessDenied);
    }
    *file = std::make_unique<Win32ReadableFile>(handle);
    return Status::Ok();
  }

  // CREATE_NEW fails for any entry at path, a link too; FILE_FLAG_OPEN_REPARSE_POINT makes sure
  // that nothing is created where a link leads. A file being created shares nothing.
  Status CreateNewFile(const std::string& path, NewFileKind kind,
                       std::unique_ptr<WritableFile>* file) override {
    HANDLE handle = win32::OpenFile(path.c_str(), GENERIC_WRITE, 0, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return ExistsOrIoFailure(GetLastError());
    if (!KeepDiskFile(handle)) {
      return Status::IoError(kNotRegularFile).WithCause(kCauseAccessDenied);
    }
    *file = std::make_unique<Win32WritableFile>(handle,
                                                /*gathers=*/kind == NewFileKind::kDesktopDocument);
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    if (!win32::Remove(path.c_str())) return NotFoundOrIoFailure(GetLastError());
    return Status::Ok();
  }

  // MOVEFILE_REPLACE_EXISTING replaces a file at to in one step (never a folder: the move fails
  // with ERROR_ACCESS_DENIED); without it an entry at to is never replaced.
  // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk. Windows has no mode to
  // give a new version of a file: it has the permissions it inherits, as the old one had.
  Status Rename(const std::string& from, const std::string& to, RenameMode mode) override {
    const bool replace = mode != RenameMode::kNeverReplace;
    if (!win32::Move(from.c_str(), to.c_str(), replace)) {
      return replace ? IoFailure(GetLastError()) : ExistsOrIoFailure(GetLastError());
    }
    return Status::Ok();
  }

  // The listing goes through the switchable call, so that it counts (and can be failed) as the
  // open it is.
  Status ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override {
    entries->clear();
    const char* context = "cannot list it: ";
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found;
    HANDLE search = win32::OpenFolderListing(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return Status::Ok();  // a folder without entries
      return IoFailure(GetLastError(), context);
    }
    Status result;
    for (;;) {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") {
        entries->push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0});
      }
      if (!FindNextFileA(search, &found)) {
        if (GetLastError() != ERROR_NO_MORE_FILES) {
          result = IoFailure(GetLastError(), context);
          entries->clear();
        }
        break;
      }
    }
    FindClose(search);
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return result;
  }

  // Renames are written through and files flushed when they are synced; the folder's own
  // entries are flushed too where the file system can.
  Status SyncFolder(const std::string& folder) override {
    bool mayNotFlush = false;
    HANDLE handle = OpenFolder(folder, &mayNotFlush);
    if (handle == INVALID_HANDLE_VALUE) {
      if (mayNotFlush) return Status::Ok();
      return IoFailure(GetLastError(), "cannot open the directory to flush it: ");
    }
    Status flushed;
    if (!FlushOpenFolder(handle)) {
      flushed = IoFailure(GetLastError(), "cannot flush the directory: ");
    }
    CloseHandle(handle);
    return flushed;
  }

  bool SamePath(const std::string& a, const std::string& b) override {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
  }

  char PathSeparator() const override { return '\\'; }

  unsigned long ProcessId() override { return GetCurrentProcessId(); }

  Status ReadWholeFile(const std::string& path, uint64_t maxSize,
                       std::vector<uint8_t>* contents) override {
    contents->clear();
    HANDLE handle = win32::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      const std::string message = "cannot open: " + Reason(code);
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return Status::NotFound(message);
      }
      return Status::IoError(message);
    }
    // A device name (CON, NUL, COM1 ...) or a pipe is no file to read.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      return Status::IoError("cannot read: not a regular file");
    }
    Status result;
    uint8_t buffer[64 * 1024];
    for (;;) {
      DWORD got = 0;
      if (!win32::ReadFrom(handle, buffer, sizeof buffer, &got)) {
        result = Status::IoError("cannot read: " + Reason(GetLastError()));
        break;
      }
      if (got == 0) break;
      if (contents->size() + got > maxSize) {
        result = Status::TooLarge("larger than " + std::to_string(maxSize) + " bytes");
        break;
      }
      contents->insert(contents->end(), buffer, buffer + got);
    }
    CloseHandle(handle);
    return result;
  }

  Status CreateFolders(const std::string& path) override {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::Ok();
      return Status::Exists("it exists and is not a directory");
    }
    size_t end = path.find_last_not_of("\\/");
    if (end == std::string::npos) return Status::Ok();  // the root
    size_t separator = path.find_last_of("\\/", end);
    // "C:" and "\\server\share" are no folders to create.
    if (separator != std::string::npos && separator > 0 && path[separator - 1] != ':' &&
        path.compare(0, 2, "\\\\") != 0) {
      Status parent = CreateFolders(path.substr(0, separator));
      if (!parent.ok()) return parent;
    }
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return Status::IoError(Reason(GetLastError()));
    }
    attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return Status::Exists("it exists and is not a directory");
    }
    return Status::Ok();
  }

  // CreateDirectoryA fails for any entry at path, a link or junction too. The folder gets the
  // permissions that it inherits from its parent: Windows has no mode to give, and the home's
  // parent (%APPDATA%) is the user's alone.
  Status CreateNewFolder(const std::string& path) override {
    if (!CreateDirectoryA(path.c_str(), nullptr)) {
      DWORD code = GetLastError();
      return IsExistsError(code) ? Status::Exists(Reason(code)) : Status::IoError(Reason(code));
    }
    return Status::Ok();
  }

  // The folder must be one itself, no link or junction; an entry that is a link or junction is
  // removed itself (DeleteFileA and RemoveDirectoryA never follow one). Windows lists a folder
  // by its path, so a link put in the folder's place between the test and the listing is not
  // seen; the folders removed so are the program's own, beside the image.
  Status RemoveFolderWithFiles(const std::string& path) override {
    const std::string failed = "cannot remove " + path + ": ";
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return Status::NotFound(failed + Reason(code));
      }
      return Status::IoError(failed + Reason(code));
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Status::IoError(failed + kSymbolicLink + ", not a folder (it is never followed)");
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return Status::IoError(failed + "it is not a folder");
    }
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found;
    std::vector<std::pair<std::string, DWORD>> entries;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return Status::IoError(failed + Reason(GetLastError()));
      }
    } else {
      for (;;) {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") entries.emplace_back(name, found.dwFileAttributes);
        if (!FindNextFileA(search, &found)) {
          DWORD code = GetLastError();
          FindClose(search);
          if (code != ERROR_NO_MORE_FILES) return Status::IoError(failed + Reason(code));
          break;
        }
      }
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, entryAttributes] : entries) {
      const std::string entry = JoinPath(path, name);
      const bool folder = (entryAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (entryAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (folder && !link) return Status::IoError("cannot remove " + entry + ": it is a folder");
      const bool removed =
          folder ? RemoveDirectoryA(entry.c_str()) != 0 : win32::Remove(entry.c_str());
      if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return Status::IoError("cannot remove " + entry + ": " + Reason(GetLastError()));
      }
    }
    if (!RemoveDirectoryA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      return Status::IoError(failed + Reason(GetLastError()));
    }
    return Status::Ok();
  }

  // Emptied only once it is known to be a plain file (CREATE_ALWAYS would empty what a link
  // leads to).
  Status OpenTruncated(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    DWORD code = 0;
    std::string why;
    HANDLE handle = OpenOwnFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, &code, &why);
    if (handle == INVALID_HANDLE_VALUE) {
      return Status::IoError(why).WithCause(code != 0 ? CauseFromError(code) : kCauseAccessDenied);
    }
    if (!SetEndOfFile(handle)) {
      Status failed = IoFailure(GetLastError());
      CloseHandle(handle);
      return failed;
    }
    *file = std::make_unique<Win32WritableFile>(handle, /*gathers=*/false);
    return Status::Ok();
  }

  // The lock shares reading alone: no second holder can open the file for writing, and a
  // process that finds the lock busy can still read the holder's number (LockHolder).
  Status LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) override {
    DWORD code = 0;
    std::string why;
    HANDLE handle =
        OpenOwnFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, &code, &why);
    if (handle == INVALID_HANDLE_VALUE) {
      if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        return Status::Busy("cannot lock " + path + ": " + why);
      }
      return Status::IoError("cannot open the lock file " + path + ": " + why);
    }
    // Who holds the lock, outside the fault switch: nothing depends on it but a message.
    const std::string holder = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(handle)) {
      WriteFile(handle, holder.data(), static_cast<DWORD>(holder.size()), &written, nullptr);
    }
    *lock = std::make_unique<Win32FileLock>(handle);
    return Status::Ok();
  }

  unsigned long LockHolder(const std::string& path) override {
    HANDLE handle = CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    std::string why;
    char text[24] = {};
    DWORD got = 0;
    if (!IsPlainDiskFile(handle, &why) || !ReadFile(handle, text, sizeof text - 1, &got, nullptr)) {
      got = 0;
    }
    CloseHandle(handle);
    // The process number on the file's first line; 0 when there is none.
    std::string_view first(text, got > 0 ? static_cast<size_t>(got) : 0);
    first = first.substr(0, first.find('\n'));
    uint32_t number = 0;
    return ParseDecimal(first, &number) ? number : 0;
  }

  // A key that cannot be opened for querying and setting values counts as absent; the
  // registry itself is always readable here, so *problem is never set.
  std::unique_ptr<RegistryKey> OpenUserKey(const std::string& subKey,
                                           std::string* /*problem*/) override {
    return win32::OpenCurrentUserKey(subKey);
  }
};

}  // namespace

Env* Env::Default() {
  static Env* env = new Win32Env;  // never destroyed: usable until the process ends
  return env;
}

}  // namespace vornsync::platform
