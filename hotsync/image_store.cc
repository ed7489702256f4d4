#include "hotsync/image_store.h"

#include <cstring>
#include <map>
#include <new>
#include <optional>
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

// A 64-bit digest of everything a database's file holds, field by field with each length, so
// that a commit can tell whether the database changed since its file was read or written
// without keeping a second copy. Mixes eight bytes at a time.
class Digest {
 public:
  void Add(uint64_t value) {
    state_ = (state_ ^ value) * 0x9E3779B97F4A7C15u;
    state_ ^= state_ >> 29;
  }
  void Add(const Bytes& bytes) {
    Add(bytes.size());
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + at, 8);
      Add(word);
    }
    uint64_t tail = 0;
    for (size_t shift = 0; at < bytes.size(); ++at, shift += 8) {
      tail |= uint64_t{bytes[at]} << shift;
    }
    Add(tail);
  }
  void Add(const std::optional<Bytes>& block) {
    Add(block.has_value() ? 1 : 0);
    if (block.has_value()) Add(*block);
  }
  uint64_t value() const { return state_; }

 private:
  uint64_t state_ = 0x243F6A8885A308D3u;
};

uint64_t DatabaseDigest(const Database& db) {
  Digest digest;
  digest.Add(Bytes(db.name.begin(), db.name.end()));
  for (uint64_t field : {uint64_t{db.attributes}, uint64_t{db.version}, uint64_t{db.creationDate},
                         uint64_t{db.modificationDate}, uint64_t{db.backupDate},
                         uint64_t{db.modificationNumber}, uint64_t{db.type}, uint64_t{db.creator},
                         uint64_t{db.uniqueIdSeed}}) {
    digest.Add(field);
  }
  digest.Add(db.appInfo);
  digest.Add(db.sortInfo);
  digest.Add(db.records.size());
  for (const Record& record : db.records) {
    digest.Add(uint64_t{record.uniqueId} << 16 | uint64_t{record.attributes} << 8 |
               record.category);
    digest.Add(record.data);
  }
  digest.Add(db.resources.size());
  for (const Resource& resource : db.resources) {
    digest.Add(uint64_t{resource.type} << 16 | resource.id);
    digest.Add(resource.data);
  }
  return digest.value();
}

class DirectoryImageStore : public ImageStore {
 public:
  // A store without a lock is one opened for reading alone: it never writes.
  DirectoryImageStore(Env* env, std::string directory, std::unique_ptr<FileLock> lock,
                      bool readOnly)
      : env_(env), directory_(std::move(directory)), lock_(std::move(lock)), readOnly_(readOnly) {}

  // Reads every database file of the directory. Fails when the directory cannot be listed or a
  // database file cannot be read (its databases would be missing from the synchronization, and
  // made again empty); a malformed file is only a problem.
  Status Load() {
    std::vector<FolderEntry> entries;
    if (Status listed = env_->ListFolderEntries(directory_, &entries); !listed.ok()) {
      return listed.WithContext("cannot read handheld image " + directory_ + ": ");
    }
    const size_t temporaryPrefixLength = std::strlen(vornsync::platform::kTemporaryFilePrefix);
    for (const FolderEntry& entry : entries) {
      // A temporary file is a running synchronization's file still being written.
      if (entry.name.compare(0, temporaryPrefixLength, vornsync::platform::kTemporaryFilePrefix) ==
          0) {
        continue;
      }
      if (!IsDatabaseFileName(entry.name)) continue;
      if (!entry.regularFile) {
        problems_.push_back(entry.name + ": not a regular file");
        continue;
      }
      if (Status loaded = LoadFile(entry.name); !loaded.ok()) return loaded;
    }
    return Status::Ok();
  }

  // Reads every database's records, resources and blocks that were not read yet.
  std::vector<Database*> List() override {
    std::vector<Database*> out;
    out.reserve(databases_.size());
    for (auto& [name, held] : databases_) {
      Database* database = Loaded(&held);
      // Out of memory: the header fields alone (and the database's file left as it is).
      out.push_back(database != nullptr ? database : held.database.get());
    }
    return out;
  }

