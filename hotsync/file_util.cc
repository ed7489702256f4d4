#include "hotsync/file_util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>

#include "platform/posix/system_calls.h"
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hotsync {
namespace {

#if !defined(_WIN32)
namespace sys = vornsync::platform::posix;
#endif

std::atomic<unsigned> temporaryCounter{0};

#if defined(_WIN32)
std::string SystemErrorText(DWORD code) { return "Windows error " + std::to_string(code); }
int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }
#else
std::string SystemErrorText(int code) { return std::strerror(code); }
int ProcessId() { return static_cast<int>(getpid()); }
#endif

std::string TemporaryName() {
  return std::string(kTemporaryFilePrefix) + std::to_string(ProcessId()) + "-" +
         std::to_string(temporaryCounter.fetch_add(1));
}

#if !defined(_WIN32)
bool WriteAll(int fd, const Bytes& bytes, std::string* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = sys::Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = "cannot write: " + SystemErrorText(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Flushes the directory itself, so that a rename in it survives a stop of the machine. A file
// system that cannot flush a directory (EINVAL) has nothing more to flush.
bool SyncDirectory(const std::string& directory, std::string* error) {
  int fd = sys::Open(directory.empty() ? "." : directory.c_str(),
                     O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) {
    *error = "cannot open the directory to flush it: " + SystemErrorText(errno);
    return false;
  }
  bool ok = sys::Flush(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  if (!ok) *error = "cannot flush the directory: " + SystemErrorText(errno);
  close(fd);
  return ok;
}
#endif

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  char last = directory.back();
#if defined(_WIN32)
  if (last == '\\' || last == '/') return directory + name;
  return directory + "\\" + name;
#else
  if (last == '/') return directory + name;
  return directory + "/" + name;
#endif
}

#if defined(_WIN32)

bool ReadFileBytes(const std::string& path, uint64_t maxSize, Bytes* out, std::string* error,
                   bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open: " + std::string(std::strerror(errno));
    return false;
  }
  out->clear();
  uint8_t buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    size_t n = std::fread(buffer, 1, sizeof buffer, file);
    if (n > 0) {
      if (out->size() + n > maxSize) {
        *error = "larger than " + std::to_string(maxSize) + " bytes";
        if (tooLarge != nullptr) *tooLarge = true;
        ok = false;
        break;
      }
      out->insert(out->end(), buffer, buffer + n);
    }
    if (n < sizeof buffer) {
      if (std::ferror(file)) {
        *error = "cannot read: " + std::string(std::strerror(errno));
        ok = false;
      }
      break;
    }
  }
  std::fclose(file);
  return ok;
}

#else

bool ReadFileBytes(const std::string& path, uint64_t maxSize, Bytes* out, std::string* error,
                   bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  out->clear();
  int fd = sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot open: " + SystemErrorText(errno);
    return false;
  }
  bool ok = true;
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    if (static_cast<uint64_t>(status.st_size) > maxSize) {
      ok = false;
    } else {
      out->reserve(static_cast<size_t>(status.st_size));
    }
  }
  uint8_t buffer[64 * 1024];
  while (ok) {
    ssize_t n = sys::Read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read: " + SystemErrorText(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (out->size() + static_cast<size_t>(n) > maxSize) ok = false;
    else out->insert(out->end(), buffer, buffer + n);
  }
  close(fd);
  if (!ok) {
    *error = "larger than " + std::to_string(maxSize) + " bytes";
    if (tooLarge != nullptr) *tooLarge = true;
  }
  return ok;
}

#endif

bool EnsureDirectory(const std::string& directory, std::string* error) {
  try {
    std::error_code ec;
    std::filesystem::path path(directory);
    if (std::filesystem::is_directory(path, ec)) return true;
    std::filesystem::create_directories(path, ec);
    if (std::filesystem::is_directory(path, ec)) return true;
    *error = ec ? "cannot create it: " + ec.message() : "it exists and is not a directory";
  } catch (const std::exception& e) {
    *error = std::string("cannot create it: ") + e.what();
  }
  return false;
}

bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* out,
                   std::string* error) {
  out->clear();
  try {
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::path(directory), ec);
    if (ec) {
      *error = "cannot list it: " + ec.message();
      return false;
    }
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code typeError;
      bool regular = it->is_regular_file(typeError);
      out->push_back({it->path().filename().string(), regular && !typeError});
    }
    if (ec) {
      *error = "cannot list it: " + ec.message();
      return false;
    }
  } catch (const std::exception& e) {
    *error = std::string("cannot list it: ") + e.what();
    return false;
  }
  std::sort(out->begin(), out->end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

void RemoveTemporaryFiles(const std::string& directory) {
  std::vector<DirectoryEntry> entries;
  std::string error;
  if (!ListDirectory(directory, &entries, &error)) return;
  const size_t prefixLength = std::strlen(kTemporaryFilePrefix);
  for (const DirectoryEntry& entry : entries) {
    if (entry.regularFile && entry.name.compare(0, prefixLength, kTemporaryFilePrefix) == 0) {
      std::remove(JoinPath(directory, entry.name).c_str());
    }
  }
}

#if defined(_WIN32)

WriteResult WriteFileAtomically(const std::string& directory, const std::string& name,
                                const Bytes& bytes, bool replace, std::string* error) {
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = JoinPath(directory, TemporaryName());
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot create a temporary file: " + SystemErrorText(GetLastError());
    return WriteResult::kFailed;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) != 0;
    done += written;
  }
  if (ok) ok = FlushFileBuffers(file) != 0;
  if (!ok) *error = "cannot write: " + SystemErrorText(GetLastError());
  CloseHandle(file);
  if (ok) {
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(temporary.c_str(), JoinPath(directory, name).c_str(), flags)) {
      return WriteResult::kWritten;
    }
    DWORD code = GetLastError();
    DeleteFileA(temporary.c_str());
    if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
      return WriteResult::kExists;
    }
    *error = "cannot rename the new file into place: " + SystemErrorText(code);
    return WriteResult::kFailed;
  }
  DeleteFileA(temporary.c_str());
  return WriteResult::kFailed;
}

std::unique_ptr<DirectoryLock> DirectoryLock::Acquire(const std::string& lockPath, bool* busy,
                                                      std::string* error) {
  *busy = false;
  // A file opened without sharing is the lock; the system closes it when the process ends.
  HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    *busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
    *error = "cannot lock " + lockPath + ": " + SystemErrorText(code);
    return nullptr;
  }
  return std::unique_ptr<DirectoryLock>(new DirectoryLock(reinterpret_cast<intptr_t>(file)));
}

DirectoryLock::~DirectoryLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

#else

WriteResult WriteFileAtomically(const std::string& directory, const std::string& name,
                                const Bytes& bytes, bool replace, std::string* error) {
  const std::string target = JoinPath(directory, name);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = JoinPath(directory, TemporaryName());
    fd = sys::Open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = "cannot create a temporary file: " + SystemErrorText(errno);
    return WriteResult::kFailed;
  }
  // A replaced file keeps its permissions.
  struct stat old;
  if (replace && stat(target.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
  bool ok = WriteAll(fd, bytes, error);
  if (ok && sys::Flush(fd) != 0) {
    *error = "cannot flush: " + SystemErrorText(errno);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    *error = "cannot close: " + SystemErrorText(errno);
    ok = false;
  }
  if (!ok) {
    sys::Remove(temporary.c_str());
    return WriteResult::kFailed;
  }

  // The new name appears whole or not at all; without replace, an existing entry is never
  // replaced.
  if (sys::Rename(temporary.c_str(), target.c_str(), /*noReplace=*/!replace) != 0) {
    int code = errno;
    sys::Remove(temporary.c_str());
    if (!replace && code == EEXIST) return WriteResult::kExists;
    *error = "cannot rename the new file into place: " + SystemErrorText(code);
    return WriteResult::kFailed;
  }
  // Until the directory is flushed the new name may vanish when the machine stops.
  if (!SyncDirectory(directory, error)) return WriteResult::kFailed;
  return WriteResult::kWritten;
}

std::unique_ptr<DirectoryLock> DirectoryLock::Acquire(const std::string& lockPath, bool* busy,
                                                      std::string* error) {
  *busy = false;
  int fd = sys::Open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open the lock file " + lockPath + ": " + SystemErrorText(errno);
    return nullptr;
  }
  // flock locks belong to the open file, so a second open in this process conflicts too.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int code = errno;
    close(fd);
    *busy = code == EWOULDBLOCK || code == EAGAIN;
    *error = "cannot lock " + lockPath + ": " + SystemErrorText(code);
    return nullptr;
  }
  return std::unique_ptr<DirectoryLock>(new DirectoryLock(fd));
}

DirectoryLock::~DirectoryLock() { close(static_cast<int>(handle_)); }

#endif

}  // namespace hotsync
