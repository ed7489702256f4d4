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

// A 64-bit digest of a database as a commit writes it, so that a commit can tell whether the
// database changed since its file was written without keeping a second copy: the file's bytes
// as they go out, piece by piece, and then what of the database the file does not keep (the
// open flag, and each record's attributes and category as the database has them). Of two
// databases that can be written (DatabaseFault empty), only equal ones digest the same. Mixes
// eight bytes at a time.
class Digest {
 public:
  void Add(uint64_t value) {
    state_ = (state_ ^ value) * 0x9E3779B97F4A7C15u;
    state_ ^= state_ >> 29;
  }
  void AddBytes(const uint8_t* data, size_t size) {
    Add(size);
    // The bulk with a lighter step, each word mixed in by an odd multiplier (so that words that
    // differ give states that differ) and a rotation (so that every bit reaches every other).
    size_t at = 0;
    uint64_t state = state_;
    for (; at + 8 <= size; at += 8) {
      uint64_t word;
      std::memcpy(&word, data + at, 8);
      state = (state ^ word) * 0x9E3779B97F4A7C15u;
      state = state << 27 | state >> 37;
    }
    state_ = state;
    uint64_t tail = 0;
    for (size_t shift = 0; at < size; ++at, shift += 8) {
      tail |= uint64_t{data[at]} << shift;
    }
    Add(tail);
  }
  // What the file of the database does not keep, four records to a step.
  void AddUnwritten(const database::Database& db) {
    Add(db.attributes & database::kDbAttrOpen);
    Add(db.records.size());
    uint64_t word = 0;
    for (size_t i = 0; i < db.records.size(); ++i) {
      const database::Record& record = db.records[i];
      word = word << 16 | uint64_t{record.attributes} << 8 | record.category;
      if (i % 4 == 3) {
        Add(word);
        word = 0;
      }
    }
    Add(word);
  }
  uint64_t value() const { return state_; }

 private:
  uint64_t state_ = 0x243F6A8885A308D3u;
};

// A database's file as WriteDatabaseFile gives it, in pieces of a buffer's size, digested as it
// goes out (see Digest).
class DatabaseContent : public vornsync::platform::FileContent {
 public:
  // REQUIRES: the buffer is not empty.
  DatabaseContent(const database::Database& database, database::Bytes* buffer)
      : database_(database), buffer_(buffer) {}

  Status WriteTo(vornsync::platform::WritableFile* file) override {
    Status failed = Status::Ok();
    digest_ = Digest();
    const database::DatabaseFileSink sink = [&](const uint8_t* bytes, size_t size) {
      digest_.AddBytes(bytes, size);
      failed = file->Append(std::string_view(reinterpret_cast<const char*>(bytes), size));
      return failed.ok();
    };
    database::WriteDatabaseFile(database_, buffer_->data(), buffer_->size(), sink);
    digest_.AddUnwritten(database_);
    return failed;
  }
  // The digest of what the last WriteTo wrote.
  uint64_t digest() const { return digest_.value(); }

  // The digest that writing the database would give, without writing it.
  uint64_t Digested() {
    digest_ = Digest();
    const database::DatabaseFileSink sink = [&](const uint8_t* bytes, size_t size) {
      digest_.AddBytes(bytes, size);
      return true;
    };
    database::WriteDatabaseFile(database_, buffer_->data(), buffer_->size(), sink);
    digest_.AddUnwritten(database_);
    return digest_.value();
  }