  std::vector<Listing> Catalog() override {
    std::vector<Listing> out;
    out.reserve(databases_.size());
    for (auto& [name, held] : databases_) {
      const Database& db = *held.database;
      size_t entries = !held.loaded               ? held.entryCount
                       : db.isResourceDatabase() ? db.resources.size()
                                                 : db.records.size();
      out.push_back({held.database.get(), entries});
    }
    return out;
  }

  Database* Find(const std::string& name) override {
    auto found = databases_.find(name);
    return found == databases_.end() ? nullptr : Loaded(&found->second);
  }

  int32_t Add(Database database) override {
    if (readOnly_) return kSmErrReadOnly;
    try {
      return AddDatabase(std::move(database), /*writeNow=*/true);
    } catch (const std::bad_alloc&) {
      return kSmErrStorage;
    }
  }

  int32_t Create(Database database) override {
    if (readOnly_) return kSmErrReadOnly;
    try {
      return AddDatabase(std::move(database), /*writeNow=*/false);
    } catch (const std::bad_alloc&) {
      return kSmErrStorage;
    }
  }

  int32_t Commit(const std::string& name) override {
    if (readOnly_) return kSmErrReadOnly;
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
    if (found == databases_.end() || found->second.fileName.empty()) return "";
    return env_->JoinPath(directory_, found->second.fileName);
  }

 private:
  struct Held {
    std::string fileName;                // "" until a created database's first commit
    std::unique_ptr<Database> database;  // what the Sync Manager works on
    uint64_t committedDigest = 0;        // DatabaseDigest of what the file holds, once loaded
    // A database read from a file is first its header fields alone: the file's bytes are kept
    // and made into records, resources and blocks when the database is first found or listed.
    bool loaded = true;
    Bytes fileBytes;
    size_t entryCount = 0;  // records or resources the file lists
  };

