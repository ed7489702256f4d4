#include "hotsync/netsync/played_handheld.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/sync_manager.h"
#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/memory_pipe.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/packet.h"
#include "hotsync/netsync/session_recording.h"

namespace hotsync::netsync {
namespace {

namespace fs = std::filesystem;
using vornsync::Status;
using namespace std::chrono_literals;

// MakeDatabase gives this type, and the creator below, to the databases it makes, which is why the
// search by type and creator in the listing test can expect the whole catalog back.
constexpr uint32_t kData = 0x44415441;  // DATA
constexpr uint32_t kMemo = 0x6D656D6F;  // memo
// Open modes are bits, so a database to be changed is opened with the reading bit and the writing
// bit together.
constexpr uint8_t kRead = kSmOpenRead;
constexpr uint8_t kReadWrite = kSmOpenRead | kSmOpenWrite;

// A scratch image folder, removed with what it holds at the end of the scope.
class ImageDir {
 public:
  ImageDir() {
    std::random_device device;
    // Two random numbers go into the name because create_directories also succeeds on a folder
    // that is already there: keeping two runs apart rests on the name alone.
    path_ = (fs::temp_directory_path() /
             ("vornsync-played-" + std::to_string(device()) + "-" + std::to_string(device())))
                .string();
    fs::create_directories(path_);
  }
  ~ImageDir() {
    // With an error code remove_all reports a failure instead of throwing, and an exception
    // leaving a destructor would end the whole test program.
    std::error_code code;
    fs::remove_all(path_, code);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }
  // A file that is missing or cannot be opened reads as an empty string, so a test that compares
  // two reads must first know that one of them is not empty, as SetUp does for Contacts.pdb.
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a store opens the folder.
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  bool Exists(const std::string& name) const { return fs::exists(File(name)); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::string path_;
};

database::Record MakeRecord(uint32_t id, const std::string& data, uint8_t attributes = 0,
                            uint8_t category = 0) {
  database::Record record;
  record.uniqueId = id;
  record.data = database::BytesOf(data);
  record.attributes = attributes;
  record.category = category;
  return record;
}

database::Database MakeDatabase(const std::string& name, std::vector<database::Record> records = {},
                                uint16_t attributes = database::kDbAttrBackup) {
  database::Database database;
  database.name = name;
  database.type = kData;
  database.creator = kMemo;
  database.attributes = attributes;
  database.creationDate = database.modificationDate = 3'800'000'000u;
  database.records = std::move(records);
  for (const database::Record& record : database.records) {
    database.uniqueIdSeed = std::max(database.uniqueIdSeed, record.uniqueId);
  }
  return database;
}

void AddDatabases(const std::string& directory, const std::vector<database::Database>& databases) {
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(directory, &store).ok());
  for (const database::Database& database : databases)
    ASSERT_EQ(store->Add(database), 0) << database.name;
}

// The image's databases as their files hold them now.
std::map<std::string, database::Database> ReadImage(const std::string& directory) {
  std::unique_ptr<store::ImageStore> store;
  EXPECT_TRUE(store::ImageStore::OpenForReading(directory, &store).ok());
  std::map<std::string, database::Database> databases;
  if (store == nullptr) return databases;
  EXPECT_TRUE(store->problems().empty());
  for (database::Database* database : store->List()) databases[database->name] = *database;
  return databases;
}

std::vector<uint32_t> IdsOf(const database::Database& database) {
  std::vector<uint32_t> ids;
  for (const database::Record& record : database.records) ids.push_back(record.uniqueId);
  return ids;
}

// --- requests, built with the codec -----------------------------------------------------

template <typename Typed>
DlpRequest Req(const Typed& typed) {
  // A request that does not encode fails the test but is still returned. The error cases also
  // count on the codec to encode values that the handheld has to refuse, such as category 16 or
  // the record id 0x1000000.
  DlpRequest request;
  EXPECT_TRUE(EncodeRequest(typed, &request).ok());
  return request;
}

DlpRequest Open(const std::string& name, uint8_t mode) {
  return Req(OpenDatabaseRequest{0, mode, name});
}
DlpRequest Create(const std::string& name, uint16_t attributes = 0) {
  return Req(CreateDatabaseRequest{kMemo, kData, 0, attributes, 1, name});
}
DlpRequest Close(uint8_t handle) { return Req(CloseDatabaseRequest{handle, false}); }
DlpRequest OfHandle(uint8_t function, uint8_t handle) {
  return Req(DatabaseHandleRequest{function, handle});
}
DlpRequest Write(uint8_t handle, uint32_t id, const std::string& data, uint8_t attributes = 0,
                 uint8_t category = 0) {
  return Req(WriteRecordRequest{handle, 0x80, id, attributes, category, database::BytesOf(data)});
}
DlpRequest ReadById(uint8_t handle, uint32_t id) {
  return Req(ReadRecordRequest{false, handle, id, 0, 0, 0xFFFF});
}
DlpRequest ReadByIndex(uint8_t handle, uint16_t index, uint16_t offset = 0,
                       uint16_t size = 0xFFFF) {
  return Req(ReadRecordRequest{true, handle, 0, index, offset, size});
}
DlpRequest DeleteRecords(uint8_t handle, uint8_t flags, uint32_t id) {
  return Req(DeleteRecordRequest{handle, flags, id});
}
DlpRequest DeleteDb(const std::string& name) { return Req(DeleteDatabaseRequest{0, name}); }
DlpRequest FindByName(const std::string& name, uint8_t options = kFindAttributes | kFindSizes) {
  FindDatabaseRequest find;
  find.by = FindDatabaseRequest::kByName;
  find.options = options;
  find.name = name;
  return Req(find);
}
DlpRequest List(uint8_t which, uint16_t start) {
  return Req(ReadDatabaseListRequest{which, 0, start});
}
DlpRequest LogEntry(const std::string& text) { return Req(AddSyncLogEntryRequest{text}); }
DlpRequest End(uint16_t status = kEndOfSyncNormal) { return Req(EndOfSyncRequest{status}); }

// An answer that does not decode fails the test, but the value is returned all the same, so the
// comparisons after it may report further failures that have the same cause.
template <typename Typed>
Typed Decoded(const DlpAnswer& answer) {
  Typed typed;
  const Status status = DecodeAnswer(answer, &typed);
  EXPECT_TRUE(status.ok()) << status.message();
  return typed;
}

// The answer has no arguments, so comparing a whole answer with it also checks that an error
// carries no data.
DlpAnswer ErrorAnswerFor(uint8_t function, uint16_t error) {
  DlpAnswer answer;
  answer.function = function;
  answer.error = error;
  return answer;
}

// The answer's own function is passed to the decoder, which lets this serve the answers to both
// the open and the create request.
uint8_t HandleOf(const DlpAnswer& answer) {
  DatabaseHandleAnswer handle;
  EXPECT_TRUE(DecodeAnswer(answer, answer.function, &handle).ok()) << DlpErrorText(answer.error);
  return handle.handle;
}

PlayedHandheldOptions OptionsFor(const ImageDir& /*dir*/) {
  PlayedHandheldOptions options;
  options.requestTimeout = 5s;
  options.clock = [] { return 3'900'000'000u; };
  return options;
}

// A played handheld serving over a pipe in memory, and the desktop's end of it.
class PipeSession {
 public:
  PipeSession(store::ImageStore* store, PlayedHandheldOptions options) : handheld_(store, options) {
    auto pipe = MakeMemoryPipe();
    desktopEnd_ = std::move(pipe.first);
    handheldEnd_ = std::move(pipe.second);
    handheldLink_ = std::make_unique<HandheldLink>(handheldEnd_.get(), LinkOptions{5s});
    server_ = std::thread([this] { served_ = handheld_.Serve(handheldLink_.get()); });
    desktop_ = std::make_unique<DesktopLink>(desktopEnd_.get(), LinkOptions{5s});
    opened_ = OpenAsDesktop(desktop_.get());
  }
  ~PipeSession() { Drop(); }

  const Status& opened() const { return opened_; }

  DlpAnswer Ask(const DlpRequest& request) {
    Bytes bytes;
    EXPECT_TRUE(EncodeDlpRequest(request, &bytes).ok());
    Bytes answerBytes;
    DlpAnswer answer;
    // Set beforehand so that an exchange that fails is not taken for a successful answer: a check
    // for kDlpErrNone then fails even though nothing came back.
    answer.error = 0xFFFF;
    if (!AskBytes(bytes, &answerBytes).ok()) return answer;
    EXPECT_TRUE(DecodeDlpAnswer(answerBytes.data(), answerBytes.size(), &answer).ok());
    return answer;
  }
  // Sends bytes as they are, without the codec, which is the way to send requests that Ask could
  // not encode.
  Status AskBytes(const Bytes& request, Bytes* answer) {
    return desktop_->Exchange(request, answer);
  }

  // The desktop goes away; the result of the handheld's session.
  Status Drop() {
    // Closing the desktop's end makes the handheld's wait for a request fail, so Serve returns and
    // the join can finish. In the other order the join would last until the request timeout. A
    // second call, such as the destructor's after a test's own, finds the thread already joined
    // and returns the same result.
    if (desktopEnd_ != nullptr) desktopEnd_->Close();
    if (server_.joinable()) server_.join();
    return served_;
  }
  // Ends the synchronization and waits for the handheld's session to end.
  Status Finish() {
    // The pipe stays open here: Serve is to return because it was asked to end, not because the
    // connection went away, so an Ok result shows an orderly end.
    const DlpAnswer answer = Ask(End());
    EXPECT_EQ(answer.error, kDlpErrNone);
    if (server_.joinable()) server_.join();
    return served_;
  }
  PlayedHandheld& handheld() { return handheld_; }

 private:
  PlayedHandheld handheld_;
  std::unique_ptr<Transport> desktopEnd_;
  std::unique_ptr<Transport> handheldEnd_;
  std::unique_ptr<HandheldLink> handheldLink_;
  std::unique_ptr<DesktopLink> desktop_;
  std::thread server_;
  // Written by the server thread when Serve returns and read only after the join in Drop or
  // Finish, which is what makes it usable without a lock.
  Status served_;
  Status opened_;
};

// --- the recorded sessions --------------------------------------------------------------

std::vector<RecordedChunk> LoadSession(const std::string& name) {
  // The tests address chunks by their index in the file, so a recording in which chunks are added
  // or removed needs its numbers changed throughout these tests.
  std::ifstream file(std::string(VORNSYNC_SOURCE_DIR) + "/tests/data/handheld-sessions/" + name,
                     std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<RecordedChunk> chunks;
  EXPECT_TRUE(ParseSessionRecording(text.str(), &chunks).ok()) << name;
  return chunks;
}

Bytes PayloadOf(const RecordedChunk& chunk) {
  Packet packet;
  size_t used = 0;
  EXPECT_TRUE(
      DecodePacket(chunk.data.data(), chunk.data.size(), kMaxPayloadSize, &packet, &used).ok());
  return packet.payload;
}

DlpRequest RecordedRequest(const RecordedChunk& chunk) {
  const Bytes bytes = PayloadOf(chunk);
  DlpRequest request;
  EXPECT_TRUE(DecodeDlpRequest(bytes.data(), bytes.size(), &request).ok());
  return request;
}

DlpAnswer RecordedAnswer(const RecordedChunk& chunk) {
  const Bytes bytes = PayloadOf(chunk);
  DlpAnswer answer;
  EXPECT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &answer).ok());
  return answer;
}

uint32_t PalmSeconds(const DlpDate& date) {
  uint32_t seconds = 0;
  EXPECT_TRUE(DlpDateToPalmSeconds(date, &seconds));
  return seconds;
}

// The recorded handheld numbers its handles on, ours gives the lowest free one: a recorded
// request names the handle that the recorded handheld gave, which becomes ours.
void RenameHandle(const std::map<uint8_t, uint8_t>& handles, DlpRequest* request) {
  // A handle that is not in the map is left as it is, so a recorded request for a handle that was
  // never given out stays one.
  auto rename = [&](uint8_t* handle) {
    auto found = handles.find(*handle);
    if (found != handles.end()) *handle = found->second;
  };
  // A function that takes a handle but is missing from this list would be sent with the recorded
  // handheld's number, so a recording with a new function may need a new case here.
  switch (request->function) {
    case kDlpCloseDatabase:
    case kDlpReadAppBlock:
    case kDlpWriteAppBlock:
    case kDlpReadSortBlock:
    case kDlpWriteSortBlock:
    case kDlpReadNextModifiedRecord:
    case kDlpReadRecord:
    case kDlpWriteRecord:
    case kDlpDeleteRecord:
    case kDlpCleanUpDatabase:
    case kDlpResetSyncFlags:
    case kDlpReadOpenDatabaseInfo:
    case kDlpResetRecordIndex:
    case kDlpReadRecordIdList:
      // These requests carry the handle in the first byte of the argument. If the recording's
      // handle 4 became our 1, an argument starting with 4 is changed to start with 1, and the
      // rest of it stays.
      for (DlpArgument& argument : request->arguments) {
        if (!argument.data.empty()) rename(&argument.data[0]);
      }
      break;
    case kDlpFindDatabase:
      // A search by handle has the handle in its second byte, after the options. Searches by name
      // or by type and creator have another argument id and pass unchanged.
      for (DlpArgument& argument : request->arguments) {
        if (argument.id == FindDatabaseRequest::kByHandle && argument.data.size() == 2) {
          rename(&argument.data[1]);
        }
      }
      break;
    default:
      break;
  }
}

// Functions whose answers have arguments of the recorded sizes when the image holds what the
// recorded handheld held; the others carry texts or records of their own (the user's name,
// the memory card's, the Network HotSync settings, records in the order ours keeps).
const std::set<uint8_t> kFixedSizes = {
    kDlpReadSysInfo,      kDlpGetSysDateTime,       kDlpOpenDatabase,  kDlpCreateDatabase,
    kDlpFindDatabase,     kDlpReadAppBlock,         kDlpReadSortBlock, kDlpWriteRecord,
    kDlpReadRecordIdList, kDlpReadOpenDatabaseInfo,
};

// One recording, the image it is played against and the answers that must match exactly. The
// numbers in sameBytes are indexes of answer chunks: the test sends request i, which is odd, and
// looks up i + 1, so an odd number in the set would have no effect.
struct RecordedCase {
  const char* file;
  // Builds the image (and user file) that resembles the recorded handheld's.
  void (*build)(const ImageDir& dir);
  // The chunks whose answers ours repeats byte for byte.
  std::set<size_t> sameBytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RecordedCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const RecordedCase& recorded, std::ostream* out) { *out << recorded.file; }

void BuildNothing(const ImageDir&) {}

void BuildDeviceInfo(const ImageDir& dir) {
  HandheldUser user;
  user.name = "Test 0";
  user.lastSync = user.lastSuccessfulSync = DlpDate{2023, 6, 12, 17, 0, 0, 0};
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
  ASSERT_TRUE(SaveHandheldUser(store.get(), user).ok());
}

// The databases of the recorded list, with their header fields, and one more after them.
void BuildListed(const ImageDir& dir) {
  const std::vector<RecordedChunk> chunks = LoadSession("list-db.json");
  const ReadDatabaseListAnswer listed = Decoded<ReadDatabaseListAnswer>(RecordedAnswer(chunks[10]));
  std::vector<database::Database> databases;
  for (const DatabaseInfo& info : listed.databases) {
    database::Database database;
    database.name = info.name;
    database.attributes = static_cast<uint16_t>(info.attributes & ~database::kDbAttrOpen);
    database.type = info.type;
    database.creator = info.creator;
    database.version = info.version;
    database.modificationNumber = info.modificationNumber;
    database.creationDate = PalmSeconds(info.created);
    database.modificationDate = PalmSeconds(info.modified);
    databases.push_back(database);
  }
  databases.push_back(MakeDatabase("zz after the recorded ones"));
  AddDatabases(dir.path(), databases);
}

// The memo database as the recorded handheld held it: its application-info block and one
// record.
void BuildMemo(const ImageDir& dir) {
  const std::vector<RecordedChunk> chunks = LoadSession("read-memo.json");
  const ReadBlockAnswer block = Decoded<ReadBlockAnswer>(RecordedAnswer(chunks[16]));
  const RecordAnswer record = Decoded<RecordAnswer>(RecordedAnswer(chunks[20]));
  database::Database memo = MakeDatabase("MemoDB");
  memo.appInfo = block.data;
  database::Record stored;
  stored.uniqueId = record.recordId;
  stored.attributes = record.attributes;
  stored.category = record.category;
  stored.data = record.data;
  memo.records.push_back(stored);
  memo.uniqueIdSeed = record.recordId;
  AddDatabases(dir.path(), {memo});
}

// The image has a MemoDB that did not come from the recording, so no answer of this session is
// required to match byte for byte; functions, errors and the shape of the arguments still are.
void BuildOldMemo(const ImageDir& dir) {
  AddDatabases(dir.path(), {MakeDatabase("MemoDB", {MakeRecord(7, "old memo")})});
}

// An empty set does not switch the case off. Function, error code, and the number and ids of the
// arguments are compared for each answer, and for the functions in kFixedSizes the argument sizes
// too.
const RecordedCase kRecordedCases[] = {
    {"no-op.json", BuildNothing, {6, 10}},
    {"device-info.json", BuildDeviceInfo, {8, 10, 12, 14, 16, 18, 24, 26}},
    {"list-db.json", BuildListed, {6, 12}},
    {"read-memo.json", BuildMemo, {6, 10, 12, 14, 16, 18, 20, 22, 24}},
    {"create-delete-db.json", BuildNothing, {10, 12, 16, 18, 20}},
    {"sync-db.json", BuildOldMemo, {}},
};

class PlayedFromRecordingTest : public testing::TestWithParam<RecordedCase> {};

TEST_P(PlayedFromRecordingTest, EachRecordedRequestGetsAnAnswerOfTheRecordedShape) {
  const RecordedCase& recorded = GetParam();
  const std::vector<RecordedChunk> chunks = LoadSession(recorded.file);
  ASSERT_GT(chunks.size(), 6u);
  ImageDir dir;
  recorded.build(dir);
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
  PlayedHandheldOptions options = OptionsFor(dir);
  // The clock of the recorded handheld when it was read.
  options.clock = [] { return PalmSeconds(DlpDate{2023, 6, 12, 6, 44, 51, 0}); };
  PipeSession session(store.get(), options);
  ASSERT_TRUE(session.opened().ok()) << session.opened().message();

  std::map<uint8_t, uint8_t> handles;
  for (size_t i = 5; i + 1 < chunks.size(); i += 2) {
    SCOPED_TRACE("chunk " + std::to_string(i));
    DlpRequest request = RecordedRequest(chunks[i]);
    const DlpAnswer expected = RecordedAnswer(chunks[i + 1]);
    RenameHandle(handles, &request);
    const DlpAnswer ours = session.Ask(request);
    EXPECT_EQ(ours.function, expected.function);
    EXPECT_EQ(ours.error, expected.error) << DlpErrorText(ours.error);
    ASSERT_EQ(ours.arguments.size(), expected.arguments.size());
    for (size_t a = 0; a < ours.arguments.size(); ++a) {
      EXPECT_EQ(ours.arguments[a].id, expected.arguments[a].id);
      if (kFixedSizes.count(request.function) != 0) {
        EXPECT_EQ(ours.arguments[a].data.size(), expected.arguments[a].data.size())
            << "function " << int{request.function};
      }
    }
    if (recorded.sameBytes.count(i + 1) != 0) {
      EXPECT_EQ(ours, expected);
    }
    if ((request.function == kDlpOpenDatabase || request.function == kDlpCreateDatabase) &&
        expected.error == 0 && ours.error == 0) {
      handles[HandleOf(expected)] = HandleOf(ours);
    }
  }
  EXPECT_TRUE(session.handheld().ended());
  EXPECT_TRUE(session.Drop().ok());
}

INSTANTIATE_TEST_SUITE_P(Sessions, PlayedFromRecordingTest, testing::ValuesIn(kRecordedCases),
                         [](const testing::TestParamInfo<RecordedCase>& paramInfo) {
                           std::string name;
                           for (const char* p = paramInfo.param.file; *p != '.'; ++p) {
                             if (*p != '-') name += *p;
                           }
                           return name;
                         });

TEST(PlayedRecordedValuesTest, TheDatabaseListHoldsWhatTheRecordedOneHeld) {
  ImageDir dir;
  BuildListed(dir);
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
  PlayedHandheld handheld(store.get(), OptionsFor(dir));
  const std::vector<RecordedChunk> chunks = LoadSession("list-db.json");
  const ReadDatabaseListAnswer expected =
      Decoded<ReadDatabaseListAnswer>(RecordedAnswer(chunks[10]));
  const ReadDatabaseListAnswer ours =
      Decoded<ReadDatabaseListAnswer>(handheld.Answer(RecordedRequest(chunks[9])));
  EXPECT_EQ(ours.flags, kListMoreFollow);
  // Ours lists by name; the recorded entries were of the same databases.
  auto byName = [](std::vector<DatabaseInfo> infos) {
    std::map<std::string, DatabaseInfo> out;
    for (DatabaseInfo& info : infos) {
      info.index = 0;
      info.backedUp = DlpDate();
      info.attributes &= static_cast<uint16_t>(~database::kDbAttrOpen);
      out[info.name] = info;
    }
    return out;
  };
  EXPECT_EQ(byName(ours.databases), byName(expected.databases));
  EXPECT_EQ(ours.lastIndex, ours.databases.size() - 1);
}

TEST(PlayedRecordedValuesTest, AFoundDatabaseIsDescribedAsTheRecordedHandheldDescribesIt) {
  ImageDir dir;
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
  PlayedHandheld handheld(store.get(), OptionsFor(dir));
  const std::vector<RecordedChunk> chunks = LoadSession("create-delete-db.json");
  ASSERT_EQ(handheld.Answer(RecordedRequest(chunks[11])).error, kDlpErrNone);
  FindDatabaseAnswer ours =
      Decoded<FindDatabaseAnswer>(handheld.Answer(RecordedRequest(chunks[13])));
  FindDatabaseAnswer expected = Decoded<FindDatabaseAnswer>(RecordedAnswer(chunks[14]));
  // Where the database lies in memory, and when it was made, are the recorded handheld's own.
  for (FindDatabaseAnswer* answer : {&ours, &expected}) {
    answer->localId = answer->openReference = 0;
    answer->info.created = answer->info.modified = answer->info.backedUp = DlpDate();
    answer->info.modificationNumber = 0;
  }
  EXPECT_EQ(ours, expected);
}

// --- a desktop's session over the pipe ---------------------------------------------------

class PlayedSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    database::Database contacts =
        MakeDatabase("Contacts", {MakeRecord(10, "a"), MakeRecord(11, "b", kSmRecordDirty),
                                  MakeRecord(12, "c", kSmRecordDeleted | kSmRecordDirty),
                                  MakeRecord(13, "d", kSmRecordDeleted | kSmRecordArchived)});
    contacts.appInfo = database::BytesOf("APPINFO-1234");
    database::Database rom =
        MakeDatabase("RomApp", {MakeRecord(1, "rom")}, database::kDbAttrReadOnly);
    AddDatabases(dir_.path(), {contacts, MakeDatabase("Old", {MakeRecord(5, "gone")}),
                               MakeDatabase("Other"), rom});
    contactsFile_ = dir_.Read("Contacts.pdb");
    ASSERT_FALSE(contactsFile_.empty());
  }

