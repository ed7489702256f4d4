#include "platform/memory_env.h"

#include <algorithm>
#include <cstring>

namespace vornsync::platform {
namespace {

// Collapses repeated separators and drops a trailing one ("/" stays).
std::string Normalize(const std::string& path) {
  std::string result;
  for (char c : path) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result.push_back(c);
  }
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

// The folder of a normalized path and the name in it.
void Split(const std::string& path, std::string* folder, std::string* name) {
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

void SetCause(int* cause, int code) {
  if (cause != nullptr) *cause = code;
}


constexpr char kNoEntry[] = "No such file or directory";

}  // namespace

// One open file: a conduit reader or writer, or a host writer. Reads see the data as it was
// at the opening; writes go to the node at once, durable only when synced (or, for a conduit
// writer, closed).
class MemoryEnv::File : public ReadableFile, public WritableFile, public AppendableFile {
 public:
  explicit File(std::shared_ptr<Node> node) : node_(std::move(node)), snapshot_(node_->data) {}

  bool Read(char* buffer, size_t size, size_t* got, int* cause) override {
    *got = std::min(size, snapshot_.size() - std::min(position_, snapshot_.size()));
    if (*got > 0) std::memcpy(buffer, snapshot_.data() + position_, *got);
    position_ += *got;
    return true;
  }
  bool Seek(uint64_t offset, int* cause) override {
    position_ = static_cast<size_t>(offset);
    return true;
  }

  bool Write(const char* data, size_t size, int* cause) override {
    if (closed_) {
      SetCause(cause, kCauseInvalidFile);
      return false;
    }
    node_->data.append(data, size);
    return true;
  }
  // A conduit file is flushed when it is closed.
  bool Close(int* cause) override {
    if (closed_) {
      SetCause(cause, kCauseInvalidFile);
      return false;
    }
    closed_ = true;
    node_->synced = node_->data;
    return true;
  }

  Status Append(std::string_view data) override {
    if (closed_) return Status::IoError("Bad file descriptor");
    node_->data.append(data.data(), data.size());
    return Status::Ok();
  }
  Status Sync() override {
    if (closed_) return Status::IoError("Bad file descriptor");
    node_->synced = node_->data;
    return Status::Ok();
  }
  Status Close() override {
    if (closed_) return Status::IoError("Bad file descriptor");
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
    if (found != env_->locks_.end() && found->second == id_) env_->locks_.erase(found);
  }