  // The whole database of held, its file's bytes read into it on the first call; nullptr when
  // there is no memory for them.
  Database* Loaded(Held* held) {
    if (held->loaded) return held->database.get();
    try {
      Database database;
      // The file passed the same checks when the image was opened.
      if (!ParseDatabaseFile(held->fileBytes, &database).ok()) return nullptr;
      GiveRecordsOneIdentity(&database);  // noticed when the image was opened
      held->committedDigest = DatabaseDigest(database);
      *held->database = std::move(database);
      held->loaded = true;
      Bytes().swap(held->fileBytes);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return held->database.get();
  }

  // With writeNow, writes the new database's file under a name that no file has yet; without,
  // the file is made at the database's first commit.
  int32_t AddDatabase(Database database, bool writeNow) {
    if (databases_.count(database.name) != 0 || reserved_.count(database.name) != 0) {
      return kSmErrAlreadyExists;
    }
    if (!DatabaseFault(database).empty()) return kSmErrBadArgument;
    std::string name = database.name;
    Held held;
    held.database = std::make_unique<Database>(std::move(database));
    if (writeNow) {
      if (int32_t written = WriteNewFile(&held); written != kSmSuccess) return written;
    }
    databases_.emplace(std::move(name), std::move(held));
    return kSmSuccess;
  }

  // Writes the file of a database that has none yet, under a name that no file has, never
  // replacing one.
  int32_t WriteNewFile(Held* held) {
    const Database& database = *held->database;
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
      held->fileName = std::move(fileName);
      held->committedDigest = DatabaseDigest(database);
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
    // tool wrote in a layout of its own); one never found nor listed is unchanged.
    if (!held.loaded) return kSmSuccess;
    const uint64_t digest = DatabaseDigest(*held.database);
    if (!held.fileName.empty() && digest == held.committedDigest) return kSmSuccess;
    std::string fault = DatabaseFault(*held.database);
    if (!fault.empty()) {
      const Database& db = *held.database;
      size_t count = db.isResourceDatabase() ? db.resources.size() : db.records.size();
      return count > kPdbMaxEntries ? kSmErrDatabaseFull : kSmErrBadArgument;
    }
    if (held.fileName.empty()) return WriteNewFile(&held);
    const Bytes bytes = SerializeDatabase(*held.database);
    Status written =
        env_->WriteFileAtomically(directory_, held.fileName, AsText(bytes), WriteMode::kReplace);
    if (!written.ok()) {
      NoteWriteFailure(held.fileName, written.message());
      return kSmErrStorage;
    }
    held.committedDigest = digest;
    return kSmSuccess;
  }

  Status LoadFile(const std::string& fileName) {
    Bytes bytes;
    const std::string path = env_->JoinPath(directory_, fileName);
    if (Status read = env_->ReadWholeFile(path, kMaxDatabaseFileSize, &bytes); !read.ok()) {
      // A reader's file removed by the synchronization since the listing: its database is gone.
      if (readOnly_ && read.IsNotFound()) return Status::Ok();
      if (!read.IsTooLarge()) {
        return read.WithContext("cannot read the handheld image file " + path + ": ");
      }
      problems_.push_back(fileName + ": " + read.message());
      return Status::Ok();
    }
    DatabaseFileSummary summary;
    if (Status parsed = SummarizeDatabaseFile(bytes, &summary); !parsed.ok()) {
      std::string fault = parsed.message();
      std::string name = HeaderName(bytes);
      if (!name.empty()) {
        // The file still holds that database for the user's other tools: a second database of
        // the name would leave the image with two.
        reserved_.insert(name);
        fault += "; no database \"" + name + "\" is made in its place";
      }
      problems_.push_back(fileName + ": " + fault);
      return Status::Ok();
    }
    const std::string& name = summary.header.name;
    auto found = databases_.find(name);
    if (found != databases_.end()) {
      problems_.push_back(fileName + ": the database \"" + name + "\" is in " +
                          found->second.fileName + " already");
      return Status::Ok();
    }
    // The ids are mended when the records are made; the notice comes now, with the problems.
    if (size_t renumbered = RecordsWithoutOwnIdentity(summary.recordIds)) {
      notices_.push_back(fileName + ": " + std::to_string(renumbered) +
                         (renumbered == 1 ? " record" : " records") +
                         " had a unique id of 0 or one already in use; given new ids");
    }
    Held held;
    held.fileName = fileName;
    held.loaded = false;
    held.fileBytes = std::move(bytes);
    held.entryCount = summary.entryCount;
    held.database = std::make_unique<Database>(std::move(summary.header));
    const std::string key = held.database->name;
    databases_.emplace(key, std::move(held));
    return Status::Ok();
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
  const bool readOnly_;
  std::map<std::string, Held> databases_;  // std::string orders byte by byte, as unsigned bytes
  std::vector<std::string> problems_;
  std::vector<std::string> notices_;
  std::vector<WriteFailure> writeFailures_;
  std::set<std::string> reserved_;  // names of databases in files that could not be parsed
};

}  // namespace

ImageStore::~ImageStore() = default;

Status ImageStore::Open(const std::string& directory, std::unique_ptr<ImageStore>* store,
                       Env* env) {
  if (env == nullptr) env = Env::Default();
  try {
    if (Status made = env->CreateFolders(directory); !made.ok()) {
      return made.WithContext("cannot open handheld image " + directory + ": " +
                              (made.IsExists() ? "" : "cannot create it: "));
    }
    std::unique_ptr<FileLock> lock;
    if (Status locked = env->LockExclusively(env->JoinPath(directory, kLockFileName), &lock);
        !locked.ok()) {
      return locked.IsBusy()
                 ? Status::Busy("handheld image " + directory +
                                " is in use by another synchronization")
                 : locked.WithContext("cannot open handheld image " + directory + ": ");
    }
    env->RemoveTemporaryFiles(directory);
    auto opened =
        std::make_unique<DirectoryImageStore>(env, directory, std::move(lock), /*readOnly=*/false);
    if (Status loaded = opened->Load(); !loaded.ok()) return loaded;
    *store = std::move(opened);
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Status::IoError("cannot open handheld image " + directory + ": out of memory");
  }
}

Status ImageStore::OpenForReading(const std::string& directory,
                                  std::unique_ptr<ImageStore>* store, Env* env) {
  if (env == nullptr) env = Env::Default();
  try {
    auto opened = std::make_unique<DirectoryImageStore>(env, directory, nullptr, /*readOnly=*/true);
    if (Status loaded = opened->Load(); !loaded.ok()) return loaded;
    *store = std::move(opened);
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Status::IoError("cannot open handheld image " + directory + ": out of memory");
  }
}

}  // namespace hotsync
