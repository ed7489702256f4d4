#include "handheld/database_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "hotsync/host_session.h"
#include "hotsync/memory_store.h"
#include "util/byte_order.h"

namespace vornsync {
namespace {

using hotsync::Database;
using hotsync::HostSession;
using hotsync::MemoryStore;

constexpr uint32_t kCreator = FourCC("Vldg");
constexpr uint32_t kType = FourCC("TEmp");

TEST(OpenOrCreateDatabaseTest, CreatesAMissingDatabase) {
  MemoryStore store;
  {
    HostSession session(&store);
    uint8_t handle = 0;
    int created = 7;
    EXPECT_EQ(OpenOrCreateDatabase(&handle, "TiklaProEmployees", kCreator, kType, 2, &created),
              0);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(session.CallCount("SmCreateDatabase"), 1);
    EXPECT_EQ(CloseDatabase(handle), 0);
  }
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
    HostSession session(&store);
    uint8_t handle = 0;
    int created = 7;
    EXPECT_EQ(OpenOrCreateDatabase(&handle, "TiklaProEmployees", creator, type, 2, &created),
              kSmErrNotFound);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(session.CallCount("SmCreateDatabase"), 0);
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
  HostSession session(&store);
  uint8_t handle = 0;
  int created = 7;
  EXPECT_EQ(OpenOrCreateDatabase(&handle, "TiklaProEmployees", kCreator, kType, 2, &created), 0);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(session.CallCount("SmCreateDatabase"), 0);
  CloseDatabase(handle);
  EXPECT_EQ(store.Find("TiklaProEmployees")->version, 1);
}

TEST(OpenOrCreateDatabaseTest, FailuresAreReportedByTheirCodes) {
  {
    // An open that fails for another reason than a missing database creates nothing.
    MemoryStore store;
    HostSession session(&store);
    session.FailCall("SmOpenDatabase", 1, kSmErrTooManyOpen);
    uint8_t handle = 0;
    int created = 7;
    EXPECT_EQ(OpenOrCreateDatabase(&handle, "TiklaProEmployees", kCreator, kType, 2, &created),
              kSmErrTooManyOpen);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(session.CallCount("SmCreateDatabase"), 0);
  }
  {
    // A create that fails leaves the handle as it was.
    MemoryStore store;
    HostSession session(&store);
    session.FailCall("SmCreateDatabase", 1, kSmErrStorage);
    uint8_t handle = 0x55;
    int created = 7;
    EXPECT_EQ(OpenOrCreateDatabase(&handle, "TiklaProEmployees", kCreator, kType, 2, &created),
              kSmErrStorage);
    EXPECT_EQ(handle, 0x55);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(store.Find("TiklaProEmployees"), nullptr);
  }
}

TEST(RecordBufferTest, AttachesAZeroedBufferAndReleasesIt) {
  SmRecordRequest request;
  std::memset(&request, 0xAB, sizeof request);
  AllocRecordBuffer(&request, 69);
  ASSERT_TRUE(request.buffer != nullptr);
  EXPECT_EQ(+request.bufferSize, 69);
  EXPECT_EQ(std::vector<uint8_t>(request.buffer, request.buffer + 69), std::vector<uint8_t>(69, 0));
  uint8_t* buffer = request.buffer;
  EXPECT_EQ(FreeRecordBuffer(&request), 0);
  // The request's fields stay as they were; the caller zeroes it before reuse.
  uint8_t* after = request.buffer;  // copied out of the packed request
  EXPECT_EQ(after, buffer);
  EXPECT_EQ(+request.bufferSize, 69);
}

TEST(RecordBufferTest, ReleasingARequestWithBufferSizeZeroDoesNothing) {
  // The buffer is not the request's own (it lives on the stack): releasing it would be caught
  // by the address sanitizer.
  uint8_t own[4] = {1, 2, 3, 4};
  SmRecordRequest request;
  std::memset(&request, 0, sizeof request);
  request.buffer = own;
  EXPECT_EQ(FreeRecordBuffer(&request), 0);
  EXPECT_EQ(own[0], 1);
  std::memset(&request, 0, sizeof request);
  EXPECT_EQ(FreeRecordBuffer(&request), 0);
}

}  // namespace
}  // namespace vornsync
