// The few file operations the handheld image needs, on POSIX and on Windows: whole-file reads,
// durable atomic writes, a directory listing and an exclusive lock on a directory.
#ifndef VORNSYNC_HOTSYNC_FILE_UTIL_H_
#define VORNSYNC_HOTSYNC_FILE_UTIL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_export.h"
#include "hotsync/database.h"

namespace hotsync {

// Files this code writes before renaming them into place start with this; they are never
// database files, and a leftover one (of a run that was killed) may be removed.
inline constexpr char kTemporaryFilePrefix[] = ".hotsync-tmp-";

// directory + separator + name.
HOTSYNC_API std::string JoinPath(const std::string& directory, const std::string& name);

// Reads the whole file into *out. A file larger than maxSize is refused (*tooLarge, if given,
// tells that case from a file that could not be opened or read). False with *error
// ("cannot open: No such file or directory") on failure.
HOTSYNC_API bool ReadFileBytes(const std::string& path, uint64_t maxSize, Bytes* out,
                               std::string* error, bool* tooLarge = nullptr);

// Creates the directory (and its missing parents) unless it exists. False with *error.
HOTSYNC_API bool EnsureDirectory(const std::string& directory, std::string* error);

struct DirectoryEntry {
  std::string name;
  bool regularFile = false;
};
// The entries of a directory (without "." and ".."), sorted by name byte by byte.
HOTSYNC_API bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* out,
                               std::string* error);

enum class WriteResult { kWritten, kExists, kFailed };

// Writes bytes to directory/name so that the name holds either its old content or the whole
// new content at every moment, even when the process is killed or the machine stops: the bytes
// go to a temporary file in the same directory, which is flushed to the disk and then renamed
// to the name, and the directory is flushed. With replace false an existing file is never
// replaced (kExists). On kFailed *error says why and no temporary file is left behind.
HOTSYNC_API WriteResult WriteFileAtomically(const std::string& directory, const std::string& name,
                                            const Bytes& bytes, bool replace, std::string* error);

// Removes the temporary files that an interrupted write left in the directory.
// REQUIRES: the caller holds the directory's lock, so no write is in progress.
HOTSYNC_API void RemoveTemporaryFiles(const std::string& directory);

// An exclusive lock held through a lock file, released when the object is destroyed (or the
// process ends, however it ends). The lock file itself stays: removing it would let a second
// process lock a new file while a first still holds the old one.
class HOTSYNC_API DirectoryLock {
 public:
  // Locks lockPath, creating the file when needed. Null when it cannot: *busy tells whether
  // another holder has it (also another DirectoryLock of this process), *error says why.
  static std::unique_ptr<DirectoryLock> Acquire(const std::string& lockPath, bool* busy,
                                                std::string* error);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  explicit DirectoryLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;
};

}  // namespace hotsync

#endif  // VORNSYNC_HOTSYNC_FILE_UTIL_H_