  std::unique_ptr<store::ImageStore> OpenStore() {
    std::unique_ptr<store::ImageStore> store;
    EXPECT_TRUE(store::ImageStore::Open(dir_.path(), &store).ok());
    return store;
  }

  ImageDir dir_;
  std::string contactsFile_;
};

TEST_F(PlayedSessionTest, ChangesReachTheImageWhenTheDesktopClosesTheDatabase) {
  std::unique_ptr<store::ImageStore> store = OpenStore();
  std::vector<std::string> logged;
  PlayedHandheldOptions options = OptionsFor(dir_);
  options.onLogEntry = [&](const std::string& text) { logged.push_back(text); };
  PipeSession session(store.get(), options);
  ASSERT_TRUE(session.opened().ok()) << session.opened().message();

  const uint8_t contacts = HandleOf(session.Ask(Open("Contacts", kReadWrite)));
  EXPECT_EQ(
      Decoded<ReadOpenDatabaseInfoAnswer>(session.Ask(OfHandle(kDlpReadOpenDatabaseInfo, contacts)))
          .recordCount,
      4);
  EXPECT_EQ(Decoded<ReadRecordIdListAnswer>(
                session.Ask(Req(ReadRecordIdListRequest{contacts, 0, 0, 0xFFFF})))
                .recordIds,
            (std::vector<uint32_t>{10, 11, 12, 13}));
  EXPECT_EQ(
      Decoded<ReadRecordIdListAnswer>(session.Ask(Req(ReadRecordIdListRequest{contacts, 0, 1, 2})))
          .recordIds,
      (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(Decoded<RecordAnswer>(session.Ask(ReadById(contacts, 11))),
            (RecordAnswer{kDlpReadRecord, 11, 1, 1, kSmRecordDirty, 0, database::BytesOf("b")}));
  EXPECT_EQ(Decoded<RecordAnswer>(session.Ask(ReadByIndex(contacts, 3))),
            (RecordAnswer{kDlpReadRecord, 13, 3, 1, kSmRecordDeleted | kSmRecordArchived, 0,
                          database::BytesOf("d")}));

  // The modified records (dirty, deleted or archived) one after the other, then none; and
  // again from the start after a reset of the index.
  std::vector<uint32_t> modified;
  for (int i = 0; i < 4; ++i) {
    const DlpAnswer answer = session.Ask(OfHandle(kDlpReadNextModifiedRecord, contacts));
    if (answer.error != 0) {
      EXPECT_EQ(answer.error, kDlpErrNotFound);
      break;
    }
    modified.push_back(Decoded<RecordAnswer>(answer).recordId);
  }
  EXPECT_EQ(modified, (std::vector<uint32_t>{11, 12, 13}));
  EXPECT_EQ(session.Ask(OfHandle(kDlpResetRecordIndex, contacts)).error, kDlpErrNone);
  EXPECT_EQ(
      Decoded<RecordAnswer>(session.Ask(OfHandle(kDlpReadNextModifiedRecord, contacts))).recordId,
      11u);

  // A new record gets a fresh id; a record with an id in use is replaced, one with an unused
  // id appended; the busy bit does not stay.
  const uint32_t fresh =
      Decoded<WriteRecordAnswer>(session.Ask(Write(contacts, 0, "new", kSmRecordDirty))).recordId;
  EXPECT_NE(fresh, 0u);
  EXPECT_GT(fresh, 13u);
  EXPECT_EQ(Decoded<WriteRecordAnswer>(
                session.Ask(Write(contacts, 10, "A2", kSmRecordDirty | kSmRecordBusy, 2)))
                .recordId,
            10u);
  EXPECT_EQ(Decoded<WriteRecordAnswer>(session.Ask(Write(contacts, 500, "five hundred"))).recordId,
            500u);
  EXPECT_EQ(session.Ask(DeleteRecords(contacts, kDeleteOneRecord, 11)).error, kDlpErrNone);
  EXPECT_EQ(session.Ask(DeleteRecords(contacts, kDeleteOneRecord, 11)).error, kDlpErrNotFound);
  EXPECT_EQ(session.Ask(OfHandle(kDlpCleanUpDatabase, contacts)).error, kDlpErrNone);

  // A block write replaces the whole block.
  EXPECT_EQ(
      session.Ask(Req(WriteBlockRequest{BlockKind::kAppInfo, contacts, database::BytesOf("NEW")}))
          .error,
      kDlpErrNone);
  EXPECT_EQ(Decoded<ReadBlockAnswer>(
                session.Ask(Req(ReadBlockRequest{BlockKind::kAppInfo, contacts, 0, 0xFFFF}))),
            (ReadBlockAnswer{BlockKind::kAppInfo, 3, database::BytesOf("NEW")}));
  EXPECT_EQ(session.Ask(Req(ReadBlockRequest{BlockKind::kSortInfo, contacts, 0, 0xFFFF})).error,
            kDlpErrNotFound);
  EXPECT_EQ(
      session.Ask(Req(WriteBlockRequest{BlockKind::kSortInfo, contacts, database::BytesOf("SORT")}))
          .error,
      kDlpErrNone);
  EXPECT_EQ(Decoded<ReadBlockAnswer>(
                session.Ask(Req(ReadBlockRequest{BlockKind::kSortInfo, contacts, 1, 2}))),
            (ReadBlockAnswer{BlockKind::kSortInfo, 4, database::BytesOf("OR")}));

  // Nothing has reached the file while the database is open.
  EXPECT_EQ(dir_.Read("Contacts.pdb"), contactsFile_);
  EXPECT_EQ(session.Ask(OfHandle(kDlpResetSyncFlags, contacts)).error, kDlpErrNone);
  EXPECT_EQ(session.Ask(Close(contacts)).error, kDlpErrNone);
  {
    const database::Database closed = ReadImage(dir_.path())["Contacts"];
    EXPECT_EQ(IdsOf(closed), (std::vector<uint32_t>{10, fresh, 500}));
    EXPECT_EQ(closed.records[0], MakeRecord(10, "A2", 0, 2));  // dirty reset, not busy
    EXPECT_EQ(closed.records[1], MakeRecord(fresh, "new"));
    EXPECT_EQ(closed.appInfo, database::BytesOf("NEW"));
    EXPECT_EQ(closed.sortInfo, database::BytesOf("SORT"));
  }

  // A database made, filled and closed; deleted ones are gone at once.
  const uint8_t made = HandleOf(session.Ask(Create("Fresh")));
  EXPECT_FALSE(ReadImage(dir_.path()).count("Fresh"));
  EXPECT_EQ(Decoded<WriteRecordAnswer>(session.Ask(Write(made, 77, "seventy-seven"))).recordId,
            77u);
  EXPECT_EQ(session.Ask(Close(made)).error, kDlpErrNone);
  EXPECT_EQ(session.Ask(Create("Fresh")).error, kDlpErrAlreadyExists);
  EXPECT_EQ(session.Ask(DeleteDb("Old")).error, kDlpErrNone);
  EXPECT_FALSE(dir_.Exists("Old.pdb"));
  EXPECT_EQ(session.Ask(DeleteDb("Old")).error, kDlpErrNotFound);

  // Deleting every record, and those of one category.
  const uint8_t other = HandleOf(session.Ask(Open("Other", kReadWrite)));
  for (uint32_t id = 1; id <= 4; ++id) {
    session.Ask(Write(other, id, "r" + std::to_string(id), 0, static_cast<uint8_t>(id % 2)));
  }
  EXPECT_EQ(session.Ask(DeleteRecords(other, kDeleteCategory, 1)).error, kDlpErrNone);
  EXPECT_EQ(Decoded<ReadRecordIdListAnswer>(
                session.Ask(Req(ReadRecordIdListRequest{other, 0, 0, 0xFFFF})))
                .recordIds,
            (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(session.Ask(DeleteRecords(other, kDeleteAllRecords, 0)).error, kDlpErrNone);
  EXPECT_EQ(
      Decoded<ReadOpenDatabaseInfoAnswer>(session.Ask(OfHandle(kDlpReadOpenDatabaseInfo, other)))
          .recordCount,
      0);

  EXPECT_EQ(session.Ask(LogEntry("Line one\n")).error, kDlpErrNone);
  EXPECT_EQ(session.Ask(LogEntry("Line two\n")).error, kDlpErrNone);
  // Other stays open: the end of the synchronization commits it.
  EXPECT_TRUE(session.Finish().ok());

  const std::map<std::string, database::Database> image = ReadImage(dir_.path());
  EXPECT_EQ(image.count("Old"), 0u);
  ASSERT_EQ(image.count("Fresh"), 1u);
  EXPECT_EQ(image.at("Fresh").records,
            (std::vector<database::Record>{MakeRecord(77, "seventy-seven")}));
  // The recorded handheld marks a database made over the connection for backup.
  EXPECT_EQ(image.at("Fresh").attributes, database::kDbAttrBackup);
  EXPECT_TRUE(image.at("Other").records.empty());
  EXPECT_EQ(dir_.Read(kSyncLogFileName), "Line one\nLine two\n");
  EXPECT_EQ(logged, (std::vector<std::string>{"Line one\n", "Line two\n"}));
  using Events = std::vector<std::string>;
  EXPECT_EQ(session.handheld().report().databases,
            (std::vector<std::pair<std::string, Events>>{{"Contacts", {"changed"}},
                                                         {"Fresh", {"created"}},
                                                         {"Old", {"deleted"}},
                                                         {"Other", {"changed"}}}));
}

TEST_F(PlayedSessionTest, NothingOfADatabaseStillOpenIsCommittedWhenTheConnectionDrops) {
  const std::string otherFile = dir_.Read("Other.pdb");
  {
    std::unique_ptr<store::ImageStore> store = OpenStore();
    PipeSession session(store.get(), OptionsFor(dir_));
    ASSERT_TRUE(session.opened().ok());
    // Closed before the drop: committed.
    const uint8_t old = HandleOf(session.Ask(Open("Old", kReadWrite)));
    EXPECT_EQ(session.Ask(Write(old, 6, "kept")).error, kDlpErrNone);
    EXPECT_EQ(session.Ask(Close(old)).error, kDlpErrNone);
    // Still open at the drop: never committed.
    const uint8_t contacts = HandleOf(session.Ask(Open("Contacts", kReadWrite)));
    EXPECT_EQ(session.Ask(Write(contacts, 0, "lost")).error, kDlpErrNone);
    EXPECT_EQ(session.Ask(DeleteRecords(contacts, kDeleteAllRecords, 0)).error, kDlpErrNone);
    const uint8_t half = HandleOf(session.Ask(Create("Half")));
    EXPECT_EQ(session.Ask(Write(half, 0, "half")).error, kDlpErrNone);
    const uint8_t other = HandleOf(session.Ask(Open("Other", kReadWrite)));
    EXPECT_EQ(session.Ask(Write(other, 0, "lost too")).error, kDlpErrNone);
    EXPECT_EQ(session.Ask(LogEntry("before the drop\n")).error, kDlpErrNone);
    const Status served = session.Drop();
    EXPECT_FALSE(served.ok());
    EXPECT_NE(served.message().find("waiting for the desktop's next request"), std::string::npos)
        << served.message();
    EXPECT_FALSE(session.handheld().ended());
  }
  EXPECT_EQ(dir_.Read("Contacts.pdb"), contactsFile_);
  EXPECT_EQ(dir_.Read("Other.pdb"), otherFile);
  const std::map<std::string, database::Database> image = ReadImage(dir_.path());
  EXPECT_EQ(image.count("Half"), 0u);
  EXPECT_EQ(IdsOf(image.at("Old")), (std::vector<uint32_t>{5, 6}));
  // What the desktop logged before it went away.
  EXPECT_EQ(dir_.Read(kSyncLogFileName), "before the drop\n");
}

TEST_F(PlayedSessionTest, TheUserAndTheClockAreTheHandheldsOwn) {
  std::unique_ptr<store::ImageStore> store = OpenStore();
  PlayedHandheldOptions options = OptionsFor(dir_);
  options.userName = "Ann Example";
  PipeSession session(store.get(), options);
  ASSERT_TRUE(session.opened().ok());
  ReadUserInfoAnswer user = Decoded<ReadUserInfoAnswer>(session.Ask(BareRequest(kDlpReadUserInfo)));
  EXPECT_EQ(user.userName, "Ann Example");
  EXPECT_FALSE(user.lastSync.isSet());

  const DlpDate synced{2024, 2, 29, 23, 59, 58, 0};
  WriteUserInfoRequest write;
  write.userId = 4242;
  write.lastSyncPc = 0xC0A80001;
  write.viewerId = 9;  // not marked as changed: stays
  write.lastSync = synced;
  write.changed = kUserInfoUserId | kUserInfoLastSyncPc | kUserInfoLastSyncDate;
  EXPECT_EQ(session.Ask(Req(write)).error, kDlpErrNone);
  user = Decoded<ReadUserInfoAnswer>(session.Ask(BareRequest(kDlpReadUserInfo)));
  EXPECT_EQ(user.userId, 4242u);
  EXPECT_EQ(user.viewerId, 0u);
  EXPECT_EQ(user.lastSyncPc, 0xC0A80001u);
  EXPECT_EQ(user.lastSync, synced);
  EXPECT_FALSE(user.lastSuccessfulSync.isSet());

  // The clock: the handheld's own until the desktop sets it.
  EXPECT_EQ(Decoded<GetSysDateTimeAnswer>(session.Ask(BareRequest(kDlpGetSysDateTime))).time,
            DlpDateFromPalmSeconds(3'900'000'000u));
  const DlpDate set{2030, 1, 2, 3, 4, 5, 0};
  EXPECT_EQ(session.Ask(Req(SetSysDateTimeRequest{set})).error, kDlpErrNone);
  EXPECT_EQ(Decoded<GetSysDateTimeAnswer>(session.Ask(BareRequest(kDlpGetSysDateTime))).time, set);
  EXPECT_EQ(session.Ask(Req(SetSysDateTimeRequest{DlpDate{2030, 13, 1, 0, 0, 0, 0}})).error,
            kDlpErrParameter);
  EXPECT_TRUE(session.Finish().ok());

  // A completed synchronization is the last successful one.
  HandheldUser saved;
  bool found = false;
  ASSERT_TRUE(LoadHandheldUser(store.get(), &saved, &found).ok());
  EXPECT_TRUE(found);
  EXPECT_EQ(saved, (HandheldUser{"Ann Example", 4242, 0, 0xC0A80001, synced, synced}));
}

TEST_F(PlayedSessionTest, ListsTheDatabasesOfRamAndRomInTheImagesOrder) {
  std::vector<database::Database> many;
  for (int i = 0; i < 25; ++i) {
    many.push_back(MakeDatabase("Db" + std::to_string(100 + i), {},
                                i % 10 == 3 ? database::kDbAttrReadOnly : database::kDbAttrBackup));
  }
  AddDatabases(dir_.path(), many);
  std::unique_ptr<store::ImageStore> store = OpenStore();
  PlayedHandheld handheld(store.get(), OptionsFor(dir_));
  std::vector<std::string> catalog;
  std::set<std::string> rom;
  for (const store::Store::Listing& listing : store->Catalog()) {
    catalog.push_back(listing.database->name);
    if (listing.database->attributes & database::kDbAttrReadOnly)
      rom.insert(listing.database->name);
  }

  struct Case {
    uint8_t which;
    size_t mostPerAnswer;
  };
  for (const Case& c : {Case{kListRam | kListMany, kPlayedListEntries}, Case{kListRam, 1},
                        Case{kListRom | kListMany, kPlayedListEntries},
                        Case{kListRam | kListRom | kListMany, kPlayedListEntries}}) {
    SCOPED_TRACE("which " + std::to_string(c.which));
    std::vector<std::string> listed;
    std::vector<std::string> expected;
    for (const std::string& name : catalog) {
      if (rom.count(name) ? (c.which & kListRom) : (c.which & kListRam)) expected.push_back(name);
    }
    uint16_t start = 0;
    for (int answers = 0; answers < 100; ++answers) {
      const DlpAnswer answer = handheld.Answer(List(c.which, start));
      if (answer.error == kDlpErrNotFound) break;
      const ReadDatabaseListAnswer list = Decoded<ReadDatabaseListAnswer>(answer);
      ASSERT_FALSE(list.databases.empty());
      EXPECT_LE(list.databases.size(), c.mostPerAnswer);
      for (const DatabaseInfo& info : list.databases) {
        EXPECT_EQ(catalog.at(info.index), info.name);
        EXPECT_EQ(info.moreFlags, rom.count(info.name) ? 0 : kDatabaseInRam);
        listed.push_back(info.name);
      }
      EXPECT_EQ(list.lastIndex, list.databases.back().index);
      const bool more = list.flags == kListMoreFollow;
      start = static_cast<uint16_t>(list.lastIndex + 1);
      EXPECT_EQ(more, listed.size() < expected.size());
      if (!more) {
        EXPECT_EQ(handheld.Answer(List(c.which, start)).error, kDlpErrNotFound);
        break;
      }
    }
    EXPECT_EQ(listed, expected);
  }

  // The memory card counts its databases of each kind.
  const ReadStorageInfoAnswer storage =
      Decoded<ReadStorageInfoAnswer>(handheld.Answer(Req(ReadStorageInfoRequest{0})));
  EXPECT_EQ(storage.romDatabases, rom.size());
  EXPECT_EQ(storage.ramDatabases, catalog.size() - rom.size());
  EXPECT_EQ(handheld.Answer(Req(ReadStorageInfoRequest{1})).error, kDlpErrNotFound);

  // A search by type and creator goes on where the last one stopped.
  FindDatabaseRequest find;
  find.by = FindDatabaseRequest::kByTypeCreator;
  find.options = kFindAttributes;
  find.searchFlags = 0x80;
  find.type = kData;
  find.creator = kMemo;
  std::vector<std::string> found;
  for (int i = 0; i < 100; ++i) {
    const DlpAnswer answer = handheld.Answer(Req(find));
    find.searchFlags = 0;
    if (answer.error == kDlpErrNotFound) break;
    found.push_back(Decoded<FindDatabaseAnswer>(answer).info.name);
  }
  EXPECT_EQ(found, catalog);
}

// The error each request gets, after the steps before it (which succeed).
struct ErrorCase {
  // The steps run in order on one handheld. The last is the one under test; those before it
  // prepare its state.
  const char* name;
  std::vector<DlpRequest> steps;
  uint16_t error;
};

std::vector<ErrorCase> ErrorCases() {
  const std::string tooLong(32, 'n');
  DlpRequest noZero = Open("Contacts", kRead);
  noZero.arguments[0].data.pop_back();
  return {
      {"OpenMissing", {Open("Missing", kRead)}, kDlpErrNotFound},
      {"OpenTwice", {Open("Contacts", kRead), Open("Contacts", kRead)}, kDlpErrDatabaseOpen},
      {"OpenOnAnotherCard", {Req(OpenDatabaseRequest{1, kRead, "Contacts"})}, kDlpErrNotFound},
      {"OpenRomForWriting", {Open("RomApp", kReadWrite)}, kDlpErrReadOnly},
      {"CreateExisting", {Create("Contacts")}, kDlpErrAlreadyExists},
      {"CreateWithoutName", {Create("")}, kDlpErrParameter},
      {"CreateNameTooLong", {Create(tooLong)}, kDlpErrParameter},
      {"WriteReadOnly", {Open("Contacts", kRead), Write(1, 0, "x")}, kDlpErrReadOnly},
      {"WriteRomRecord", {Open("RomApp", kRead), Write(1, 1, "x")}, kDlpErrReadOnly},
      {"WriteTooBig",
       {Open("Contacts", kReadWrite), Write(1, 0, std::string(kPlayedMaxRecordSize + 1, 'x'))},
       kDlpErrLimitExceeded},
      {"WriteCategoryOutOfRange",
       {Open("Contacts", kReadWrite), Write(1, 0, "x", 0, 16)},
       kDlpErrParameter},
      {"WriteIdOutOfRange",
       {Open("Contacts", kReadWrite), Write(1, 0x1000000, "x")},
       kDlpErrParameter},
      {"WriteNoneOpen", {Write(9, 0, "x")}, kDlpErrNoneOpen},
      {"ReadMissingId", {Open("Contacts", kRead), ReadById(1, 99)}, kDlpErrNotFound},
      {"ReadPastTheEnd", {Open("Contacts", kRead), ReadByIndex(1, 4)}, kDlpErrNotFound},
      {"ReadOffsetPastTheRecord",
       {Open("Contacts", kRead), ReadByIndex(1, 0, 2, 1)},
       kDlpErrParameter},
      {"DeleteMissingRecord",
       {Open("Contacts", kReadWrite), DeleteRecords(1, 0, 99)},
       kDlpErrNotFound},
      {"DeleteRecordReadOnly",
       {Open("Contacts", kRead), DeleteRecords(1, kDeleteAllRecords, 0)},
       kDlpErrReadOnly},
      {"DeleteCategoryOutOfRange",
       {Open("Contacts", kReadWrite), DeleteRecords(1, kDeleteCategory, 16)},
       kDlpErrParameter},
      {"CleanUpReadOnly",
       {Open("Contacts", kRead), OfHandle(kDlpCleanUpDatabase, 1)},
       kDlpErrReadOnly},
      {"WriteBlockReadOnly",
       {Open("Contacts", kRead),
        Req(WriteBlockRequest{BlockKind::kAppInfo, 1, database::BytesOf("x")})},
       kDlpErrReadOnly},
      {"ReadMissingBlock",
       {Open("Old", kRead), Req(ReadBlockRequest{BlockKind::kAppInfo, 1, 0, 0xFFFF})},
       kDlpErrNotFound},
      {"ReadBlockPastItsEnd",
       {Open("Contacts", kRead), Req(ReadBlockRequest{BlockKind::kAppInfo, 1, 13, 0xFFFF})},
       kDlpErrParameter},
      {"CloseNoneOpen", {Close(3)}, kDlpErrNoneOpen},
      {"HandleRequestNoneOpen", {OfHandle(kDlpReadOpenDatabaseInfo, 7)}, kDlpErrNoneOpen},
      {"DeleteOpenDatabase", {Open("Old", kRead), DeleteDb("Old")}, kDlpErrDatabaseOpen},
      {"DeleteRomDatabase", {DeleteDb("RomApp")}, kDlpErrReadOnly},
      {"DeleteMissingDatabase", {DeleteDb("Missing")}, kDlpErrNotFound},
      {"FindMissing", {FindByName("Missing")}, kDlpErrNotFound},
      {"FindByHandleNoneOpen",
       {Req(FindDatabaseRequest{FindDatabaseRequest::kByHandle, 0, 0, "", 5})},
       kDlpErrNoneOpen},
      {"ListOtherCard", {Req(ReadDatabaseListRequest{kListRam, 1, 0})}, kDlpErrNotFound},
      {"ListPastTheEnd", {List(kListRam | kListMany, 4)}, kDlpErrNotFound},
      {"SetClockOutOfRange",
       {Req(SetSysDateTimeRequest{DlpDate{2030, 2, 1, 24, 0, 0, 0}})},
       kDlpErrParameter},
      {"UnknownFunction", {BareRequest(0x28)}, kDlpErrIllegalRequest},
      {"UnknownFunctionWithArguments", {RequestOf(0x7F, Bytes{1, 2, 3})}, kDlpErrIllegalRequest},
      {"ArgumentMissing", {BareRequest(kDlpOpenDatabase)}, kDlpErrArgumentMissing},
      {"NameWithoutItsZero", {noZero}, kDlpErrParameter},
      {"ArgumentTooShort", {RequestOf(kDlpWriteRecord, Bytes{1, 0x80, 0})}, kDlpErrParameter},
      {"BareRequestWithArguments", {RequestOf(kDlpReadUserInfo, Bytes{0})}, kDlpErrParameter},
      {"AfterTheEnd", {End(), Open("Contacts", kRead)}, kDlpErrSyncCancelled},
  };
}

TEST_F(PlayedSessionTest, ErrorsAnswerWithTheHandheldsCodes) {
  for (const ErrorCase& c : ErrorCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<store::ImageStore> store = OpenStore();
    PlayedHandheld handheld(store.get(), OptionsFor(dir_));
    for (size_t i = 0; i + 1 < c.steps.size(); ++i) {
      ASSERT_EQ(handheld.Answer(c.steps[i]).error, kDlpErrNone) << "step " << i;
    }
    const DlpAnswer answer = handheld.Answer(c.steps.back());
    EXPECT_EQ(answer.function, c.steps.back().function);
    EXPECT_EQ(answer.error, c.error) << DlpErrorText(answer.error);
    EXPECT_TRUE(answer.arguments.empty());
  }
}

TEST_F(PlayedSessionTest, AFullDatabaseTakesNoMoreRecords) {
  std::vector<database::Record> records;
  for (uint32_t id = 1; id <= kSmMaxRecords; ++id) records.push_back(MakeRecord(id, ""));
  AddDatabases(dir_.path(), {MakeDatabase("Full", std::move(records))});
  std::unique_ptr<store::ImageStore> store = OpenStore();
  PlayedHandheld handheld(store.get(), OptionsFor(dir_));
  const uint8_t full = HandleOf(handheld.Answer(Open("Full", kReadWrite)));
  EXPECT_EQ(handheld.Answer(Write(full, 0, "one too many")).error, kDlpErrLimitExceeded);
  // A record replaced in place is no new record.
  EXPECT_EQ(handheld.Answer(Write(full, 7, "replaced")).error, kDlpErrNone);
}

// A database opened without write access, every ROM database among them, is never written:
// resetting its sync flags is refused as a handheld refuses it, and its file stays as it was,
// byte for byte and with its time, also after the end of the synchronization.
TEST_F(PlayedSessionTest, AReadOnlyDatabaseKeepsItsFileWhenItsSyncFlagsAreReset) {
  AddDatabases(dir_.path(), {MakeDatabase("DirtyRom", {MakeRecord(1, "rom", kSmRecordDirty)},
                                          database::kDbAttrReadOnly)});
  const struct {
    const char* name;
    const char* file;
  } kCases[] = {
      {"DirtyRom", "DirtyRom.pdb"},  // in ROM, with a dirty record
      {"Contacts", "Contacts.pdb"},  // in RAM with a dirty record, opened for reading
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(dir_.File(c.file), old);
    const std::string bytes = dir_.Read(c.file);
    std::unique_ptr<store::ImageStore> store = OpenStore();
    PipeSession session(store.get(), OptionsFor(dir_));
    ASSERT_TRUE(session.opened().ok());
    const uint8_t handle = HandleOf(session.Ask(Open(c.name, kRead)));
    EXPECT_EQ(session.Ask(OfHandle(kDlpResetSyncFlags, handle)).error, kDlpErrReadOnly);
    EXPECT_EQ(session.Ask(Close(handle)).error, kDlpErrNone);
    // Opened again and left open: the end of the synchronization closes it.
    session.Ask(OfHandle(kDlpResetSyncFlags, HandleOf(session.Ask(Open(c.name, kRead)))));
    EXPECT_TRUE(session.Finish().ok());
    EXPECT_EQ(dir_.Read(c.file), bytes);
    EXPECT_EQ(fs::last_write_time(dir_.File(c.file)), old);
    EXPECT_TRUE(session.handheld().report().databases.empty());
  }
}

// The text of count log entries of size bytes each: lines of 100 bytes that name the entry and
// the line, so that what is kept tells which entries and lines it came from.
std::vector<std::string> LogEntries(size_t count, size_t size) {
  std::vector<std::string> entries;
  for (size_t e = 0; e < count; ++e) {
    std::string entry;
    for (size_t line = 0; entry.size() < size; ++line) {
      std::string text = "entry " + std::to_string(e) + " line " + std::to_string(line) + " ";
      text.resize(std::min<size_t>(99, size - entry.size() - 1), '.');
      entry += text + "\n";
    }
    entries.push_back(entry);
  }
  return entries;
}

// The handheld keeps the most recent log entries that fit in its log, and of one larger than
// the log its last lines, as a handheld does: neither its memory nor its log file grows with
// what the desktop sends.
TEST_F(PlayedSessionTest, KeepsOnlyTheMostRecentLogAsAHandheldDoes) {
  const struct {
    const char* what;
    size_t count;
    size_t size;
    std::string kept;
  } kCases[] = {
      {"a few short entries", 3, 100,
       LogEntries(3, 100)[0] + LogEntries(3, 100)[1] + LogEntries(3, 100)[2]},
      {"many short entries: the last twenty", 3000, 100,
       [] {
         std::string kept;
         const std::vector<std::string> all = LogEntries(3000, 100);
         for (size_t e = 2980; e < 3000; ++e) kept += all[e];
         return kept;
       }()},
      {"entries of 65,000 bytes: the last twenty lines of the last", 1000, 65000,
       LogEntries(1000, 65000).back().substr(65000 - 2000)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<store::ImageStore> store = OpenStore();
    PlayedHandheld handheld(store.get(), OptionsFor(dir_));
    size_t shown = 0;
    for (const std::string& entry : LogEntries(c.count, c.size)) {
      ASSERT_EQ(handheld.Answer(LogEntry(entry)).error, kDlpErrNone);
      size_t kept = 0;
      for (const std::string& text : handheld.report().logEntries) kept += text.size();
      ASSERT_LE(kept, kPlayedSyncLogBytes);
      ++shown;
    }
    EXPECT_EQ(shown, c.count);
    std::string kept;
    for (const std::string& text : handheld.report().logEntries) kept += text;
    EXPECT_EQ(kept, c.kept);
    ASSERT_EQ(handheld.Answer(End()).error, kDlpErrNone);
    EXPECT_EQ(dir_.Read(kSyncLogFileName), c.kept);
  }
}

// Its RAM holds at most kPlayedMaxRamDatabases databases, ROM ones aside: a create past them
// gets the answer of a handheld whose memory is full, and one made room for succeeds again.
TEST_F(PlayedSessionTest, RefusesToCreateDatabasesPastWhatItsRamHolds) {
  std::unique_ptr<store::ImageStore> store = OpenStore();
  PlayedHandheld handheld(store.get(), OptionsFor(dir_));
  const size_t held = 3;  // Contacts, Old and Other; RomApp is in ROM
  size_t created = 0;
  DlpAnswer answer;
  for (size_t i = 0; i < kPlayedMaxRamDatabases + 10; ++i) {
    answer = handheld.Answer(Create("Made " + std::to_string(i)));
    if (answer.error != kDlpErrNone) break;
    ++created;
    ASSERT_EQ(handheld.Answer(Close(HandleOf(answer))).error, kDlpErrNone);
  }
  EXPECT_EQ(created, kPlayedMaxRamDatabases - held);
  EXPECT_EQ(answer.error, kDlpErrNotEnoughSpace) << DlpErrorText(answer.error);
  EXPECT_FALSE(dir_.Exists("Made " + std::to_string(created) + ".pdb"));
  EXPECT_EQ(handheld.Answer(DeleteDb("Old")).error, kDlpErrNone);
  answer = handheld.Answer(Create("Made again"));
  EXPECT_EQ(answer.error, kDlpErrNone) << DlpErrorText(answer.error);
}

// A session that lasts longer than the handheld's own limit is ended: the first request after
// the limit gets the cancel answer, as when the user cancels on the handheld, and the
// connection is closed; what is still open is not committed.
TEST_F(PlayedSessionTest, EndsASessionThatOutlastsItsLimit) {
  std::unique_ptr<store::ImageStore> store = OpenStore();
  PlayedHandheldOptions options = OptionsFor(dir_);
  options.sessionLimit = 500ms;
  PipeSession session(store.get(), options);
  ASSERT_TRUE(session.opened().ok());
  const auto start = Clock::now();
  const uint8_t contacts = HandleOf(session.Ask(Open("Contacts", kReadWrite)));
  EXPECT_EQ(session.Ask(Write(contacts, 0, "not kept")).error, kDlpErrNone);
  DlpAnswer answer;
  while (Clock::now() - start < 5s) {
    answer = session.Ask(Req(ReadSysInfoRequest{}));
    if (answer.error != kDlpErrNone) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(Clock::now() - start, 500ms);
  EXPECT_EQ(answer.error, kDlpErrSyncCancelled) << DlpErrorText(answer.error);
  // The next request finds the connection closed.
  EXPECT_EQ(session.Ask(Req(ReadSysInfoRequest{})).error, 0xFFFF);
  const Status served = session.Drop();
  EXPECT_FALSE(served.ok());
  EXPECT_NE(served.message().find("longer than the handheld's limit of 0.5 s"), std::string::npos)
      << served.message();
  EXPECT_FALSE(session.handheld().ended());
  EXPECT_EQ(dir_.Read("Contacts.pdb"), contactsFile_);
}

TEST_F(PlayedSessionTest, MalformedRequestsGetAnAnswerOrDropTheConnection) {
  std::unique_ptr<store::ImageStore> store = OpenStore();
  PipeSession session(store.get(), OptionsFor(dir_));
  ASSERT_TRUE(session.opened().ok());
  // An argument that runs past the message: a bad-wrapper answer, and the session goes on.
  Bytes answerBytes;
  ASSERT_TRUE(session.AskBytes(Bytes{kDlpOpenDatabase, 1, 0x20, 9, 0, 0x80}, &answerBytes).ok());
  DlpAnswer answer;
  ASSERT_TRUE(DecodeDlpAnswer(answerBytes.data(), answerBytes.size(), &answer).ok());
  EXPECT_EQ(answer, ErrorAnswerFor(kDlpOpenDatabase, kDlpErrBadWrapper));
  EXPECT_EQ(session.Ask(Req(ReadSysInfoRequest{})).error, kDlpErrNone);
  // No function at all: the connection is dropped.
  const uint8_t contacts = HandleOf(session.Ask(Open("Contacts", kReadWrite)));
  EXPECT_EQ(session.Ask(Write(contacts, 0, "lost")).error, kDlpErrNone);
  EXPECT_FALSE(session.AskBytes(Bytes{0x00, 0x00}, &answerBytes).ok());
  const Status served = session.Drop();
  EXPECT_EQ(served.code(), Status::Code::kCorrupt);
  EXPECT_NE(served.message().find("no Desktop Link request"), std::string::npos)
      << served.message();
  EXPECT_EQ(dir_.Read("Contacts.pdb"), contactsFile_);
}

// Every recorded request with bytes changed at random: each gets an answer of its function
// (or, without a function in its first byte, none), and the image's files stay whole.
TEST_F(PlayedSessionTest, AnyBytesGetAnAnswerOfTheirFunctionOrNone) {
  std::vector<Bytes> requests;
  for (const char* session : {"read-memo.json", "create-delete-db.json", "sync-db.json"}) {
    const std::vector<RecordedChunk> chunks = LoadSession(session);
    for (size_t i = 5; i < chunks.size(); i += 2) {
      // The end of the synchronization would leave nothing more to carry out.
      if (RecordedRequest(chunks[i]).function != kDlpEndOfSync) {
        requests.push_back(PayloadOf(chunks[i]));
      }
    }
  }
  std::unique_ptr<store::ImageStore> store = OpenStore();
  auto handheldOwned = std::make_unique<PlayedHandheld>(store.get(), OptionsFor(dir_));
  PlayedHandheld& handheld = *handheldOwned;
  ASSERT_EQ(handheld.Answer(Open("Contacts", kReadWrite)).error, kDlpErrNone);
  std::mt19937 random(20261225);
  for (int round = 0; round < 4000; ++round) {
    Bytes request = requests[random() % requests.size()];
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes && !request.empty(); ++c) {
      switch (random() % 3) {
        case 0:
          request[random() % request.size()] = static_cast<uint8_t>(random());
          break;
        case 1:
          request.resize(random() % request.size());
          break;
        default:
          request.push_back(static_cast<uint8_t>(random()));
          break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    Bytes answerBytes;
    std::string why;
    const bool answered = handheld.AnswerBytes(request, &answerBytes, &why);
    const bool hasFunction = !request.empty() && request[0] >= 1 && request[0] < 0x80;
    ASSERT_EQ(answered, hasFunction) << why;
    if (!answered) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    DlpAnswer answer;
    ASSERT_TRUE(DecodeDlpAnswer(answerBytes.data(), answerBytes.size(), &answer).ok());
    EXPECT_EQ(answer.function, request[0]);
    if (answer.error != kDlpErrNone) {
      EXPECT_TRUE(answer.arguments.empty());
      EXPECT_LE(answer.error, kDlpErrLast);
    }
  }
  EXPECT_FALSE(handheld.ended());
  handheldOwned.reset();
  store.reset();
  std::unique_ptr<store::ImageStore> reopened;
  ASSERT_TRUE(store::ImageStore::OpenForReading(dir_.path(), &reopened).ok());
  EXPECT_TRUE(reopened->problems().empty());
}

TEST_F(PlayedSessionTest, AnswersNothingBeforeTheOpeningExchange) {
  std::unique_ptr<store::ImageStore> store = OpenStore();
  PlayedHandheld handheld(store.get(), OptionsFor(dir_));
  auto pipe = MakeMemoryPipe();
  HandheldLink link(pipe.second.get(), LinkOptions{5s});
  Status served;
  std::thread server([&] { served = handheld.Serve(&link); });
  // The desktop reads the hello and sends a Desktop Link request instead of its offer.
  Packet hello;
  ASSERT_TRUE(ReadPacket(pipe.first.get(), DeadlineIn(5s), kMaxPayloadSize, &hello).ok());
  Bytes request;
  ASSERT_TRUE(EncodeDlpRequest(Req(ReadSysInfoRequest{}), &request).ok());
  ASSERT_TRUE(WritePacket(pipe.first.get(), {1, request}, DeadlineIn(5s)).ok());
  server.join();
  EXPECT_FALSE(served.ok());
  EXPECT_NE(served.message().find("offer"), std::string::npos) << served.message();
  EXPECT_FALSE(dir_.Exists(kSyncLogFileName));
}

// --- the handheld's own files ---------------------------------------------------------

TEST(HandheldUserTest, TheImageStoreLeavesTheHandheldsOwnFilesAlone) {
  ImageDir dir;
  AddDatabases(dir.path(), {MakeDatabase("Only")});
  dir.Write(kUserFileName, "name Ann\n");
  dir.Write(kSyncLogFileName, "a log line\n");
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
  EXPECT_TRUE(store->problems().empty());
  ASSERT_EQ(store->Catalog().size(), 1u);
  EXPECT_EQ(store->Catalog()[0].database->name, "Only");
}

}  // namespace
}  // namespace hotsync::netsync
