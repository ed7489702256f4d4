#include "platform/memory_env.h"

#include <algorithm>
#include <cstring>

namespace vornsync::platform {
namespace {

// Collapses repeated separators and drops a trailing one ("/" stays).
std::string Normalize(const std::string& path) {
  std::string result;
  for (char c : path) {
    // "a//b/" becomes "a/b" and "//" becomes "/". "." and ".." are kept as ordinary names, so
    // "a/../b" is not the same key as "b".
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result.push_back(c);
  }
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

// The folder of a normalized path and the name in it.
void Split(const std::string& path, std::string* folder, std::string* name) {
  // "a/b" splits into "a" and "b", "/b" into "/" and "b", and a bare "b" into "" and "b", where ""
  // is the current folder. "/" gives an empty name, which MakeNode refuses.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = "";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

std::string ParentOf(const std::string& path) {
  std::string folder, name;
  Split(path, &folder, &name);
  return folder;
}

constexpr char kNoEntry[] = "No such file or directory";

// The causes the POSIX layer gives: a file that is not there, a name in use, a folder's name.
Status NoEntry() { return Status::NotFound(kNoEntry).WithCause(kCauseFileNotFound); }
Status NameInUse() { return Status::Exists("File exists").WithCause(kCauseAccessDenied); }
Status IsAFolder() { return Status::IoError("Is a directory").WithCause(kCauseAccessDenied); }
Status Closed() { return Status::IoError("Bad file descriptor").WithCause(kCauseInvalidFile); }

}  // namespace

// One open file, for reading or for writing. Reads see the data as it was at the opening;
// writes go to the node at once, durable only when synced.
class MemoryEnv::File : public ReadableFile, public WritableFile {
 public:
  // The snapshot is copied from node_, which works because node_ is declared, and so initialized,
  // before snapshot_.
  explicit File(std::shared_ptr<Node> node) : node_(std::move(node)), snapshot_(node_->data) {}

  Status Read(char* buffer, size_t size, size_t* got) override {
    *got = std::min(size, snapshot_.size() - std::min(position_, snapshot_.size()));
    if (*got > 0) std::memcpy(buffer, snapshot_.data() + position_, *got);
    position_ += *got;
    return Status::Ok();
  }
  Status Seek(uint64_t offset) override {
    position_ = static_cast<size_t>(offset);
    return Status::Ok();
  }

  Status Append(std::string_view data) override {
    if (closed_) return Closed();
    node_->data.append(data.data(), data.size());
    return Status::Ok();
  }
  Status Sync() override {
    if (closed_) return Closed();
    node_->synced = node_->data;
    return Status::Ok();
  }
  Status Close() override {
    if (closed_) return Closed();
    closed_ = true;
    return Status::Ok();
  }

 private:
  std::shared_ptr<Node> node_;
  std::string snapshot_;
  size_t position_ = 0;
  bool closed_ = false;
};

class MemoryEnv::Lock : public FileLock {
 public:
  Lock(MemoryEnv* env, std::string path, unsigned id)
      : env_(env), path_(std::move(path)), id_(id) {}
  ~Lock() override {
    auto found = env_->locks_.find(path_);
    // The number tells this lock from a later one on the same path. If lock 1 is held through
    // SimulateCrash and the path is then locked again as 2, destroying lock 1 finds 2 and leaves
    // the new holder in place.
    if (found != env_->locks_.end() && found->second == id_) env_->locks_.erase(found);
  }

 private:
  // Not owned: the environment must outlive its locks, whose destructors reach into its map.
  MemoryEnv* env_;
  std::string path_;
  unsigned id_;
};

MemoryEnv::MemoryEnv() {
  // Both starting folders must be there from the beginning, or a file such as "x" or "/x" would
  // have no folder to go into.
  folders_[""];
  folders_["/"];
}

MemoryEnv::~MemoryEnv() = default;

void MemoryEnv::SimulateCrash() {
  for (auto& [path, folder] : folders_) {
    // Brings back names removed or renamed away without a sync, whose nodes durable has kept
    // alive. After a move between folders where just the target was synced, both names return and
    // share one node.
    folder.entries = folder.durable;
    // Runs after the entries are restored so that it reaches the returned names too.
    for (auto& [name, node] : folder.entries) node->data = node->synced;
  }
  locks_.clear();
}

MemoryEnv::Folder* MemoryEnv::FindFolder(const std::string& path) {
  auto found = folders_.find(Normalize(path));
  // The pointer stays valid while folders are added, since std::map does not move its elements and
  // folders_ has none erased.
  return found == folders_.end() ? nullptr : &found->second;
}

MemoryEnv::Folder* MemoryEnv::Locate(const std::string& path, std::string* name) {
  std::string folder;
  // Finds the folder alone; whether the name exists in it is left to the caller.
  Split(Normalize(path), &folder, name);
  return FindFolder(folder);
}

std::shared_ptr<MemoryEnv::Node> MemoryEnv::FindNode(const std::string& path) {
  std::string name;
  Folder* folder = Locate(path, &name);
  if (folder == nullptr) return nullptr;
  auto found = folder->entries.find(name);
  return found == folder->entries.end() ? nullptr : found->second;
}

Status MemoryEnv::MakeNode(const std::string& path, std::shared_ptr<Node>* node) {
  std::string name;
  Folder* folder = Locate(path, &name);
  if (folder == nullptr || name.empty()) return Status::NotFound(kNoEntry).WithCause(kCauseBadPath);
  if (folder->entries.count(name) != 0 || folders_.count(Normalize(path)) != 0) return NameInUse();
  *node = std::make_shared<Node>();
  folder->entries[name] = *node;
  return Status::Ok();
}

PathStatus MemoryEnv::QueryPath(const std::string& path) {
  // Without this an empty path would match the current folder's key "" and count as a directory.
  if (path.empty()) return PathStatus::kMissing;
  if (FindFolder(path) != nullptr) return PathStatus::kDirectory;
  return FindNode(path) != nullptr ? PathStatus::kFile : PathStatus::kMissing;
}

bool MemoryEnv::EntryExists(const std::string& path) {
  return QueryPath(path) != PathStatus::kMissing;
}

Status MemoryEnv::DescribeEntry(const std::string& path, bool, EntryDetails* details) {
  *details = EntryDetails{};
  if (path.empty()) return Status::Ok();
  if (FindFolder(path) != nullptr) {
    details->kind = EntryDetails::Kind::kFolder;
    details->permissions = 0700;
  } else if (std::shared_ptr<Node> node = FindNode(path)) {
    details->kind = EntryDetails::Kind::kFile;
    details->size = node->data.size();
    details->permissions = 0600;
  }
  return Status::Ok();
}

Status MemoryEnv::CanonicalPath(const std::string& path, std::string* canonical) {
  if (!EntryExists(path)) return NoEntry();
  *canonical = Normalize(path);
  return Status::Ok();
}

Status MemoryEnv::SetPermissions(const std::string& path, uint32_t) {
  return EntryExists(path) ? Status::Ok() : NoEntry();
}

Status MemoryEnv::ReadLink(const std::string&, std::string*) {
  return Status::IoError("there are no symbolic links in memory").WithCause(kCauseBadPath);
}

Status MemoryEnv::CreateLink(const std::string&, const std::string&) {
  return Status::IoError("there are no symbolic links in memory").WithCause(kCauseAccessDenied);
}

Status MemoryEnv::OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  if (FindFolder(path) != nullptr) return IsAFolder();
  std::shared_ptr<Node> node = FindNode(path);
  if (node == nullptr) return NoEntry();
  *file = std::make_unique<File>(std::move(node));
  return Status::Ok();
}

bool MemoryEnv::SamePath(const std::string& a, const std::string& b) {
  return EqualIgnoringAsciiCase(a, b);
}

std::unique_ptr<RegistryKey> MemoryEnv::OpenUserKey(const std::string& /*subKey*/,
                                                    std::string* /*problem*/) {
  return nullptr;
}

Status MemoryEnv::ReadWholeFile(const std::string& path, uint64_t maxSize,
                                std::vector<uint8_t>* contents) {
  contents->clear();
  if (FindFolder(path) != nullptr) return Status::IoError("cannot read: Is a directory");
  std::shared_ptr<Node> node = FindNode(path);
  if (node == nullptr) return Status::NotFound(std::string("cannot open: ") + kNoEntry);
  // A file of exactly maxSize bytes is still read.
  if (node->data.size() > maxSize) {
    return Status::TooLarge("larger than " + std::to_string(maxSize) + " bytes");
  }
  contents->assign(node->data.begin(), node->data.end());
  return Status::Ok();
}

Status MemoryEnv::CreateFolders(const std::string& path) {
  const std::string target = Normalize(path);
  // Each prefix that ends before a separator, then the whole path.
  for (size_t end = 1; end <= target.size(); ++end) {
    // "/a/b" is cut into "/a" and "/a/b". Going from short to long means each parent is there
    // before its child. An empty path skips the loop and succeeds.
    if (end < target.size() && target[end] != '/') continue;
    const std::string prefix = target.substr(0, end);
    if (folders_.count(prefix) != 0) continue;
    std::string parent, name;
    Split(prefix, &parent, &name);
    Folder* folder = FindFolder(parent);
    // A file in the way stops the walk; folders made for shorter prefixes remain.
    if (folder != nullptr && folder->entries.count(name) != 0) {
      return Status::Exists("it exists and is not a directory");
    }
    folders_[prefix];
  }
  return Status::Ok();
}

Status MemoryEnv::CreateNewFolder(const std::string& path) {
  const std::string target = Normalize(path);
  std::string parent, name;
  Split(target, &parent, &name);
  Folder* folder = FindFolder(parent);
  if (folder == nullptr || name.empty()) return Status::IoError(kNoEntry);
  if (folders_.count(target) != 0 || folder->entries.count(name) != 0) {
    return Status::Exists("File exists");
  }
  folders_[target];
  return Status::Ok();
}

Status MemoryEnv::RemoveFolderWithFiles(const std::string& path) {
  const std::string target = Normalize(path);
  const std::string failed = "cannot remove " + path + ": ";
  auto found = folders_.find(target);
  if (found == folders_.end()) {
    if (FindNode(target) != nullptr) return Status::IoError(failed + "Not a directory");
    return Status::NotFound(failed + kNoEntry);
  }
  for (const auto& [other, unused] : folders_) {
    if (other != target && ParentOf(other) == target) {
      return Status::IoError("cannot remove " + other + ": Is a directory");
    }
  }
  found->second.entries.clear();
  found->second.durable.clear();
  folders_.erase(found);
  return Status::Ok();
}

Status MemoryEnv::ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::string path = Normalize(folder);
  Folder* found = FindFolder(path);
  if (found == nullptr) {
    return Status::IoError(std::string("cannot list it: ") + kNoEntry)
        .WithCause(kCauseFileNotFound);
  }
  for (const auto& [name, node] : found->entries) entries->push_back({name, true});
  for (const auto& [other, unused] : folders_) {
    if (other != path && !other.empty() && other != "/" && ParentOf(other) == path) {
      std::string parent, name;
      Split(other, &parent, &name);
      entries->push_back({name, false});
    }
  }
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return Status::Ok();
}

Status MemoryEnv::CreateNewFile(const std::string& path, NewFileKind /*kind*/,
                                std::unique_ptr<WritableFile>* file) {
  std::shared_ptr<Node> node;
  {
    Status made = MakeNode(path, &node);
    if (!made.ok()) return made;
  }
  *file = std::make_unique<File>(std::move(node));
  return Status::Ok();
}

// The file keeps its node: the emptied content is durable only once synced.
Status MemoryEnv::OpenTruncated(const std::string& path, std::unique_ptr<WritableFile>* file) {
  if (FindFolder(path) != nullptr) return IsAFolder();
  std::shared_ptr<Node> node = FindNode(path);
  if (node == nullptr) {
    Status made = MakeNode(path, &node);
    if (!made.ok()) return made;
  }
  node->data.clear();
  *file = std::make_unique<File>(std::move(node));
  return Status::Ok();
}

// There are no permissions to keep.
Status MemoryEnv::Rename(const std::string& from, const std::string& to, RenameMode mode) {
  std::string fromName, toName;
  Folder* fromFolder = Locate(from, &fromName);
  Folder* toFolder = Locate(to, &toName);
  if (fromFolder == nullptr || toFolder == nullptr) return NoEntry();
  auto found = fromFolder->entries.find(fromName);
  if (found == fromFolder->entries.end()) return NoEntry();
  if (folders_.count(Normalize(to)) != 0) return IsAFolder();
  if (mode == RenameMode::kNeverReplace && toFolder->entries.count(toName) != 0) {
    return NameInUse();
  }
  std::shared_ptr<Node> node = found->second;
  fromFolder->entries.erase(found);
  toFolder->entries[toName] = std::move(node);
  return Status::Ok();
}

Status MemoryEnv::RemoveFile(const std::string& path) {
  std::string name;
  Folder* folder = Locate(path, &name);
  if (folder == nullptr || folder->entries.erase(name) == 0) return NoEntry();
  return Status::Ok();
}

Status MemoryEnv::SyncFolder(const std::string& folder) {
  Folder* found = FindFolder(folder);
  if (found == nullptr) {
    return Status::IoError(std::string("cannot open the directory to flush it: ") + kNoEntry)
        .WithCause(kCauseFileNotFound);
  }
  found->durable = found->entries;
  return Status::Ok();
}

Status MemoryEnv::LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) {
  const std::string key = Normalize(path);
  if (FindNode(key) == nullptr) {
    std::shared_ptr<Node> node;
    Status made = MakeNode(key, &node);
    if (!made.ok())
      return Status::IoError("cannot open the lock file " + path + ": " + made.message());
  }
  if (locks_.count(key) != 0) {
    return Status::Busy("cannot lock " + path + ": Resource temporarily unavailable");
  }
  const unsigned id = nextLock_++;
  locks_[key] = id;
  *lock = std::make_unique<Lock>(this, key, id);
  return Status::Ok();
}

unsigned long MemoryEnv::LockHolder(const std::string& path) {
  return locks_.count(Normalize(path)) != 0 ? ProcessId() : 0;
}

}  // namespace vornsync::platform
