// What the played handheld needs beyond the Sync Manager operations: reading a record by its
// id, replacing a whole block, and discarding what a cut-off session left open. (The image's
// removal of a database and its files that hold no database: image_store_test.cc.)
#include "hotsync/session/store_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/sync_manager.h"
#include "hotsync/store/image_store.h"
#include "platform/memory_env.h"
#include "tests/support/image_store_fixtures.h"

namespace hotsync::session {
namespace {

using vornsync::platform::MemoryEnv;

using hotsync::fixtures::FileText;
using hotsync::fixtures::Numbered;
using hotsync::fixtures::OpenImage;
constexpr const char* kImage = hotsync::fixtures::kFixtureImage;

TEST(StoreBackendAdditionsTest, ReadsARecordByItsIdWithItsIndex) {
  MemoryEnv env;
  std::unique_ptr<store::ImageStore> store = OpenImage(&env);
  ASSERT_EQ(store->Add(Numbered("Db", {10, 20, 30})), 0);
  StoreBackend backend(store.get());
  uint8_t handle = 0;
  ASSERT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead | kSmOpenWrite), 0);
  SmRecordRequest erase{};
  erase.handle = handle;
  erase.recordId = 10;
  ASSERT_EQ(backend.DeleteRecord(&erase), 0);
  uint8_t data[] = {'n', 'e', 'w'};
  SmRecordRequest write{};
  write.handle = handle;
  write.recordId = 40;
  write.dataLength = write.bufferSize = sizeof data;
  write.buffer = data;
  ASSERT_EQ(backend.WriteRecord(&write), 0);
  erase.recordId = 20;
  ASSERT_EQ(backend.DeleteRecord(&erase), 0);
  // Live records now: 30, 40.
  const struct {
    uint32_t id;
    int32_t result;
    uint16_t index;
    const char* data;
  } kCases[] = {{30, 0, 0, "record 30"},
                {40, 0, 1, "new"},
                {10, kSmErrNotFound, 0, ""},
                {20, kSmErrNotFound, 0, ""},
                {41, kSmErrNotFound, 0, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    uint8_t buffer[64] = {};
    SmRecordRequest read{};
    read.handle = handle;
    read.recordId = c.id;
    read.buffer = buffer;
    read.bufferSize = sizeof buffer;
    ASSERT_EQ(backend.ReadRecordById(&read), c.result);
    if (c.result != 0) continue;
    const uint16_t index = read.recordIndex;  // copied out of the packed request
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read.dataLength), c.data);
  }
  SmRecordRequest read{};
  read.recordId = 30;
  read.handle = handle + 1;
  EXPECT_EQ(backend.ReadRecordById(&read), kSmErrBadArgument);
}

TEST(StoreBackendAdditionsTest, ReplacesAWholeBlockAndRemovesOne) {
  MemoryEnv env;
  std::unique_ptr<store::ImageStore> store = OpenImage(&env);
  ASSERT_EQ(store->Add(Numbered("Db", {1})), 0);
  StoreBackend backend(store.get());
  uint8_t reader = 0;
  ASSERT_EQ(backend.OpenDatabase("Db", 0, &reader, kSmOpenRead), 0);
  EXPECT_EQ(backend.ReplaceBlock(reader, StoreBackend::Block::kAppInfo, database::BytesOf("x")),
            kSmErrReadOnly);
  ASSERT_EQ(backend.CloseDatabase(reader), 0);

  uint8_t handle = 0;
  ASSERT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead | kSmOpenWrite), 0);
  EXPECT_EQ(backend.ReplaceBlock(handle, StoreBackend::Block::kAppInfo, database::BytesOf("short")),
            0);
  EXPECT_EQ(
      backend.ReplaceBlock(handle, StoreBackend::Block::kSortInfo, database::BytesOf("sorted")), 0);
  EXPECT_EQ(
      backend.ReplaceBlock(handle, StoreBackend::Block::kSortInfo, database::Bytes(0x10000, 1)),
      kSmErrRecordTooLarge);
  EXPECT_EQ(backend.ReplaceBlock(9, StoreBackend::Block::kAppInfo, database::BytesOf("x")),
            kSmErrBadArgument);
  ASSERT_EQ(backend.CloseDatabase(handle), 0);
  {
    std::unique_ptr<store::ImageStore> reading;
    ASSERT_TRUE(store::ImageStore::OpenForReading(kImage, &reading, &env).ok());
    const database::Database* db = reading->Find("Db");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->appInfo, database::BytesOf("short"));  // not "shortg application block"
    EXPECT_EQ(db->sortInfo, database::BytesOf("sorted"));
  }
  ASSERT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead | kSmOpenWrite), 0);
  EXPECT_EQ(backend.ReplaceBlock(handle, StoreBackend::Block::kAppInfo, std::nullopt), 0);
  ASSERT_EQ(backend.CloseDatabase(handle), 0);
  std::unique_ptr<store::ImageStore> reading;
  ASSERT_TRUE(store::ImageStore::OpenForReading(kImage, &reading, &env).ok());
  EXPECT_FALSE(reading->Find("Db")->appInfo.has_value());
  EXPECT_EQ(reading->Find("Db")->sortInfo, database::BytesOf("sorted"));
}

TEST(StoreBackendAdditionsTest, DiscardingLeavesTheFilesAsTheyWere) {
  MemoryEnv env;
  std::unique_ptr<store::ImageStore> store = OpenImage(&env);
  ASSERT_EQ(store->Add(Numbered("Db", {1, 2})), 0);
  const std::string before = FileText(&env, "Db.pdb");
  {
    StoreBackend backend(store.get());
    uint8_t handle = 0;
    ASSERT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead | kSmOpenWrite), 0);
    SmRecordRequest erase{};
    erase.handle = handle;
    erase.recordId = 1;
    ASSERT_EQ(backend.DeleteRecord(&erase), 0);
    SmCreateRequest create{};
    std::memcpy(create.name, "New", 3);
    ASSERT_EQ(backend.CreateDatabase(&create), 0);
    backend.DiscardAll();
    EXPECT_EQ(backend.OpenedDatabase(handle), nullptr);
  }  // the backend's end closes nothing more
  EXPECT_EQ(FileText(&env, "Db.pdb"), before);
  EXPECT_EQ(FileText(&env, "New.pdb"), "(none)");
  EXPECT_EQ(store->Find("Db")->attributes & database::kDbAttrOpen, 0);
}

}  // namespace
}  // namespace hotsync::session
