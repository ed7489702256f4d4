#include "hotsync/netsync/bounded_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hotsync/netsync/memory_pipe.h"

namespace hotsync::netsync {
namespace {

using namespace std::chrono_literals;
using Limit = BoundedTransport::Limit;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The peer sends 10 bytes; the bounded end reads them in reads of the sizes given.
TEST(BoundedTransportTest, TheBytesReadStopAtTheLimit) {
  const struct {
    uint64_t maxBytes;
    std::vector<size_t> reads;
    size_t okReads;  // the reads that succeed; the next one reaches the limit
  } kCases[] = {
      {10, {4, 6}, 2}, {10, {10}, 1}, {9, {4, 6}, 1}, {9, {10}, 0}, {0, {1}, 0},
  };
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.maxBytes);
    auto [near, far] = MakeMemoryPipe();
    ASSERT_TRUE(far->WriteAll(data, sizeof data, DeadlineIn(1s)).ok());
    BoundedTransport bounded(near.get(), DeadlineIn(60s), c.maxBytes);
    uint8_t got[10];
    size_t i = 0;
    for (; i < c.reads.size(); ++i) {
      const vornsync::Status read = bounded.ReadExactly(got, c.reads[i], DeadlineIn(1s));
      if (i < c.okReads) {
        EXPECT_TRUE(read.ok()) << read.message();
        continue;
      }
      EXPECT_FALSE(read.ok());
      EXPECT_TRUE(Contains(read.message(), "more than " + std::to_string(c.maxBytes) + " bytes"))
          << read.message();
      EXPECT_FALSE(Contains(read.message(), "timed out")) << read.message();
      break;
    }
    EXPECT_EQ(bounded.limitReached(), c.okReads < c.reads.size() ? Limit::kBytes : Limit::kNone);
    if (bounded.limitReached() != Limit::kNone) {
      // The connection is closed: the peer learns at once, and later reads fail as well.
      EXPECT_FALSE(far->ReadExactly(got, 1, DeadlineIn(5s)).ok());
      EXPECT_FALSE(bounded.ReadExactly(got, 1, DeadlineIn(1s)).ok());
    }
  }
}

// A peer that sends nothing: a read waits until its own deadline or the session's end,
// whichever comes first; only the session's end counts as the limit.
TEST(BoundedTransportTest, NoWaitGoesPastTheSessionsEnd) {
  const struct {
    std::chrono::milliseconds sessionLeft;
    std::chrono::milliseconds readWait;
    Limit limit;
  } kCases[] = {
      {100ms, 10s, Limit::kDuration},
      {10s, 100ms, Limit::kNone},
  };
  for (const auto& c : kCases) {
    auto [near, far] = MakeMemoryPipe();
    BoundedTransport bounded(near.get(), DeadlineIn(c.sessionLeft), 1000);
    const auto start = Clock::now();
    uint8_t byte;
    const vornsync::Status read = bounded.ReadExactly(&byte, 1, DeadlineIn(c.readWait));
    EXPECT_FALSE(read.ok());
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(bounded.limitReached(), c.limit) << read.message();
    EXPECT_EQ(Contains(read.message(), "timed out"), c.limit == Limit::kNone) << read.message();
    EXPECT_EQ(read.IsTimedOut(), c.limit == Limit::kNone) << read.message();
  }
  // Writes are bounded alike, and none is made once the session has ended.
  auto [near, far] = MakeMemoryPipe();
  BoundedTransport bounded(near.get(), DeadlineIn(50ms), 1000);
  uint8_t byte = 0;
  EXPECT_TRUE(bounded.WriteAll(&byte, 1, DeadlineIn(1s)).ok());
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(bounded.WriteAll(&byte, 1, DeadlineIn(1s)).ok());
  EXPECT_FALSE(bounded.ReadExactly(&byte, 1, DeadlineIn(1s)).ok());
  EXPECT_EQ(bounded.limitReached(), Limit::kDuration);
}

}  // namespace
}  // namespace hotsync::netsync
