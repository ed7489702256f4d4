#include "handheld/database_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "util/byte_order.h"

namespace vornsync {
namespace {

using hotsync::database::Database;
using hotsync::session::HostSession;
using hotsync::store::MemoryStore;

constexpr uint32_t kCreator = FourCC("Vldg");
constexpr uint32_t kType = FourCC("TEmp");

// What one OpenOrCreateDatabase of "TiklaProEmployees" (version 2) on a store did; faults are
// set on the session before it. A database it opened is closed again inside the session.
struct Opened {
  int32_t result = 0;
  uint8_t handle = 0;       // as the call left it
  int created = 7;          // as the call left it (7 before it)
  int createCalls = 0;      // SmCreateDatabase calls
  int32_t closeResult = 0;  // CloseDatabase of the handle, when one was opened
};

Opened OpenOrCreate(MemoryStore* store, uint32_t creator = kCreator, uint32_t type = kType,
                    const std::function<void(HostSession&)>& faults = nullptr,
                    uint8_t handleBefore = 0) {
  Opened out;
  HostSession session(store);
  if (faults) faults(session);
  out.handle = handleBefore;
  out.result =
      OpenOrCreateDatabase(&out.handle, "TiklaProEmployees", creator, type, 2, &out.created);
  out.createCalls = session.CallCount("SmCreateDatabase");
  if (out.result == 0 && out.handle != 0) out.closeResult = CloseDatabase(out.handle);
  return out;
}

TEST(OpenOrCreateDatabaseTest, CreatesAMissingDatabase) {
  MemoryStore store;
  Opened opened = OpenOrCreate(&store);
  EXPECT_EQ(opened.result, 0);
  EXPECT_NE(opened.handle, 0);
  EXPECT_EQ(opened.created, 1);
  EXPECT_EQ(opened.createCalls, 1);
  EXPECT_EQ(opened.closeResult, 0);
  const Database* db = store.Find("TiklaProEmployees");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->version, 2);
  EXPECT_EQ(db->creator, kCreator);
  EXPECT_EQ(db->type, kType);
  EXPECT_EQ(db->attributes, kCreateFlags);
  EXPECT_TRUE(db->records.empty());
}

TEST(OpenOrCreateDatabaseTest, WithoutCreatorOrTypeNothingIsCreated) {
  for (auto [creator, type] : {std::pair<uint32_t, uint32_t>{0, kType}, {kCreator, 0}}) {
    MemoryStore store;
    Opened opened = OpenOrCreate(&store, creator, type);
    EXPECT_EQ(opened.result, kSmErrNotFound);
    EXPECT_EQ(opened.created, 0);
    EXPECT_EQ(opened.handle, 0);
    EXPECT_EQ(opened.createCalls, 0);
    EXPECT_EQ(store.Find("TiklaProEmployees"), nullptr);
  }
}

TEST(OpenOrCreateDatabaseTest, OpensAnExistingDatabaseWhateverItsCodesAndVersion) {
  Database old;
  old.name = "TiklaProEmployees";
  old.version = 1;
  old.creator = FourCC("abcd");
  old.type = FourCC("wxyz");
  MemoryStore store({old});
  Opened opened = OpenOrCreate(&store);
  EXPECT_EQ(opened.result, 0);
  EXPECT_NE(opened.handle, 0);
  EXPECT_EQ(opened.created, 0);
  EXPECT_EQ(opened.createCalls, 0);
  EXPECT_EQ(store.Find("TiklaProEmployees")->version, 1);
}

TEST(OpenOrCreateDatabaseTest, FailuresAreReportedByTheirCodes) {
  struct Case {
    const char* label;
    const char* failingCall;
    int32_t error;
    uint8_t handleBefore;
    int createCalls;  // SmCreateDatabase calls expected
  };
  const Case cases[] = {
      {"an open that fails for another reason than a missing database creates nothing",
       "SmOpenDatabase", kSmErrTooManyOpen, 0, 0},
      {"a create that fails leaves the handle as it was", "SmCreateDatabase", kSmErrStorage, 0x55,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryStore store;
    Opened opened = OpenOrCreate(
        &store, kCreator, kType,
        [&](HostSession& session) { session.FailCall(c.failingCall, 1, c.error); }, c.handleBefore);
    EXPECT_EQ(opened.result, c.error);
    EXPECT_EQ(opened.handle, c.handleBefore);
    EXPECT_EQ(opened.created, 0);
    EXPECT_EQ(opened.createCalls, c.createCalls);
    EXPECT_EQ(store.Find("TiklaProEmployees"), nullptr);
  }
}

TEST(RecordBufferTest, AttachesAZeroedBufferForItsLifetime) {
  SmRecordRequest request;
  std::memset(&request, 0xAB, sizeof request);
  {
    const RecordBuffer buffer(&request, 69);
    ASSERT_TRUE(request.buffer != nullptr);
    EXPECT_EQ(+request.bufferSize, 69);
    EXPECT_EQ(std::vector<uint8_t>(request.buffer, request.buffer + 69),
              std::vector<uint8_t>(69, 0));
  }
  // Released with the RecordBuffer (the address sanitizer's leak check would say otherwise);
  // the other fields stay as they were.
  EXPECT_EQ(request.handle, 0xAB);
}

TEST(RecordBufferTest, ASizeOfZeroAttachesNoBytes) {
  uint8_t own[4] = {1, 2, 3, 4};
  SmRecordRequest request;
  std::memset(&request, 0, sizeof request);
  request.buffer = own;
  {
    const RecordBuffer buffer(&request, 0);
    EXPECT_EQ(+request.bufferSize, 0);
  }
  EXPECT_EQ(own[0], 1);
}

}  // namespace
}  // namespace vornsync
