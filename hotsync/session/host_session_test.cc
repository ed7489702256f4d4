// The fault switch of a session: runs of failing calls, and calls that fail for ever.
#include "hotsync/session/host_session.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/sync_manager.h"
#include "hotsync/store/memory_store.h"

namespace hotsync::session {
namespace {

// The results of calls calls of SmFinishDatabase on a handle that is not open (0x4002 when no
// fault fires).
std::vector<int32_t> Results(HostSession& session, int calls) {
  std::vector<int32_t> results;
  for (int i = 0; i < calls; ++i) results.push_back(SmFinishDatabase(99));
  EXPECT_EQ(session.CallCount("SmFinishDatabase"), calls);
  return results;
}

constexpr int32_t kBad = kSmErrBadArgument;

TEST(HostSessionFaultTest, FailCallsFailsARunOfCallsOrEveryCallFromOneOn) {
  store::MemoryStore store;
  {
    HostSession session(&store);
    session.FailCalls("SmFinishDatabase", 2, 3, kSmErrStorage);
    EXPECT_EQ(Results(session, 6), (std::vector<int32_t>{kBad, kSmErrStorage, kSmErrStorage,
                                                         kSmErrStorage, kBad, kBad}));
  }
  {
    HostSession session(&store);
    session.FailCalls("", 3, 0, kSmErrNoSession);
    EXPECT_EQ(Results(session, 5), (std::vector<int32_t>{kBad, kBad, kSmErrNoSession,
                                                         kSmErrNoSession, kSmErrNoSession}));
  }
  {
    // Where faults overlap, the one set first gives the code; FailCall is a run of one.
    HostSession session(&store);
    session.FailCall("SmFinishDatabase", 2, kSmErrGeneric);
    session.FailCalls("SmFinishDatabase", 1, 0, kSmErrReadOnly);
    EXPECT_EQ(Results(session, 3),
              (std::vector<int32_t>{kSmErrReadOnly, kSmErrGeneric, kSmErrReadOnly}));
  }
}

}  // namespace
}  // namespace hotsync::session
