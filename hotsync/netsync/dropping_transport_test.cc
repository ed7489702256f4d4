#include "hotsync/netsync/dropping_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "hotsync/netsync/memory_pipe.h"

namespace hotsync::netsync {
namespace {

using namespace std::chrono_literals;

// Writes through the dropping end and reads what arrived at the other end of a pipe.
TEST(DroppingTransportTest, PassesTheBytesBeforeTheDropAndThenEndsBothSides) {
  const struct {
    uint64_t dropAfter;
    size_t arrived;  // bytes of the 10 written that reach the other end
    bool writeFails;
  } kCases[] = {{0, 0, true}, {4, 4, true}, {9, 9, true}, {10, 10, false}, {kNeverDrop, 10, false}};
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dropAfter);
    auto [near, far] = MakeMemoryPipe();
    DroppingTransport dropping(near.get(), c.dropAfter);
    const vornsync::Status written = dropping.WriteAll(data, sizeof data, DeadlineIn(1s));
    EXPECT_EQ(written.ok(), !c.writeFails) << written.message();
    EXPECT_EQ(dropping.dropped(), c.writeFails);
    EXPECT_EQ(dropping.bytesPassed(), c.arrived);
    uint8_t got[10] = {};
    if (c.arrived > 0) {
      ASSERT_TRUE(far->ReadExactly(got, c.arrived, DeadlineIn(1s)).ok());
      EXPECT_EQ(0, memcmp(got, data, c.arrived));
    }
    // After a drop the other side reads the end of the stream at once, not a timeout.
    if (c.writeFails) {
      const vornsync::Status more = far->ReadExactly(got, 1, DeadlineIn(10s));
      EXPECT_FALSE(more.ok());
      EXPECT_EQ(more.message().find("timed out"), std::string::npos) << more.message();
      EXPECT_FALSE(dropping.WriteAll(data, 1, DeadlineIn(1s)).ok());
      EXPECT_FALSE(dropping.ReadExactly(got, 1, DeadlineIn(1s)).ok());
    }
  }
}

// Reads count towards the same number: a read that reaches it takes the bytes before it, fails,
// and the writer's end sees the connection closed.
TEST(DroppingTransportTest, CountsReadsAndWritesTogether) {
  auto [near, far] = MakeMemoryPipe();
  DroppingTransport dropping(near.get(), 7);
  const uint8_t out[3] = {1, 2, 3};
  ASSERT_TRUE(dropping.WriteAll(out, sizeof out, DeadlineIn(1s)).ok());
  const uint8_t in[6] = {10, 11, 12, 13, 14, 15};
  ASSERT_TRUE(far->WriteAll(in, sizeof in, DeadlineIn(1s)).ok());
  uint8_t got[6] = {};
  ASSERT_TRUE(dropping.ReadExactly(got, 2, DeadlineIn(1s)).ok());
  EXPECT_EQ(got[1], 11);
  const vornsync::Status read = dropping.ReadExactly(got, 4, DeadlineIn(1s));
  EXPECT_FALSE(read.ok());
  EXPECT_NE(read.message().find("dropped after 7 bytes"), std::string::npos) << read.message();
  EXPECT_EQ(got[0], 12);  // the two bytes before the drop were read
  EXPECT_EQ(got[1], 13);
  EXPECT_EQ(dropping.bytesPassed(), 7u);
  EXPECT_FALSE(far->WriteAll(in, 1, DeadlineIn(1s)).ok());
}

}  // namespace
}  // namespace hotsync::netsync
