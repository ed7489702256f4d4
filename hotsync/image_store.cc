#include "hotsync/image_store.h"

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
#include "hotsync/image_file_name.h"
#include "hotsync/pdb_file.h"
#include "hotsync/record_identity.h"

namespace hotsync {
namespace {

using vornsync::Status;
using vornsync::platform::Env;
using vornsync::platform::FileLock;
using vornsync::platform::FolderEntry;
using vornsync::platform::ReadableFile;
using vornsync::platform::WriteMode;

constexpr char kLockFileName[] = ".hotsync.lock";
// Offsets in a database file are 32 bits wide, so no valid file is larger.
constexpr uint64_t kMaxDatabaseFileSize = 0xFFFFFFFFu;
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
  void AddUnwritten(const Database& db) {
    Add(db.attributes & kDbAttrOpen);
    Add(db.records.size());
    uint64_t word = 0;
    for (size_t i = 0; i < db.records.size(); ++i) {
      const Record& record = db.records[i];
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
  DatabaseContent(const Database& database, Bytes* buffer) : database_(database), buffer_(buffer) {}

  Status WriteTo(vornsync::platform::AppendableFile* file) override {
    Status failed = Status::Ok();
    digest_ = Digest();
    const DatabaseFileSink sink = [&](const uint8_t* bytes, size_t size) {
      digest_.AddBytes(bytes, size);
      failed = file->Append(std::string_view(reinterpret_cast<const char*>(bytes), size));
      return failed.ok();
    };
    WriteDatabaseFile(database_, buffer_->data(), buffer_->size(), sink);
    digest_.AddUnwritten(database_);
    return failed;
  }
  // The digest of what the last WriteTo wrote.
  uint64_t digest() const { return digest_.value(); }

  // The digest that writing the database would give, without writing it.
  uint64_t Digested() {
    digest_ = Digest();
    const DatabaseFileSink sink = [&](const uint8_t* bytes, size_t size) {
      digest_.AddBytes(bytes, size);
      return true;
    };
    WriteDatabaseFile(database_, buffer_->data(), buffer_->size(), sink);
    digest_.AddUnwritten(database_);
    return digest_.value();
  }

 private:
  const Database& database_;
  Bytes* buffer_;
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
    Bytes().swap(firstRead_);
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
        Status removed = env_->RemoveEntry(env_->JoinPath(directory_, fileName));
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
    std::unique_ptr<Database> database;  // what the Sync Manager works on
    uint64_t committedDigest = 0;        // the Digest of what the file holds, once loaded
    // While the database is as its file was read (and ParseDatabaseFile of these bytes gives
    // what the file holds), the bytes read: committedDigest is not computed then. The records
    // refer into them as well.
    SharedBytes readFile;
    // A database read from a file is first its header fields alone, and made into records,
    // resources and blocks when it is first found or listed. Until then fileBytes holds the
    // file's first bytes (the whole file when file is null) and file the descriptor taken when
    // the image was opened, through which the rest is read: the same file, whatever has been
    // renamed over its name since.
    bool loaded = true;
    bool readFailed = false;  // the rest could not be read: the database stays unread
    Bytes fileBytes;
    std::unique_ptr<ReadableFile> file;
    size_t entryCount = 0;      // records or resources the file lists
    bool renumber = false;      // some records need new ids (noticed when the image was opened)
    uint64_t lastOffset = 0;    // the file holds at least this many bytes
  };

  // The whole database of held, its file's bytes read into it on the first call; nullptr when
  // there is no memory for them or its file could not be read to its end (noted in
  // writeFailures()).
  Database* Loaded(Held* held) {
    if (held->loaded) return held->database.get();
    if (held->readFailed) return nullptr;
    try {
      // The records refer into the file's bytes rather than copying them.
      SharedBytes file;
      if (held->file != nullptr) {
        // The rest is read after the first bytes into room of about the file's size.
        constexpr size_t kRoomBeyondLastOffset = 4096;
        file = SharedBytes::WithRoom(
            static_cast<size_t>(std::max<uint64_t>(held->lastOffset, held->fileBytes.size())) +
            kRoomBeyondLastOffset);
        file.resize(held->fileBytes.size());
        std::memcpy(file.mutable_data(), held->fileBytes.data(), held->fileBytes.size());
        std::string why;
        const bool read = ReadRest(held->file.get(), held->lastOffset, &file, &why);
        held->file.reset();
        Bytes().swap(held->fileBytes);
        if (!read) {
          held->readFailed = true;
          NoteWriteFailure(held->fileName, why);
          return nullptr;
        }
      } else {
        file = SharedBytes(std::move(held->fileBytes));
        Bytes().swap(held->fileBytes);
      }
      Database database;
      // The file passed the same checks when the image was opened (from its head alone when
      // the rest was read only now: the checks need no more).
      if (!ParseDatabaseFile(file, &database).ok()) {
        held->readFailed = true;
        NoteWriteFailure(held->fileName, "cannot read: the file changed since it was opened");
        return nullptr;
      }
      if (held->renumber) {
        GiveRecordsOneIdentity(&database);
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

  // Reads the rest of a file whose first bytes *bytes holds, through file, and appends it: the
  // file is known to hold at least lastOffset bytes, so it is read into one buffer of about its
  // size in one read (and one more that finds the end). False, with *why set, when a read fails
  // or the file is larger than kMaxDatabaseFileSize.
  // Bytes is a vector, or SharedBytes made with room (which is not zeroed as it grows).
  static uint8_t* WritableData(Bytes* bytes) { return bytes->data(); }
  static uint8_t* WritableData(SharedBytes* bytes) { return bytes->mutable_data(); }
  template <typename Buffer>
  static bool ReadRest(ReadableFile* file, uint64_t lastOffset, Buffer* bytes, std::string* why) {
    size_t have = bytes->size();
    int cause = vornsync::platform::kCauseNone;
    if (!file->Seek(have, &cause)) {
      *why = "cannot read: " + CauseText(cause);
      return false;
    }
    // Room for the items that start at the last offset: a list database's last record is small.
    constexpr size_t kRoomBeyondLastOffset = 4096;
    size_t room = static_cast<size_t>(std::max<uint64_t>(lastOffset, have)) + kRoomBeyondLastOffset;
    for (;;) {
      if (bytes->size() < room) bytes->resize(room);
      size_t got = 0;
      if (!file->Read(reinterpret_cast<char*>(WritableData(bytes) + have), bytes->size() - have,
                      &got, &cause)) {
        *why = "cannot read: " + CauseText(cause);
        return false;
      }
      if (got == 0) break;
      have += got;
      if (have > kMaxDatabaseFileSize) {
        *why = "larger than " + std::to_string(kMaxDatabaseFileSize) + " bytes";
        return false;
      }
      if (have == bytes->size()) {
        // Larger than its offsets said: more room, as far as this build can address.
        const size_t more = static_cast<size_t>(
            std::min<uint64_t>(2 * uint64_t{room}, std::numeric_limits<size_t>::max()));
        if (more == room) {
          *why = "larger than this build can hold";
          return false;
        }
        room = more;
      }
    }
    bytes->resize(have);
    return true;
  }

  // The reason a file call gave, in the system's words.
  static std::string CauseText(int cause) {
    switch (cause) {
      case vornsync::platform::kCauseFileNotFound:
        return "No such file or directory";
      case vornsync::platform::kCauseBadPath:
        return "Invalid argument";
      case vornsync::platform::kCauseTooManyOpenFiles:
        return "Too many open files";
      case vornsync::platform::kCauseAccessDenied:
        return "Permission denied";
      case vornsync::platform::kCauseInvalidFile:
        return "Bad file descriptor";
      case vornsync::platform::kCauseBadSeek:
        return "Illegal seek";
      case vornsync::platform::kCauseHardIO:
        return "Input/output error";
      case vornsync::platform::kCauseSharingViolation:
        return "the file is in use by another program";
      case vornsync::platform::kCauseLockViolation:
        return "the file is locked";
      case vornsync::platform::kCauseDiskFull:
        return "No space left on device";
      case vornsync::platform::kCauseEndOfFile:
        return "unexpected end of file";
      default:
        return "error " + std::to_string(cause);
    }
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
    const Database& database = *held->database;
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
      held->readFile = SharedBytes();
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
        DatabaseReadsAs(*held.database, held.readFile.data(), held.readFile.size())) {
      return kSmSuccess;
    }
    // The database last written could be written, so one that cannot is not it.
    std::string fault = DatabaseFault(*held.database);
    if (fault.empty() && !held.fileName.empty() && !held.readFile.held() &&
        DatabaseContent(*held.database, WriteBuffer()).Digested() == held.committedDigest) {
      return kSmSuccess;
    }
    if (!fault.empty()) {
      const Database& db = *held.database;
      size_t count = db.isResourceDatabase() ? db.resources.size() : db.records.size();
      return count > kPdbMaxEntries ? kSmErrDatabaseFull : kSmErrBadArgument;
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
    held.readFile = SharedBytes();
    return kSmSuccess;
  }

  // The buffer through which database files are written, made at the first write.
  Bytes* WriteBuffer() {
    constexpr size_t kWriteBufferSize = 64 * 1024;
    if (writeBuffer_.empty()) writeBuffer_.resize(kWriteBufferSize);
    return &writeBuffer_;
  }

  // Opens a database file and reads its head, or the whole file when it is small or when too
  // many files are held open already: into *bytes, with the descriptor (for the rest) in *file,
  // null when *bytes is the whole file, and the file's least size in *lastOffset.
  Status ReadHead(const std::string& path, Bytes* bytes, std::unique_ptr<ReadableFile>* file,
                  uint64_t* lastOffset) {
    int cause = vornsync::platform::kCauseNone;
    std::unique_ptr<ReadableFile> opened = env_->OpenForReading(path, &cause);
    if (opened == nullptr) {
      const std::string message = "cannot open: " + CauseText(cause);
      return cause == vornsync::platform::kCauseFileNotFound ? Status::NotFound(message)
                                                              : Status::IoError(message);
    }
    // The first read takes a small file whole, and of a larger one its header and the start of
    // its list.
    constexpr size_t kFirstRead = 64 * 1024;
    Bytes& buffer = firstRead_;
    if (buffer.size() < kFirstRead) buffer.resize(kFirstRead);
    size_t have = 0;
    size_t wanted = kFirstRead;
    bool whole = false;
    for (;;) {
      size_t got = 0;
      if (!opened->Read(reinterpret_cast<char*>(buffer.data() + have), wanted - have, &got,
                        &cause)) {
        return Status::IoError("cannot read: " + CauseText(cause));
      }
      if (got == 0) {
        whole = true;
        break;
      }
      have += got;
      if (have < wanted) continue;
      // The buffer is full: the file goes on. Its head is read whole, the rest left for later.
      const size_t headSize = DatabaseFileHeadSize(buffer.data(), have);
      if (headSize <= have) break;
      wanted = headSize;
      if (buffer.size() < wanted) buffer.resize(wanted);
    }
    // What was read, in storage of its size.
    bytes->assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(have));
    *lastOffset = 0;
    if (whole) return Status::Ok();
    // The file is larger than the first read. A file whose size alone makes it no database, or
    // whose offsets lie past its end, is read whole for the fault to be described; so is every
    // file once many are held open.
    auto probe = [&](uint64_t offset, bool* there) {
      char byte = 0;
      size_t got = 0;
      if (!opened->Seek(offset, &cause) || !opened->Read(&byte, 1, &got, &cause)) return false;
      *there = got == 1;
      return true;
    };
    bool tooLarge = false;
    if (!probe(kMaxDatabaseFileSize, &tooLarge)) {
      return Status::IoError("cannot read: " + CauseText(cause));
    }
    if (tooLarge) {
      return Status::TooLarge("larger than " + std::to_string(kMaxDatabaseFileSize) + " bytes");
    }
    const uint64_t last = DatabaseFileLastOffset(bytes->data(), have);
    bool reaches = last <= have;
    if (!reaches && !probe(last - 1, &reaches)) {
      return Status::IoError("cannot read: " + CauseText(cause));
    }
    if (reaches && heldFiles_ < kMostHeldFiles) {
      *lastOffset = last;
      *file = std::move(opened);
      ++heldFiles_;
      return Status::Ok();
    }
    std::string why;
    if (!ReadRest(opened.get(), last, bytes, &why)) {
      return why.rfind("larger", 0) == 0 ? Status::TooLarge(why) : Status::IoError(why);
    }
    return Status::Ok();
  }

  Status LoadFile(const std::string& fileName) {
    Bytes bytes;
    std::unique_ptr<ReadableFile> file;
    uint64_t lastOffset = 0;
    const std::string path = env_->JoinPath(directory_, fileName);
    if (Status read = ReadHead(path, &bytes, &file, &lastOffset); !read.ok()) {
      // A reader's file removed by the synchronization since the listing: its database is gone.
      if (readOnly_ && read.IsNotFound()) return Status::Ok();
      if (!read.IsTooLarge()) {
        return read.WithContext("cannot read the handheld image file " + path + ": ");
      }
      problems_.push_back(fileName + ": " + read.message());
      return Status::Ok();
    }
    DatabaseFileSummary summary;
    const Status parsed = file != nullptr
                              ? SummarizeDatabaseHead(bytes.data(), bytes.size(), lastOffset,
                                                      &summary)
                              : SummarizeDatabaseFile(bytes, &summary);
    if (!parsed.ok()) {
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
    const size_t renumbered = RecordsWithoutOwnIdentity(summary.recordIds);
    if (renumbered != 0) {
      notices_.push_back(fileName + ": " + std::to_string(renumbered) +
                         (renumbered == 1 ? " record" : " records") +
                         " had a unique id of 0 or one already in use; given new ids");
    }
    Held held;
    held.fileName = fileName;
    held.loaded = false;
    held.fileBytes = std::move(bytes);
    held.file = std::move(file);
    held.lastOffset = lastOffset;
    held.renumber = renumbered != 0;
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

  Env* env_;
  std::string directory_;
  std::unique_ptr<FileLock> lock_;
  const bool readOnly_;
  std::map<std::string, Held> databases_;  // std::string orders byte by byte, as unsigned bytes
  std::vector<std::string> problems_;
  std::vector<std::string> notices_;
  std::vector<WriteFailure> writeFailures_;
  std::set<std::string> reserved_;  // names of databases in files that could not be parsed
  size_t heldFiles_ = 0;            // files kept open for their rest to be read
  Bytes firstRead_;                 // the first bytes of each file, while the image is opened
  Bytes writeBuffer_;               // see WriteBuffer()
  std::vector<std::unique_ptr<Database>> removed_;  // the models of removed databases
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
