// The Sync Manager operations over the memory store: what every conduit test relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/hotsync_log.h"
#include "host/sync_manager.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"

namespace hotsync::session {
namespace {

database::Record R(uint32_t id, const std::string& text, uint8_t attributes = 0,
                   uint8_t category = 0) {
  return database::Record{id, attributes, category, database::BytesOf(text)};
}

database::Database Db(const std::string& name, std::vector<database::Record> records) {
  database::Database db;
  db.name = name;
  db.version = 2;
  db.type = 0x54507270;
  db.creator = 0x56726E3F;
  db.records = std::move(records);
  return db;
}

class SmTest : public ::testing::Test {
 protected:
  uint8_t Open(const char* name) {
    uint8_t handle = 0;
    EXPECT_EQ(SmOpenDatabase(name, 0, &handle, 0xE0), 0);
    return handle;
  }
  int32_t Read(uint8_t handle, uint16_t index, SmRecordRequest* request, uint8_t* buffer,
               uint16_t size) {
    std::memset(request, 0, sizeof *request);
    request->handle = handle;
    request->recordIndex = index;
    request->buffer = buffer;
    request->bufferSize = size;
    return SmReadRecordByIndex(request);
  }
  int32_t Write(uint8_t handle, uint32_t id, const std::string& text, uint8_t attributes = 0,
                int16_t category = 0) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    SmRecordRequest request{};
    request.handle = handle;
    request.recordId = id;
    request.attributes = attributes;
    request.category = category;
    request.buffer = bytes.data();
    request.bufferSize = static_cast<uint16_t>(bytes.size());
    request.dataLength = static_cast<uint32_t>(bytes.size());
    lastId = 0;
    int32_t result = SmWriteRecord(&request);
    lastId = request.recordId;
    return result;
  }
  int32_t Delete(uint8_t handle, uint32_t id) {
    SmRecordRequest request{};
    request.handle = handle;
    request.recordId = id;
    return SmDeleteRecord(&request);
  }
  std::vector<uint32_t> Ids(const std::string& name) {
    std::vector<uint32_t> ids;
    for (const database::Record& r : store.Find(name)->records) ids.push_back(r.uniqueId);
    return ids;
  }

  store::MemoryStore store{
      {Db("A", {R(10, "ten"), R(11, "eleven", kSmRecordDirty, 3), R(12, "twelve")}), Db("B", {})}};
  uint32_t lastId = 0;
};

TEST_F(SmTest, ReadFillsRequestAndReportsFullSizeOfALargerRecord) {
  HostSession session(&store);
  uint8_t handle = Open("A");
  uint8_t buffer[4] = {};
  SmRecordRequest request;
  ASSERT_EQ(Read(handle, 1, &request, buffer, sizeof buffer), 0);
  EXPECT_EQ(uint32_t{request.recordId}, 11u);
  EXPECT_EQ(request.attributes, kSmRecordDirty);
  EXPECT_EQ(+request.category, 3);
  EXPECT_EQ(uint32_t{request.dataLength}, 6u);  // "eleven", of which 4 bytes fit
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "elev");
  EXPECT_EQ(Read(handle, 3, &request, buffer, sizeof buffer), kSmErrNotFound);
}