 private:
  const database::Database& database_;
  database::Bytes* buffer_;
  Digest digest_;
};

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
      size_t entries = !held.loaded               ? held.entryCount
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
      found->second.file.reset();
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
    std::string fileName;                // "" until a created database's first commit
    std::unique_ptr<database::Database> database;  // what the Sync Manager works on
    uint64_t committedDigest = 0;        // the Digest of what the file holds, once loaded
    // While the database is as its file was read (and ParseDatabaseFile of these bytes gives
    // what the file holds), the bytes read: committedDigest is not computed then. The records
    // refer into them as well.
    database::SharedBytes readFile;
    // A database read from a file is first its header fields alone, and made into records,
    // resources and blocks when it is first found or listed. Until then fileBytes holds the
    // file's first bytes (the whole file when it is small) and file the descriptor taken when
    // the image was opened, through which the rest is read: the same file, whatever has been
    // renamed over its name since. Once many files are held open, a file's descriptor is closed
    // after its head (reopen): the file is opened again by its name for the rest, and read only
    // when it begins with the same head.
    bool loaded = true;
    bool readFailed = false;  // the rest could not be read: the database stays unread
    database::Bytes fileBytes;
    bool whole = false;  // fileBytes is the whole file
    std::unique_ptr<ReadableFile> file;
    bool reopen = false;
    size_t entryCount = 0;      // records or resources the file lists
    bool renumber = false;      // some records need new ids (noticed when the image was opened)
    uint64_t lastOffset = 0;    // the file holds at least this many bytes
    uint64_t mostBytes = 0;     // and at most this many (DatabaseFileMostBytes)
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
      if (!held->whole) {
        // The rest is read after the first bytes into room of about the file's size.
        file = database::SharedBytes::WithRoom(static_cast<size_t>(
            std::min<uint64_t>(std::max<uint64_t>(held->lastOffset, held->fileBytes.size()) +
                                   database::kHandheldMaxItemBytes + 1,
                               held->mostBytes + 1)));
        std::string why;
        const bool read = ReadFileRest(held, &file, &why);
        held->file.reset();
        database::Bytes().swap(held->fileBytes);
        if (!read) {
          held->readFailed = true;
          NoteUnreadable(held, why);
          return nullptr;
        }
      } else {
        file = database::SharedBytes(std::move(held->fileBytes));
        database::Bytes().swap(held->fileBytes);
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

  // Reads the rest of held's file into *bytes (room made by SharedBytes::WithRoom): through the
  // descriptor taken when the image was opened, after the first bytes read then; or, for a file
  // to reopen, the whole file opened again by its name, which must begin with those bytes. False,
  // with *why set, when the file cannot be opened or read, or it is no longer the file read.
  bool ReadFileRest(Held* held, database::SharedBytes* bytes, std::string* why) {
    std::unique_ptr<ReadableFile> reopened;
    ReadableFile* file = held->file.get();
    if (held->reopen) {
      if (Status opened = env_->OpenForReading(env_->JoinPath(directory_, held->fileName),
                                               &reopened);
          !opened.ok()) {
        *why = "cannot open: " + database::FileCauseText(opened.cause());
        return false;
      }
      file = reopened.get();
      bytes->resize(0);
    } else {
      bytes->resize(held->fileBytes.size());
      std::memcpy(bytes->mutable_data(), held->fileBytes.data(), held->fileBytes.size());
    }
    if (!ReadRest(file, held->lastOffset, held->mostBytes, bytes, why)) return false;
    if (held->reopen && (bytes->size() < held->fileBytes.size() ||
                         std::memcmp(bytes->data(), held->fileBytes.data(),
                                     held->fileBytes.size()) != 0)) {
      *why = "cannot read: the file changed since it was opened";
      return false;
    }
    return true;
  }

  // Reads the rest of a file whose first bytes *bytes holds, through file, and appends it: the
  // file is known to hold at least lastOffset bytes, so it is read into one buffer of about its
  // size in one read (and one more that finds the end). False, with *why set, when a read fails
  // or the file has more than most bytes (it was checked to have no more when it was opened).
  static bool ReadRest(ReadableFile* file, uint64_t lastOffset, uint64_t most,
                       database::SharedBytes* bytes, std::string* why) {
    size_t have = bytes->size();
    if (Status moved = file->Seek(have); !moved.ok()) {
      *why = "cannot read: " + database::FileCauseText(moved.cause());
      return false;
    }
    // Room for the item that starts at the last offset, as large as a handheld's can be, and one
    // byte more, for the read that finds the end (or shows a file grown past the most), so that
    // the room is made once.
    const uint64_t limit = std::min<uint64_t>(most + 1, std::numeric_limits<size_t>::max());
    size_t room = static_cast<size_t>(std::min<uint64_t>(
        std::max<uint64_t>(lastOffset, have) + database::kHandheldMaxItemBytes + 1, limit));
    for (;;) {
      if (bytes->size() < room) bytes->resize(room);
      size_t got = 0;
      if (Status read = file->Read(reinterpret_cast<char*>(bytes->mutable_data() + have),
                                   bytes->size() - have, &got);
          !read.ok()) {
        *why = "cannot read: " + database::FileCauseText(read.cause());
        return false;
      }
      if (got == 0) break;
      have += got;
      if (have > most) {
        *why = "cannot read: the file changed since it was opened (it has grown past " +
               std::to_string(most) + " bytes)";
        return false;
      }
      if (have == bytes->size()) {
        // Larger than its offsets said: more room, up to one byte beyond the most.
        room = static_cast<size_t>(std::min<uint64_t>(2 * uint64_t{room}, limit));
      }
    }
    bytes->resize(have);
    return true;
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
    // The database last written could be written, so one that cannot is not it.
    std::string fault = database::DatabaseFault(*held.database);
    if (fault.empty() && !held.fileName.empty() && !held.readFile.held() &&
        DatabaseContent(*held.database, WriteBuffer()).Digested() == held.committedDigest) {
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
    held.readFile = database::SharedBytes();
    return kSmSuccess;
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
    held.fileBytes = std::move(head.bytes);
    held.whole = head.whole;
    if (!head.whole) {
      // The rest is read through this descriptor, unless many are held open already.
      if (heldFiles_ < kMostHeldFiles) {
        held.file = std::move(file);
        ++heldFiles_;
      } else {
        held.reopen = true;
      }
    }
    held.lastOffset = head.leastSize;
    held.mostBytes = head.mostSize;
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
  size_t heldFiles_ = 0;            // files kept open for their rest to be read
  database::Bytes firstRead_;       // the first bytes of each file, while the image is opened
  database::Bytes writeBuffer_;     // see WriteBuffer()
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

}  // namespace hotsync::store
