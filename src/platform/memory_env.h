// An Env that keeps files and folders in memory, for tests. It models what a crash of the
// system keeps: data appended to a file survives only once the file was synced, and a name
// created, renamed or removed in a folder only once the folder was synced. SimulateCrash() drops
// everything else, as a machine that stops would. Folders themselves are durable as soon as they
// are made.
//
// Paths are separated by '/'; there are no links. The registry is empty (OpenUserKey gives null).
// For one thread at a time.
#ifndef VORNSYNC_PLATFORM_MEMORY_ENV_H_
#define VORNSYNC_PLATFORM_MEMORY_ENV_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace vornsync::platform {

class MemoryEnv : public Env {
 public:
  MemoryEnv();
  ~MemoryEnv() override;
  MemoryEnv(const MemoryEnv&) = delete;
  MemoryEnv& operator=(const MemoryEnv&) = delete;

  // Drops what was not made durable: unsynced data of every file and every name of a folder
  // changed since the folder was last synced. Locks are released (their process is gone).
  void SimulateCrash();

  PathStatus QueryPath(const std::string& path) override;
  PathStatus QueryEntry(const std::string& path) override { return QueryPath(path); }
  bool EntryExists(const std::string& path) override;
  // Folders are 0700 and files 0600 (permissions are not kept); a file's time is 0.
  Status DescribeEntry(const std::string& path, bool followLinks, EntryDetails* details) override;
  // The path normalized (no links to resolve); NotFound when nothing has it.
  Status CanonicalPath(const std::string& path, std::string* canonical) override;
  bool SamePath(const std::string& a, const std::string& b) override;
  char PathSeparator() const override { return '/'; }
  unsigned long ProcessId() override { return 1; }

  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status ReadWholeFile(const std::string& path, uint64_t maxSize,
                       std::vector<uint8_t>* contents) override;
  Status CreateNewFile(const std::string& path, NewFileKind kind,
                       std::unique_ptr<WritableFile>* file) override;
  Status OpenTruncated(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status Rename(const std::string& from, const std::string& to, RenameMode mode) override;
  Status RemoveFile(const std::string& path) override;
  // Permissions are not kept: Ok for an entry that is there.
  Status SetPermissions(const std::string& path, uint32_t permissions) override;
  // There are no links: ReadLink and CreateLink fail.
  Status ReadLink(const std::string& path, std::string* target) override;
  Status CreateLink(const std::string& target, const std::string& path) override;
  Status CreateFolders(const std::string& path) override;
  Status CreateNewFolder(const std::string& path) override;
  Status RemoveFolderWithFiles(const std::string& path) override;
  Status ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override;
  Status SyncFolder(const std::string& folder) override;
  Status LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) override;
  // ProcessId() while the lock at path is held, else 0 (the lock file's bytes are not written).
  unsigned long LockHolder(const std::string& path) override;
  std::unique_ptr<RegistryKey> OpenUserKey(const std::string& subKey,
                                           std::string* problem) override;

 private:
  struct Node {
    std::string data;    // what a reader sees
    std::string synced;  // what survives a crash
  };
  struct Folder {
    std::map<std::string, std::shared_ptr<Node>> entries;  // what a reader sees
    std::map<std::string, std::shared_ptr<Node>> durable;  // what survives a crash
  };
  class File;
  class Lock;

  Folder* FindFolder(const std::string& path);
  // The folder of path and the name in it; null when the folder is not there.
  Folder* Locate(const std::string& path, std::string* name);
  std::shared_ptr<Node> FindNode(const std::string& path);
  // Creates an empty file; an Exists or NotFound Status when it cannot.
  Status MakeNode(const std::string& path, std::shared_ptr<Node>* node);

  std::map<std::string, Folder> folders_;  // by normalized path; "" is the current folder
  std::map<std::string, unsigned> locks_;  // locked path -> the holder's number
  unsigned nextLock_ = 1;
};

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_MEMORY_ENV_H_