 private:
  MemoryEnv* env_;
  std::string path_;
  unsigned id_;
};

MemoryEnv::MemoryEnv() {
  folders_[""];
  folders_["/"];
}

MemoryEnv::~MemoryEnv() = default;

void MemoryEnv::SimulateCrash() {
  for (auto& [path, folder] : folders_) {
    folder.entries = folder.durable;
    for (auto& [name, node] : folder.entries) node->data = node->synced;
  }
  locks_.clear();
}

MemoryEnv::Folder* MemoryEnv::FindFolder(const std::string& path) {
  auto found = folders_.find(Normalize(path));
  return found == folders_.end() ? nullptr : &found->second;
}

MemoryEnv::Folder* MemoryEnv::Locate(const std::string& path, std::string* name) {
  std::string folder;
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
  if (folder == nullptr || name.empty()) return Status::NotFound(kNoEntry);
  if (folder->entries.count(name) != 0 || folders_.count(Normalize(path)) != 0) {
    return Status::Exists("File exists");
  }
  *node = std::make_shared<Node>();
  folder->entries[name] = *node;
  return Status::Ok();
}

Status MemoryEnv::RenameLocked(const std::string& from, const std::string& to, bool replace) {
  std::string fromName, toName;
  Folder* fromFolder = Locate(from, &fromName);
  Folder* toFolder = Locate(to, &toName);
  if (fromFolder == nullptr || toFolder == nullptr) return Status::NotFound(kNoEntry);
  auto found = fromFolder->entries.find(fromName);
  if (found == fromFolder->entries.end()) return Status::NotFound(kNoEntry);
  if (folders_.count(Normalize(to)) != 0) return Status::IoError("Is a directory");
  if (!replace && toFolder->entries.count(toName) != 0) return Status::Exists("File exists");
  std::shared_ptr<Node> node = found->second;
  fromFolder->entries.erase(found);
  toFolder->entries[toName] = std::move(node);
  return Status::Ok();
}

PathStatus MemoryEnv::QueryPath(const std::string& path) {
  if (path.empty()) return PathStatus::kMissing;
  if (FindFolder(path) != nullptr) return PathStatus::kDirectory;
  return FindNode(path) != nullptr ? PathStatus::kFile : PathStatus::kMissing;
}

bool MemoryEnv::EntryExists(const std::string& path) {
  return QueryPath(path) != PathStatus::kMissing;
}

std::unique_ptr<ReadableFile> MemoryEnv::OpenForReading(const std::string& path, int* cause) {
  std::shared_ptr<Node> node;
  {
    if (FindFolder(path) != nullptr) {
      SetCause(cause, kCauseAccessDenied);
      return nullptr;
    }
    node = FindNode(path);
  }
  if (node == nullptr) {
    SetCause(cause, kCauseFileNotFound);
    return nullptr;
  }
  return std::make_unique<File>(std::move(node));
}

std::unique_ptr<WritableFile> MemoryEnv::CreateExclusive(const std::string& path, int* cause) {
  std::shared_ptr<Node> node;
  {
    Status made = MakeNode(path, &node);
    if (!made.ok()) {
      SetCause(cause, made.IsExists() ? kCauseAccessDenied : kCauseBadPath);
      return nullptr;
    }
  }
  return std::make_unique<File>(std::move(node));
}

bool MemoryEnv::RemoveFile(const std::string& path, int* cause) {
  Status removed = RemoveEntry(path);
  if (!removed.ok()) SetCause(cause, kCauseFileNotFound);
  return removed.ok();
}

bool MemoryEnv::RenameFile(const std::string& from, const std::string& to, int* cause) {
  Status renamed = RenameLocked(from, to, /*replace=*/false);
  if (!renamed.ok()) {
    SetCause(cause, renamed.IsNotFound() ? kCauseFileNotFound : kCauseAccessDenied);
  }
  return renamed.ok();
}

bool MemoryEnv::ReplaceFile(const std::string& from, const std::string& to, int* cause) {
  Status renamed = RenameLocked(from, to, /*replace=*/true);
  if (!renamed.ok()) {
    SetCause(cause, renamed.IsNotFound() ? kCauseFileNotFound : kCauseAccessDenied);
  }
  return renamed.ok();
}

bool MemoryEnv::ListFolder(const std::string& folder, std::vector<std::string>* names,
                           int* cause) {
  names->clear();
  std::vector<FolderEntry> entries;
  if (!ListFolderEntries(folder, &entries).ok()) {
    SetCause(cause, kCauseFileNotFound);
    return false;
  }
  for (FolderEntry& entry : entries) names->push_back(std::move(entry.name));
  return true;
}

bool MemoryEnv::FlushFolder(const std::string& folder, int* cause) {
  Status synced = SyncFolder(folder);
  if (!synced.ok()) SetCause(cause, kCauseFileNotFound);
  return synced.ok();
}

bool MemoryEnv::SamePath(const std::string& a, const std::string& b) {
  return EqualIgnoringAsciiCase(a, b);
}

std::unique_ptr<RegistryKey> MemoryEnv::OpenUserKey(const std::string& subKey,
                                                    std::string* problem) {
  return nullptr;
}

Status MemoryEnv::ReadWholeFile(const std::string& path, uint64_t maxSize,
                                std::vector<uint8_t>* contents) {
  contents->clear();
  if (FindFolder(path) != nullptr) return Status::IoError("cannot read: Is a directory");
  std::shared_ptr<Node> node = FindNode(path);
  if (node == nullptr) return Status::NotFound(std::string("cannot open: ") + kNoEntry);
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
    if (end < target.size() && target[end] != '/') continue;
    const std::string prefix = target.substr(0, end);
    if (folders_.count(prefix) != 0) continue;
    std::string parent, name;
    Split(prefix, &parent, &name);
    Folder* folder = FindFolder(parent);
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

Status MemoryEnv::ListFolderEntries(const std::string& folder,
                                    std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::string path = Normalize(folder);
  Folder* found = FindFolder(path);
  if (found == nullptr) return Status::IoError(std::string("cannot list it: ") + kNoEntry);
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

Status MemoryEnv::CreateNewFile(const std::string& path, std::unique_ptr<AppendableFile>* file) {
  std::shared_ptr<Node> node;
  {
    Status made = MakeNode(path, &node);
    if (!made.ok()) return made;
  }
  *file = std::make_unique<File>(std::move(node));
  return Status::Ok();
}

// The file keeps its node: the emptied content is durable only once synced.
Status MemoryEnv::OpenTruncated(const std::string& path, std::unique_ptr<AppendableFile>* file) {
  if (FindFolder(path) != nullptr) return Status::IoError("Is a directory");
  std::shared_ptr<Node> node = FindNode(path);
  if (node == nullptr) {
    Status made = MakeNode(path, &node);
    if (!made.ok()) return made;
  }
  node->data.clear();
  *file = std::make_unique<File>(std::move(node));
  return Status::Ok();
}

Status MemoryEnv::Rename(const std::string& from, const std::string& to, WriteMode mode) {
  return RenameLocked(from, to, mode == WriteMode::kReplace);
}

Status MemoryEnv::RemoveEntry(const std::string& path) {
  std::string name;
  Folder* folder = Locate(path, &name);
  if (folder == nullptr || folder->entries.erase(name) == 0) return Status::NotFound(kNoEntry);
  return Status::Ok();
}

Status MemoryEnv::SyncFolder(const std::string& folder) {
  Folder* found = FindFolder(folder);
  if (found == nullptr) {
    return Status::IoError(std::string("cannot open the directory to flush it: ") + kNoEntry);
  }
  found->durable = found->entries;
  return Status::Ok();
}

Status MemoryEnv::LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) {
  const std::string key = Normalize(path);
  if (FindNode(key) == nullptr) {
    std::shared_ptr<Node> node;
    Status made = MakeNode(key, &node);
    if (!made.ok()) return Status::IoError("cannot open the lock file " + path + ": " +
                                           made.message());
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
