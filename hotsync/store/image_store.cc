#include "hotsync/store/image_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "host/sync_manager.h"
#include "hotsync/database/database_file_head.h"
#include "hotsync/database/pdb_file.h"
#include "hotsync/database/record_identity.h"
#include "hotsync/store/database_digest.h"
#include "hotsync/store/database_file_rest.h"
#include "hotsync/store/image_file_name.h"

namespace hotsync::store {
namespace {

using vornsync::Status;
using vornsync::platform::Env;
using vornsync::platform::FileLock;
using vornsync::platform::FolderEntry;
using vornsync::platform::ReadableFile;
using vornsync::platform::WriteMode;

constexpr char kLockFileName[] = ".hotsync.lock";
// How many numbered variants of a file name Add tries before it gives up.
constexpr int kMaxNameVariants = 1000;
// How many database files the image keeps open to read their rest later; the files after them
// are read whole when the image is opened.
constexpr size_t kMostHeldFiles = 64;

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
    if (Status listed = env_->ListFolder(directory_, &entries); !listed.ok()) {
      return listed.WithContext("cannot read handheld image " + directory_ + ": ");
    }
    for (const FolderEntry& entry : entries) {
      // A temporary file is a running synchronization's file still being written.
      if (vornsync::platform::IsTemporaryFileName(entry.name)) continue;
      if (!IsDatabaseFileName(entry.name)) continue;
      if (!entry.regularFile) {
        problems_.push_back(entry.name + ": not a regular file");
        continue;
      }
      if (Status loaded = LoadFile(entry.name); !loaded.ok()) return loaded;
    }
    database::Bytes().swap(firstRead_);
    return Status::Ok();
  }

  // Reads every database's records, resources and blocks that were not read yet.
  std::vector<database::Database*> List() override {
    std::vector<database::Database*> out;
    out.reserve(databases_.size());
    for (auto& [name, held] : databases_) {
      database::Database* database = Loaded(&held);
      // Out of memory: the header fields alone (and the database's file left as it is).
      out.push_back(database != nullptr ? database : held.database.get());
    }
    return out;
  }

  std::vector<Listing> Catalog() override {
    std::vector<Listing> out;
    out.reserve(databases_.size());
    for (auto& [name, held] : databases_) {
      const database::Database& db = *held.database;
      size_t entries = !held.loaded              ? held.entryCount
                       : db.isResourceDatabase() ? db.resources.size()
                                                 : db.records.size();
      out.push_back({held.database.get(), entries});
    }
    return out;
  }

  database::Database* Find(const std::string& name) override {
    auto found = databases_.find(name);
    return found == databases_.end() ? nullptr : Loaded(&found->second);
  }

  int32_t Add(database::Database database) override {
    if (readOnly_) return kSmErrReadOnly;
    try {
      return AddDatabase(std::move(database), /*writeNow=*/true);
    } catch (const std::bad_alloc&) {
      return kSmErrStorage;
    }
  }

