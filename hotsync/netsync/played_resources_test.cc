// The played handheld's resource databases: read, written, made and deleted over Desktop Link
// as a handheld keeps them, reaching the image's .prc files when they are closed.
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/sync_manager.h"
#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_resources.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/store/image_store.h"

namespace hotsync::netsync {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kCode = 0x636F6465;  // code
constexpr uint32_t kTver = 0x74766572;  // tver
constexpr uint8_t kRead = kSmOpenRead;
constexpr uint8_t kReadWrite = kSmOpenRead | kSmOpenWrite;

template <typename Typed>
DlpRequest Req(const Typed& typed) {
  DlpRequest request;
  EXPECT_TRUE(EncodeRequest(typed, &request).ok());
  return request;
}
DlpRequest Open(const std::string& name, uint8_t mode) {
  return Req(OpenDatabaseRequest{0, mode, name});
}
DlpRequest Close(uint8_t handle) { return Req(CloseDatabaseRequest{handle, false}); }
DlpRequest ByIndex(uint8_t handle, uint16_t index, uint16_t offset = 0, uint16_t size = 0xFFFF) {
  ReadResourceRequest read;
  read.handle = handle;
  read.index = index;
  read.offset = offset;
  read.size = size;
  return Req(read);
}
DlpRequest ByType(uint8_t handle, uint32_t type, uint16_t id) {
  ReadResourceRequest read;
  read.byType = true;
  read.handle = handle;
  read.type = type;
  read.id = id;
  return Req(read);
}
DlpRequest WriteOne(uint8_t handle, uint32_t type, uint16_t id, const std::string& data) {
  return Req(WriteResourceRequest{handle, type, id, database::BytesOf(data)});
}
DlpRequest DeleteOne(uint8_t handle, uint32_t type, uint16_t id, uint8_t flags = 0) {
  return Req(DeleteResourceRequest{handle, flags, type, id});
}
DlpRequest Count(uint8_t handle) {
  return Req(DatabaseHandleRequest{kDlpReadOpenDatabaseInfo, handle});
}

template <typename Typed>
Typed Decoded(const DlpAnswer& answer) {
  Typed typed;
  const vornsync::Status status = DecodeAnswer(answer, &typed);
  EXPECT_TRUE(status.ok()) << status.message() << " (" << DlpErrorText(answer.error) << ")";
  return typed;
}
uint8_t HandleOf(const DlpAnswer& answer) {
  DatabaseHandleAnswer handle;
  EXPECT_TRUE(DecodeAnswer(answer, answer.function, &handle).ok()) << DlpErrorText(answer.error);
  return handle.handle;
}

database::Database Program() {
  database::Database program;
  program.name = "Program";
  program.attributes = database::kDbAttrResource | database::kDbAttrBackup;
  program.type = 0x6170706C;
  program.creator = 0x50726F67;
  program.resources = {{kCode, 1, database::BytesOf("the code")},
                       {kTver, 1000, database::BytesOf("1.0")}};
  return program;
}

class PlayedResourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    dir_ =
        (fs::temp_directory_path() / ("vornsync-resources-" + std::to_string(device()))).string();
    std::unique_ptr<store::ImageStore> store;
    ASSERT_TRUE(store::ImageStore::Open(dir_, &store).ok());
    ASSERT_EQ(store->Add(Program()), 0);
    database::Database memo;
    memo.name = "Memo";
    memo.records.push_back({1, 0, 0, database::BytesOf("memo")});
    ASSERT_EQ(store->Add(memo), 0);
  }
  void TearDown() override {
    std::error_code code;
    fs::remove_all(dir_, code);
  }
  std::map<std::string, database::Database> Image() {
    std::unique_ptr<store::ImageStore> store;
    EXPECT_TRUE(store::ImageStore::OpenForReading(dir_, &store).ok());
    std::map<std::string, database::Database> databases;
    for (database::Database* database : store->List()) databases[database->name] = *database;
    return databases;
  }
  std::unique_ptr<PlayedHandheld> Handheld() {
    EXPECT_TRUE(store::ImageStore::Open(dir_, &store_).ok());
    PlayedHandheldOptions options;
    options.clock = [] { return 3'900'000'000u; };
    return std::make_unique<PlayedHandheld>(store_.get(), options);
  }

  std::string dir_;
  std::unique_ptr<store::ImageStore> store_;
};