TEST_F(SmTest, DeleteShiftsTheFollowingRecordsDownAtOnce) {
  {
    HostSession session(&store);
    uint8_t handle = Open("A");
    ASSERT_EQ(Delete(handle, 10), 0);
    uint8_t buffer[16];
    SmRecordRequest request;
    ASSERT_EQ(Read(handle, 0, &request, buffer, sizeof buffer), 0);
    EXPECT_EQ(uint32_t{request.recordId}, 11u);
    EXPECT_EQ(Delete(handle, 10), kSmErrNotFound);
    EXPECT_EQ(SmCloseDatabase(handle), 0);
  }
  EXPECT_EQ(Ids("A"), (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(store.CommitCount("A"), 1);
}

TEST_F(SmTest, WriteAddsWithNewIdAppendsGivenIdAndReplacesInPlace) {
  {
    HostSession session(&store);
    uint8_t handle = Open("A");
    ASSERT_EQ(Write(handle, 0, "new"), 0);
    uint32_t fresh = lastId;
    EXPECT_NE(fresh, 0u);
    EXPECT_TRUE(fresh != 10 && fresh != 11 && fresh != 12);
    ASSERT_EQ(Write(handle, 500, "given", 0, 1), 0);
    ASSERT_EQ(Write(handle, 11, "replaced", 0, 15), 0);
    EXPECT_EQ(Write(handle, 0, "bad category", 0, 16), kSmErrBadArgument);
    SmCloseDatabase(handle);
    EXPECT_EQ(Ids("A"), (std::vector<uint32_t>{10, 11, 12, fresh, 500}));
  }
  EXPECT_EQ(store.Find("A")->records[1], R(11, "replaced", 0, 15));
}

TEST_F(SmTest, NewIdsSkipIdsInUse) {
  store.Find("B")->uniqueIdSeed = 4;
  store.Find("B")->records = {R(5, "five"), R(6, "six")};
  HostSession session(&store);
  uint8_t handle = Open("B");
  ASSERT_EQ(Write(handle, 0, "x"), 0);
  EXPECT_EQ(lastId, 7u);
}

TEST_F(SmTest, PurgeRemovesDeletedAndArchivedFinishClearsDirty) {
  store.Find("B")->records = {R(1, "a", kSmRecordDeleted), R(2, "b", kSmRecordDirty),
                              R(3, "c", kSmRecordArchived), R(4, "d", kSmRecordDirty | 0x10)};
  {
    HostSession session(&store);
    uint8_t handle = Open("B");
    ASSERT_EQ(SmPurgeDeletedRecords(handle), 0);
    ASSERT_EQ(SmFinishDatabase(handle), 0);
  }
  EXPECT_EQ(store.Find("B")->records,
            (std::vector<database::Record>{R(2, "b"), R(4, "d", kSmRecordSecret)}));
}

TEST_F(SmTest, DatabaseHoldsAtMost65535Records) {
  std::vector<database::Record> many;
  for (uint32_t id = 1; id <= kSmMaxRecords; ++id) many.push_back(R(id, ""));
  store.Find("B")->records = std::move(many);
  HostSession session(&store);
  uint8_t handle = Open("B");
  EXPECT_EQ(Write(handle, 0, "one too many"), kSmErrDatabaseFull);
  EXPECT_EQ(Write(handle, 7, "replacing is fine"), 0);
  ASSERT_EQ(Delete(handle, 1), 0);
  EXPECT_EQ(Write(handle, 0, "room again"), 0);
}

TEST_F(SmTest, ManyDeletesAndReadsByIndexStayConsistent) {
  std::vector<database::Record> many;
  for (uint32_t id = 1; id <= 5000; ++id) many.push_back(R(id, ""));
  store.Find("B")->records = std::move(many);
  HostSession session(&store);
  uint8_t handle = Open("B");
  for (uint32_t id = 2; id <= 5000; id += 2) ASSERT_EQ(Delete(handle, id), 0);
  uint32_t firstNew = 0;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Write(handle, 0, "x"), 0);
    if (i == 0) firstNew = lastId;
  }
  SmRecordRequest request;
  for (uint16_t index = 0; index < 2500; index += 97) {
    ASSERT_EQ(Read(handle, index, &request, nullptr, 0), 0);
    EXPECT_EQ(uint32_t{request.recordId}, 2u * index + 1);
  }
  ASSERT_EQ(Read(handle, 2500, &request, nullptr, 0), 0);
  EXPECT_EQ(uint32_t{request.recordId}, firstNew);  // new records come after the survivors
  EXPECT_EQ(Read(handle, 2600, &request, nullptr, 0), kSmErrNotFound);
}

// Reads by index after any mix of appends and deletes see the records in order: before the
// first delete, between deletes and appends, and after a purge.
TEST_F(SmTest, ReadsByIndexFollowEveryMixOfChanges) {
  std::vector<database::Record> start;
  for (uint32_t id = 1; id <= 40; ++id) start.push_back(R(id, ""));
  store.Find("B")->records = start;
  std::vector<uint32_t> expected;
  for (const database::Record& r : start) expected.push_back(r.uniqueId);
  HostSession session(&store);
  uint8_t handle = Open("B");
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    SmRecordRequest request;
    for (size_t index = 0; index < expected.size(); ++index) {
      ASSERT_EQ(Read(handle, static_cast<uint16_t>(index), &request, nullptr, 0), 0) << index;
      EXPECT_EQ(uint32_t{request.recordId}, expected[index]) << index;
    }
    EXPECT_EQ(Read(handle, static_cast<uint16_t>(expected.size()), &request, nullptr, 0),
              kSmErrNotFound);
  };
  check("as opened");
  uint32_t next = 1000;
  for (int round = 0; round < 30; ++round) {
    if (round % 3 != 2) {
      ASSERT_EQ(Write(handle, next, "new"), 0);
      expected.push_back(next++);
    } else {
      size_t at = (static_cast<size_t>(round) * 7) % expected.size();
      ASSERT_EQ(Delete(handle, expected[at]), 0);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    }
    check("round " + std::to_string(round));
  }
  ASSERT_EQ(SmPurgeDeletedRecords(handle), 0);
  check("purged");
  ASSERT_EQ(Write(handle, next, "after the purge"), 0);
  expected.push_back(next);
  check("appended after the purge");
}