  int32_t Create(database::Database database) override {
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

  Status ReadOwnFile(const std::string& name, uint64_t maxSize,
                     std::vector<uint8_t>* bytes) override {
    if (Status checked = CheckOwnFileName(name); !checked.ok()) return checked;
    return env_->ReadWholeFile(env_->JoinPath(directory_, name), maxSize, bytes);
  }

  Status WriteOwnFile(const std::string& name, std::string_view bytes) override {
    if (Status checked = CheckOwnFileName(name); !checked.ok()) return checked;
    if (readOnly_) return Status::Invalid("the handheld image is open for reading alone");
    return env_->WriteFileAtomically(directory_, name, bytes, WriteMode::kReplace);
  }

  std::string ProblemOf(const std::string& name) const override {
    auto found = problemOf_.find(name);
    return found == problemOf_.end() ? "" : found->second;
  }

  std::string PathOf(const std::string& name) const override {
    return env_->JoinPath(directory_, name);
  }

  int32_t Remove(const std::string& name) override {
    if (readOnly_) return kSmErrReadOnly;
    try {
      auto found = databases_.find(name);
      if (found == databases_.end()) return kSmErrNotFound;
      // The database is read whole first, and its file closed: the model stays whole, and a
      // system that cannot remove an open file removes this one.
      Loaded(&found->second);
      found->second.rest.file.reset();
      const std::string fileName = found->second.fileName;
      removed_.reserve(removed_.size() + 1);  // nothing below throws once the file is gone
      if (!fileName.empty()) {
        Status removed = env_->RemoveFile(env_->JoinPath(directory_, fileName));
        if (!removed.ok()) {
          NoteWriteFailure(fileName, "cannot remove: " + removed.message());
          return kSmErrStorage;
        }
      }
      removed_.push_back(std::move(found->second.database));
      databases_.erase(found);
      if (!fileName.empty()) {
        if (Status flushed = env_->SyncFolder(directory_); !flushed.ok()) {
          NoteWriteFailure(fileName, "removed, but " + flushed.message());
          return kSmErrStorage;
        }
      }
      return kSmSuccess;
    } catch (const std::bad_alloc&) {
      return kSmErrStorage;
    }
  }

 private:
  struct Held {
    std::string fileName;                          // "" until a created database's first commit
    std::unique_ptr<database::Database> database;  // what the Sync Manager works on
    uint64_t committedDigest = 0;  // the Digest of the database as committed, once loaded
    // committedDigest is of the database as read with its ids mended, which its file (left as
    // it was) does not hold; else of what the store last wrote to the file.
    bool mendedAsRead = false;
    // While the database is as its file was read (and ParseDatabaseFile of these bytes gives
    // what the file holds), the bytes read: committedDigest is not computed then. The records
    // refer into them as well.
    database::SharedBytes readFile;
    // A database read from a file is first its header fields alone, and made into records,
    // resources and blocks when it is first found or listed (see database_file_rest.h).
    bool loaded = true;
    bool readFailed = false;  // the rest could not be read: the database stays unread
    DatabaseFileRest rest;    // until loaded
    size_t entryCount = 0;    // records or resources the file lists
    bool renumber = false;    // some records need new ids (noticed when the image was opened)
  };

  // The whole database of held, its file's bytes read into it on the first call; nullptr when
  // there is no memory for them or its file could not be read to its end (noted in
  // writeFailures()).
  database::Database* Loaded(Held* held) {
    if (held->loaded) return held->database.get();
    if (held->readFailed) return nullptr;
    try {
      // The records refer into the file's bytes rather than copying them.
      database::SharedBytes file;
      std::string why;
      if (!ReadDatabaseFileRest(env_, env_->JoinPath(directory_, held->fileName), &held->rest,
                                &file, &why)) {
        held->readFailed = true;
        NoteUnreadable(held, why);
        return nullptr;
      }
      database::Database database;
      // The file passed the same checks when the image was opened (from its head alone when
      // the rest was read only now: the checks need no more).
      if (!database::ParseDatabaseFile(file, &database).ok()) {
        held->readFailed = true;
        NoteUnreadable(held, "cannot read: the file changed since it was opened");
        return nullptr;
      }
      if (held->renumber) {
        database::GiveRecordsOneIdentity(&database);
        held->committedDigest = DatabaseContent(database, WriteBuffer()).Digested();
        held->mendedAsRead = true;
      } else {
        held->readFile = std::move(file);
      }
      *held->database = std::move(database);
      held->loaded = true;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return held->database.get();
  }

  // With writeNow, writes the new database's file under a name that no file has yet; without,
  // the file is made at the database's first commit.
  int32_t AddDatabase(database::Database database, bool writeNow) {
    if (databases_.count(database.name) != 0 || reserved_.count(database.name) != 0) {
      return kSmErrAlreadyExists;
    }
    if (!database::DatabaseFault(database).empty()) return kSmErrBadArgument;
    std::string name = database.name;
    Held held;
    held.database = std::make_unique<database::Database>(std::move(database));
    if (writeNow) {
      if (int32_t written = WriteNewFile(&held); written != kSmSuccess) {
        return written;
      }
    }
    databases_.emplace(std::move(name), std::move(held));
    return kSmSuccess;
  }

  // Writes the file of a database that has none yet, under a name that no file has, never
  // replacing one.
  int32_t WriteNewFile(Held* held) {
    const database::Database& database = *held->database;
    DatabaseContent content(database, WriteBuffer());
    const std::string base = DatabaseFileBaseName(database.name);
    const char* extension = database.isResourceDatabase() ? ".prc" : ".pdb";
    for (int variant = 1; variant <= kMaxNameVariants; ++variant) {
      std::string fileName = base + (variant == 1 ? "" : "-" + std::to_string(variant)) + extension;
      Status written =
          env_->WriteFileAtomically(directory_, fileName, &content, WriteMode::kNeverReplace);
      if (written.IsExists()) continue;
      if (!written.ok()) {
        NoteWriteFailure(fileName, written.message());
        return kSmErrStorage;
      }
      held->fileName = std::move(fileName);
      held->committedDigest = content.digest();
      held->mendedAsRead = false;
      held->readFile = database::SharedBytes();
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
    // As read, it is compared with the bytes read (where its records still refer into them,
    // without reading them); after a write, by digest.
    if (held.readFile.held() && !held.fileName.empty() &&
        database::DatabaseReadsAs(*held.database, held.readFile.data(), held.readFile.size())) {
      return kSmSuccess;
    }
    // The database last written could be written, so one that cannot is not it. Equal digests
    // are most likely an unchanged database, but two can collide: the bytes decide.
    std::string fault = database::DatabaseFault(*held.database);
    if (fault.empty() && !held.fileName.empty() && !held.readFile.held() &&
        DatabaseContent(*held.database, WriteBuffer()).Digested() == held.committedDigest &&
        IsAsCommitted(held)) {
      return kSmSuccess;
    }
    if (!fault.empty()) {
      const database::Database& db = *held.database;
      size_t count = db.isResourceDatabase() ? db.resources.size() : db.records.size();
      return count > database::kPdbMaxEntries ? kSmErrDatabaseFull : kSmErrBadArgument;
    }
    if (held.fileName.empty()) return WriteNewFile(&held);
    DatabaseContent content(*held.database, WriteBuffer());
    Status written =
        env_->WriteFileAtomically(directory_, held.fileName, &content, WriteMode::kReplace);
    if (!written.ok()) {
      NoteWriteFailure(held.fileName, written.message());
      return kSmErrStorage;
    }
    held.committedDigest = content.digest();
    held.mendedAsRead = false;
    held.readFile = database::SharedBytes();
    return kSmSuccess;
  }

  // Whether the database of held, whose digest is that of what it was committed as, is that
  // still: its file holds the bytes that writing it would give, or (ids mended as it was read,
  // its file left as it was) it is what reading its file and mending the ids again gives.
  // False when the file cannot be read.
  bool IsAsCommitted(const Held& held) {
    const std::string path = env_->JoinPath(directory_, held.fileName);
    if (!held.mendedAsRead) {
      std::unique_ptr<ReadableFile> file;
      if (!env_->OpenForReading(path, &file).ok()) return false;
      return DatabaseContent(*held.database, WriteBuffer()).IsInFile(file.get());
    }
    database::Bytes bytes;
    if (!env_->ReadWholeFile(path, held.rest.mostBytes, &bytes).ok()) return false;
    database::Database read;
    if (!database::ParseDatabaseFile(bytes, &read).ok()) return false;
    database::GiveRecordsOneIdentity(&read);
    return read == *held.database;
  }

  // The buffer through which database files are written, made at the first write.
  database::Bytes* WriteBuffer() {
    constexpr size_t kWriteBufferSize = 64 * 1024;
    if (writeBuffer_.empty()) writeBuffer_.resize(kWriteBufferSize);
    return &writeBuffer_;
  }

  Status LoadFile(const std::string& fileName) {
    const std::string path = env_->JoinPath(directory_, fileName);
    std::unique_ptr<ReadableFile> file;
    if (Status opened = env_->OpenForReading(path, &file); !opened.ok()) {
      const int cause = opened.cause();
      // A reader's file removed by the synchronization since the listing: its database is gone.
      if (readOnly_ && cause == vornsync::platform::kCauseFileNotFound) return Status::Ok();
      return Status::IoError("cannot read the handheld image file " + path +
                             ": cannot open: " + database::FileCauseText(cause));
    }
    // A small file is read whole at once; of a larger one, the head alone.
    constexpr size_t kFirstRead = 64 * 1024;
    database::DatabaseFileHead head;
    if (Status read = database::ReadDatabaseFileHead(file.get(), kFirstRead, &firstRead_, &head);
        !read.ok()) {
      if (!read.IsTooLarge()) {
        return read.WithContext("cannot read the handheld image file " + path + ": ");
      }
      problems_.push_back(fileName + ": " + read.message());
      return Status::Ok();
    }
    if (!head.check.ok()) {
      std::string fault = head.check.message();
      std::string name = HeaderName(head.bytes);
      if (!name.empty()) {
        // The file still holds that database for the user's other tools: a second database of
        // the name would leave the image with two.
        reserved_.insert(name);
        problemOf_.emplace(name, fileName + ": " + fault);
        fault += "; no database \"" + name + "\" is made in its place";
      }
      problems_.push_back(fileName + ": " + fault);
      return Status::Ok();
    }
    database::DatabaseFileSummary& summary = head.summary;
    const std::string& name = summary.header.name;
    auto found = databases_.find(name);
    if (found != databases_.end()) {
      problems_.push_back(fileName + ": the database \"" + name + "\" is in " +
                          found->second.fileName + " already");
      return Status::Ok();
    }
    // The ids are mended when the records are made; the notice comes now, with the problems.
    const size_t renumbered = database::RecordsWithoutOwnIdentity(summary.recordIds);
    if (renumbered != 0) {
      notices_.push_back(fileName + ": " + std::to_string(renumbered) +
                         (renumbered == 1 ? " record" : " records") +
                         " had a unique id of 0 or one already in use; given new ids");
    }
    Held held;
    held.fileName = fileName;
    held.loaded = false;
    held.rest.fileBytes = std::move(head.bytes);
    held.rest.whole = head.whole;
    if (!head.whole) {
      // The rest is read through this descriptor, unless many are held open already.
      if (heldFiles_ < kMostHeldFiles) {
        held.rest.file = std::move(file);
        ++heldFiles_;
      } else {
        held.rest.reopen = true;
      }
    }
    held.rest.lastOffset = head.leastSize;
    held.rest.mostBytes = head.mostSize;
    held.renumber = renumbered != 0;
    held.entryCount = summary.entryCount;
    held.database = std::make_unique<database::Database>(std::move(summary.header));
    const std::string key = held.database->name;
    databases_.emplace(key, std::move(held));
    return Status::Ok();
  }

  // The database name that a file's header begins with, or "" when it holds none.
  static std::string HeaderName(const database::Bytes& bytes) {
    constexpr size_t kNameField = 32;
    size_t length = 0;
    while (length < kNameField && length < bytes.size() && bytes[length] != 0) ++length;
    if (length == kNameField || length == bytes.size()) return "";
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  }

  static Status CheckOwnFileName(const std::string& name) {
    if (name.empty() || name[0] == '.' || name.find_first_of("/\\") != std::string::npos ||
        IsDatabaseFileName(name)) {
      return Status::Invalid("\"" + name + "\" is not a name of a file beside the databases");
    }
    return Status::Ok();
  }

  void NoteWriteFailure(const std::string& fileName, const std::string& why) {
    writeFailures_.push_back({env_->JoinPath(directory_, fileName), why});
  }

  // A database whose file's rest could not be read: named in writeFailures(), and ProblemOf.
  void NoteUnreadable(const Held* held, const std::string& why) {
    NoteWriteFailure(held->fileName, why);
    problemOf_[held->database->name] = held->fileName + ": " + why;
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
  // Of each database name that a file claims but whose database cannot be read: the file and
  // why ("<file>: <fault>"), for ProblemOf.
  std::map<std::string, std::string> problemOf_;
  size_t heldFiles_ = 0;         // files kept open for their rest to be read
  database::Bytes firstRead_;    // the first bytes of each file, while the image is opened
  database::Bytes writeBuffer_;  // see WriteBuffer()
  std::vector<std::unique_ptr<database::Database>> removed_;  // the models of removed databases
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
      return locked.IsBusy() ? Status::Busy("handheld image " + directory +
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

Status ImageStore::OpenForReading(const std::string& directory, std::unique_ptr<ImageStore>* store,
                                  Env* env) {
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

}  // namespace hotsync::store
