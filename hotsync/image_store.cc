#include "hotsync/image_store.h"

#include <map>
#include <new>
#include <set>
#include <string_view>
#include <utility>

#include "host/sync_manager.h"
#include "hotsync/image_file_name.h"
#include "hotsync/pdb_file.h"
#include "hotsync/record_identity.h"

namespace hotsync {
namespace {

using vornsync::Status;
using vornsync::platform::Env;
using vornsync::platform::FileLock;
using vornsync::platform::FolderEntry;
using vornsync::platform::WriteMode;

constexpr char kLockFileName[] = ".hotsync.lock";
// Offsets in a database file are 32 bits wide, so no valid file is larger.
constexpr uint64_t kMaxDatabaseFileSize = 0xFFFFFFFFu;
// How many numbered variants of a file name Add tries before it gives up.
constexpr int kMaxNameVariants = 1000;

class DirectoryImageStore : public ImageStore {
 public:
  DirectoryImageStore(Env* env, std::string directory, std::unique_ptr<FileLock> lock)
      : env_(env), directory_(std::move(directory)), lock_(std::move(lock)) {}

  // Reads every database file of the directory. False with *error when the directory cannot be
  // listed or a database file cannot be read (its databases would be missing from the
  // synchronization, and made again empty); a malformed file is only a problem.
  bool Load(std::string* error) {
    std::vector<FolderEntry> entries;
    if (Status listed = env_->ListFolderEntries(directory_, &entries); !listed.ok()) {
      *error = "cannot read handheld image " + directory_ + ": " + listed.message();
      return false;
    }
    for (const FolderEntry& entry : entries) {
      if (!IsDatabaseFileName(entry.name)) continue;
      if (!entry.regularFile) {
        problems_.push_back(entry.name + ": not a regular file");
        continue;
      }
      if (!LoadFile(entry.name, error)) return false;
    }
    return true;
  }

  std::vector<Database*> List() override {
    std::vector<Database*> out;
    out.reserve(databases_.size());
    for (auto& [name, held] : databases_) out.push_back(held.database.get());
    return out;
  }

  Database* Find(const std::string& name) override {
    auto found = databases_.find(name);
    return found == databases_.end() ? nullptr : found->second.database.get();
  }

  int32_t Add(Database database) override {
    try {
      return AddDatabase(std::move(database));
    } catch (const std::bad_alloc&) {
      return kSmErrStorage;
    }
  }

  int32_t Commit(const std::string& name) override {
    try {
      return CommitDatabase(name);
    } catch (const std::bad_alloc&) {
      return kSmErrStorage;
    }
  }

  const std::vector<std::string>& problems() const override { return problems_; }
  const std::vector<std::string>& notices() const override { return notices_; }
  const std::vector<WriteFailure>& writeFailures() const override { return writeFailures_; }

  std::string FileOf(const std::string& name) const override {
    auto found = databases_.find(name);
    return found == databases_.end() ? "" : env_->JoinPath(directory_, found->second.fileName);
  }

 private:
  struct Held {
    std::string fileName;
    std::unique_ptr<Database> database;  // what the Sync Manager works on
    Database committed;                  // what the file holds
  };

  // Writes the new database's file under a name that no file has yet.
  int32_t AddDatabase(Database database) {
    if (databases_.count(database.name) != 0 || reserved_.count(database.name) != 0) {
      return kSmErrAlreadyExists;
    }
    if (!DatabaseFault(database).empty()) return kSmErrBadArgument;
    const Bytes bytes = SerializeDatabase(database);
    const std::string base = DatabaseFileBaseName(database.name);
    const char* extension = database.isResourceDatabase() ? ".prc" : ".pdb";
    for (int variant = 1; variant <= kMaxNameVariants; ++variant) {
      std::string fileName = base + (variant == 1 ? "" : "-" + std::to_string(variant)) + extension;
      Status written = env_->WriteFileAtomically(directory_, fileName, AsText(bytes),
                                                 WriteMode::kNeverReplace);
      if (written.IsExists()) continue;
      if (!written.ok()) {
        NoteWriteFailure(fileName, written.message());
        return kSmErrStorage;
      }
      std::string name = database.name;
      Held held;
      held.fileName = std::move(fileName);
      held.committed = database;
      held.database = std::make_unique<Database>(std::move(database));
      databases_.emplace(std::move(name), std::move(held));
      return kSmSuccess;
    }
    NoteWriteFailure(base + extension, "no free file name for a new database");
    return kSmErrStorage;
  }