TEST_F(SmTest, OpenAndCreate) {
  HostSession session(&store);
  uint8_t handle = 0;
  EXPECT_EQ(SmOpenDatabase("missing", 0, &handle, 0xE0), kSmErrNotFound);
  uint8_t a = Open("A");
  EXPECT_EQ(SmOpenDatabase("A", 0, &handle, 0xE0), kSmErrAlreadyOpen);
  SmCreateRequest create{};
  create.creator = 1;
  create.type = 2;
  create.flags = 8;
  create.version = 2;
  std::strcpy(create.name, "New");
  ASSERT_EQ(SmCreateDatabase(&create), 0);
  EXPECT_NE(create.handle, 0);
  EXPECT_NE(create.handle, a);
  EXPECT_EQ(SmCreateDatabase(&create), kSmErrAlreadyExists);
  std::memset(create.name, 'x', sizeof create.name);  // no terminator
  EXPECT_EQ(SmCreateDatabase(&create), kSmErrBadArgument);
  ASSERT_NE(store.Find("New"), nullptr);
  EXPECT_EQ(store.Find("New")->attributes & 0x7FFF, 8);
}

TEST_F(SmTest, AppInfoBlockReadReportsSizeAndWriteKeepsBytesBeyondTheBuffer) {
  store.Find("A")->appInfo = database::BytesOf("0123456789");
  {
    HostSession session(&store);
    uint8_t handle = Open("A");
    uint8_t buffer[4] = {};
    SmBlockRequest request{};
    request.buffer = buffer;
    request.bufferSize = sizeof buffer;
    ASSERT_EQ(SmReadAppInfoBlock(handle, &request), 0);
    EXPECT_EQ(uint32_t{request.dataLength}, 10);
    EXPECT_EQ(std::memcmp(buffer, "0123", 4), 0);
    const char kNewBlock[4] = {'a', 'b', 'c', 'd'};
    std::memcpy(buffer, kNewBlock, sizeof kNewBlock);
    ASSERT_EQ(SmWriteAppInfoBlock(handle, &request), 0);
    uint8_t none = Open("B");
    EXPECT_EQ(SmReadAppInfoBlock(none, &request), kSmErrNotFound);
  }
  EXPECT_EQ(*store.Find("A")->appInfo, database::BytesOf("abcd456789"));
}

TEST_F(SmTest, DatabaseListPagesInNameOrder) {
  HostSession session(&store);
  SmDatabaseListEntry entries[1];
  uint16_t count = 1;
  ASSERT_EQ(SmReadDatabaseList(0, 0, 1, entries, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(entries[0].name, "A");
  EXPECT_EQ(entries[0].recordCount, 3u);
  count = 1;
  ASSERT_EQ(SmReadDatabaseList(0, 1, 1, entries, &count), 0);
  EXPECT_STREQ(entries[0].name, "B");
  count = 1;
  EXPECT_EQ(SmReadDatabaseList(0, 2, 1, entries, &count), kSmErrNotFound);
  EXPECT_EQ(count, 0);
}

TEST_F(SmTest, FaultSwitchFailsTheNthCallOfAnOperationOrOfAll) {
  HostSession session(&store);
  session.FailCall("SmWriteRecord", 2, kSmErrStorage);
  session.FailCall("", 6, kSmErrGeneric);
  uint8_t handle = Open("B");                          // call 1
  EXPECT_EQ(Write(handle, 0, "a"), 0);                 // 2
  EXPECT_EQ(Write(handle, 0, "b"), kSmErrStorage);     // 3: second write
  EXPECT_EQ(Write(handle, 0, "c"), 0);                 // 4
  EXPECT_EQ(SmFinishDatabase(handle), 0);              // 5
  EXPECT_EQ(SmFinishDatabase(handle), kSmErrGeneric);  // 6
  EXPECT_EQ(session.CallCount("SmWriteRecord"), 3);
  EXPECT_EQ(session.CallCount(""), 6);
  SmCloseDatabase(handle);
  EXPECT_EQ(store.Find("B")->records.size(), 2u);
}

TEST_F(SmTest, LogCollectsLinesAndNothingWithoutASession) {
  EXPECT_EQ(HsLogAdd("lost", -1, 0), kSmErrNoSession);
  uint8_t handle = 0;
  EXPECT_EQ(SmOpenDatabase("A", 0, &handle, 0xE0), kSmErrNoSession);
  HostSession session(&store);
  std::vector<LogLine> seen;
  session.SetLogListener([&seen](const LogLine& line) { seen.push_back(line); });
  HsLogAdd("one %s", -1, 0);
  HsLogAdd("", 19, 0);
  std::vector<LogLine> expected{{"one %s", -1}, {"", 19}};
  EXPECT_EQ(session.log(), expected);
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace hotsync::session