TEST_F(PlayedResourcesTest, ReadsWritesAndDeletesResourcesAsAHandheldDoes) {
  auto handheld = Handheld();
  const uint8_t program = HandleOf(handheld->Answer(Open("Program", kReadWrite)));
  EXPECT_EQ(Decoded<ReadOpenDatabaseInfoAnswer>(handheld->Answer(Count(program))).recordCount, 2);
  EXPECT_EQ(Decoded<ResourceAnswer>(handheld->Answer(ByIndex(program, 1))),
            (ResourceAnswer{kTver, 1000, 1, 3, database::BytesOf("1.0")}));
  EXPECT_EQ(Decoded<ResourceAnswer>(handheld->Answer(ByType(program, kCode, 1))),
            (ResourceAnswer{kCode, 1, 0, 8, database::BytesOf("the code")}));
  EXPECT_EQ(Decoded<ResourceAnswer>(handheld->Answer(ByIndex(program, 0, 4, 2))),
            (ResourceAnswer{kCode, 1, 0, 8, database::BytesOf("co")}));
  // A write of a type and id there replaces it, of another adds one after the last.
  EXPECT_EQ(handheld->Answer(WriteOne(program, kCode, 1, "new code")).error, kDlpErrNone);
  EXPECT_EQ(handheld->Answer(WriteOne(program, kCode, 2, "more code")).error, kDlpErrNone);
  EXPECT_EQ(handheld->Answer(DeleteOne(program, kTver, 1000)).error, kDlpErrNone);
  EXPECT_EQ(handheld->Answer(DeleteOne(program, kTver, 1000)).error, kDlpErrNotFound);
  EXPECT_EQ(Image()["Program"], Program());  // nothing reaches the file while it is open
  EXPECT_EQ(handheld->Answer(Close(program)).error, kDlpErrNone);
  database::Database expected = Program();
  expected.resources = {{kCode, 1, database::BytesOf("new code")},
                        {kCode, 2, database::BytesOf("more code")}};
  database::Database stored = Image()["Program"];
  EXPECT_EQ(stored.resources, expected.resources);
  EXPECT_GT(stored.modificationNumber, expected.modificationNumber);

  // Every resource deleted at once.
  const uint8_t again = HandleOf(handheld->Answer(Open("Program", kReadWrite)));
  EXPECT_EQ(handheld->Answer(DeleteOne(again, 0, 0, kDeleteAllResources)).error, kDlpErrNone);
  EXPECT_EQ(Decoded<ReadOpenDatabaseInfoAnswer>(handheld->Answer(Count(again))).recordCount, 0);
  EXPECT_EQ(handheld->Answer(Close(again)).error, kDlpErrNone);
  EXPECT_TRUE(Image()["Program"].resources.empty());
}

// An install: a resource database made, filled and closed is a whole .prc of the image.
TEST_F(PlayedResourcesTest, AResourceDatabaseMadeOverTheConnectionIsWhole) {
  auto handheld = Handheld();
  CreateDatabaseRequest create;
  create.creator = 0x4E657720;
  create.type = 0x6170706C;
  create.attributes = database::kDbAttrResource;
  create.name = "Installed";
  const uint8_t made = HandleOf(handheld->Answer(Req(create)));
  EXPECT_EQ(handheld->Answer(WriteOne(made, kCode, 0, "boot")).error, kDlpErrNone);
  EXPECT_EQ(handheld->Answer(WriteOne(made, kTver, 1, "2.1")).error, kDlpErrNone);
  EXPECT_EQ(handheld->Answer(Close(made)).error, kDlpErrNone);
  const database::Database installed = Image()["Installed"];
  EXPECT_TRUE(installed.isResourceDatabase());
  EXPECT_EQ(installed.resources,
            (std::vector<database::Resource>{{kCode, 0, database::BytesOf("boot")},
                                             {kTver, 1, database::BytesOf("2.1")}}));
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "Installed.prc"));
}

TEST_F(PlayedResourcesTest, ResourceRequestsAnswerWithTheHandheldsCodes) {
  struct Case {
    const char* name;
    const char* database;  // opened first, under handle 1 ("" for none)
    uint8_t mode;
    DlpRequest request;
    uint16_t error;
  };
  const Case cases[] = {
      {"ReadNoneOpen", "", kRead, ByIndex(1, 0), kDlpErrNoneOpen},
      {"WriteNoneOpen", "", kRead, WriteOne(1, kCode, 1, "x"), kDlpErrNoneOpen},
      {"DeleteNoneOpen", "", kRead, DeleteOne(1, kCode, 1), kDlpErrNoneOpen},
      {"ReadOfARecordDatabase", "Memo", kRead, ByIndex(1, 0), kDlpErrNotSupported},
      {"WriteToARecordDatabase", "Memo", kReadWrite, WriteOne(1, kCode, 1, "x"),
       kDlpErrNotSupported},
      {"ReadPastTheEnd", "Program", kRead, ByIndex(1, 2), kDlpErrNotFound},
      {"ReadMissingType", "Program", kRead, ByType(1, kCode, 9), kDlpErrNotFound},
      {"ReadOffsetPastTheResource", "Program", kRead, ByIndex(1, 1, 4), kDlpErrParameter},
      {"WriteReadOnly", "Program", kRead, WriteOne(1, kCode, 1, "x"), kDlpErrReadOnly},
      {"DeleteReadOnly", "Program", kRead, DeleteOne(1, 0, 0, kDeleteAllResources),
       kDlpErrReadOnly},
      {"WriteTooBig", "Program", kReadWrite,
       WriteOne(1, kCode, 3, std::string(kPlayedMaxRecordSize + 1, 'x')), kDlpErrLimitExceeded},
      {"WriteSizeNotItsBytes", "Program", kReadWrite,
       RequestOf(kDlpWriteResource, Bytes{1, 0, 0x63, 0x6F, 0x64, 0x65, 0, 1, 0, 5, 'a'}),
       kDlpErrParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto handheld = Handheld();
    if (!std::string(c.database).empty()) {
      ASSERT_EQ(HandleOf(handheld->Answer(Open(c.database, c.mode))), 1);
    }
    const DlpAnswer answer = handheld->Answer(c.request);
    EXPECT_EQ(answer.function, c.request.function);
    EXPECT_EQ(answer.error, c.error) << DlpErrorText(answer.error);
    handheld.reset();
    store_.reset();
  }
  EXPECT_EQ(Image()["Program"], Program());
}

}  // namespace
}  // namespace hotsync::netsync