  int32_t CommitDatabase(const std::string& name) {
    auto found = databases_.find(name);
    if (found == databases_.end()) return kSmErrNotFound;
    Held& held = found->second;
    // An unchanged database keeps its file as it is, byte for byte (also a file that another
    // tool wrote in a layout of its own).
    if (*held.database == held.committed) return kSmSuccess;
    std::string fault = DatabaseFault(*held.database);
    if (!fault.empty()) {
      const Database& db = *held.database;
      size_t count = db.isResourceDatabase() ? db.resources.size() : db.records.size();
      return count > kPdbMaxEntries ? kSmErrDatabaseFull : kSmErrBadArgument;
    }
    const Bytes bytes = SerializeDatabase(*held.database);
    Status written =
        env_->WriteFileAtomically(directory_, held.fileName, AsText(bytes), WriteMode::kReplace);
    if (!written.ok()) {
      NoteWriteFailure(held.fileName, written.message());
      return kSmErrStorage;
    }
    held.committed = *held.database;
    return kSmSuccess;
  }

  bool LoadFile(const std::string& fileName, std::string* error) {
    Bytes bytes;
    const std::string path = env_->JoinPath(directory_, fileName);
    if (Status read = env_->ReadWholeFile(path, kMaxDatabaseFileSize, &bytes); !read.ok()) {
      if (!read.IsTooLarge()) {
        *error = "cannot read the handheld image file " + path + ": " + read.message();
        return false;
      }
      problems_.push_back(fileName + ": " + read.message());
      return true;
    }
    Database database;
    std::string fault;
    if (!ParseDatabaseFile(bytes, &database, &fault)) {
      std::string name = HeaderName(bytes);
      if (!name.empty()) {
        // The file still holds that database for the user's other tools: a second database of
        // the name would leave the image with two.
        reserved_.insert(name);
        fault += "; no database \"" + name + "\" is made in its place";
      }
      problems_.push_back(fileName + ": " + fault);
      return true;
    }
    auto found = databases_.find(database.name);
    if (found != databases_.end()) {
      problems_.push_back(fileName + ": the database \"" + database.name + "\" is in " +
                          found->second.fileName + " already");
      return true;
    }
    if (size_t renumbered = GiveRecordsOneIdentity(&database)) {
      notices_.push_back(fileName + ": " + std::to_string(renumbered) +
                         (renumbered == 1 ? " record" : " records") +
                         " had a unique id of 0 or one already in use; given new ids");
    }
    std::string name = database.name;
    Held held;
    held.fileName = fileName;
    held.committed = database;
    held.database = std::make_unique<Database>(std::move(database));
    databases_.emplace(std::move(name), std::move(held));
    return true;
  }

  // The database name that a file's header begins with, or "" when it holds none.
  static std::string HeaderName(const Bytes& bytes) {
    constexpr size_t kNameField = 32;
    size_t length = 0;
    while (length < kNameField && length < bytes.size() && bytes[length] != 0) ++length;
    if (length == kNameField || length == bytes.size()) return "";
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  }

  void NoteWriteFailure(const std::string& fileName, const std::string& why) {
    writeFailures_.push_back({env_->JoinPath(directory_, fileName), why});
  }

  static std::string_view AsText(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  Env* env_;
  std::string directory_;
  std::unique_ptr<FileLock> lock_;
  std::map<std::string, Held> databases_;  // std::string orders byte by byte, as unsigned bytes
  std::vector<std::string> problems_;
  std::vector<std::string> notices_;
  std::vector<WriteFailure> writeFailures_;
  std::set<std::string> reserved_;  // names of databases in files that could not be parsed
};

}  // namespace

ImageStore::~ImageStore() = default;

std::unique_ptr<ImageStore> ImageStore::Open(const std::string& directory, std::string* error,
                                             Env* env) {
  if (env == nullptr) env = Env::Default();
  try {
    if (Status made = env->CreateFolders(directory); !made.ok()) {
      *error = "cannot open handheld image " + directory + ": " +
               (made.IsExists() ? "" : "cannot create it: ") + made.message();
      return nullptr;
    }
    std::unique_ptr<FileLock> lock;
    if (Status locked = env->LockExclusively(env->JoinPath(directory, kLockFileName), &lock);
        !locked.ok()) {
      *error = locked.IsBusy()
                   ? "handheld image " + directory + " is in use by another synchronization"
                   : "cannot open handheld image " + directory + ": " + locked.message();
      return nullptr;
    }
    env->RemoveTemporaryFiles(directory);
    auto store = std::make_unique<DirectoryImageStore>(env, directory, std::move(lock));
    if (!store->Load(error)) return nullptr;
    return store;
  } catch (const std::bad_alloc&) {
    *error = "cannot open handheld image " + directory + ": out of memory";
    return nullptr;
  }
}

}  // namespace hotsync
