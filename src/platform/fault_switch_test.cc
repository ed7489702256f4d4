/*
 * Checks the fault switch from text to effect: parsing for one layer, the failing positions of
 * each kind of call, and the lookup of names in both directions. The tests work on ParseFaults and
 * on a local FaultSwitch rather than the process switch, so they neither depend on the environment
 * nor leave faults behind.
 */
#include "platform/fault_switch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vornsync::platform {
namespace {

TEST(FaultSwitchTest, ParsesTheFaultsOfOneLayer) {
  struct Case {
    std::string text;
    bool allRead;
    std::vector<InjectedFault> expected;
  };
  // Each expected fault lists call, first, count and errno. The last text holds an unknown call,
  // position 0, a position without digits, an unknown errno and an entry of three fields; none of
  // them yields a fault.
  const Case cases[] = {
      {"image:write:3:ENOSPC", true, {{SystemCall::kWrite, 3, 1, ENOSPC}}},
      {"image:rename:2+:EIO", true, {{SystemCall::kRename, 2, 0, EIO}}},
      {"image:flush:1x3:EACCES,desktop:open:1:EIO,image:link:4:EEXIST",
       true,
       {{SystemCall::kFlush, 1, 3, EACCES}, {SystemCall::kLink, 4, 1, EEXIST}}},
      {"desktop:remove:1:EIO", true, {}},
      {"image:chmod:1:EIO,image:read:0:EIO,image:read:x:EIO,image:read:1:EWHAT,image:open:1",
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<InjectedFault> faults;
    EXPECT_EQ(ParseFaults(c.text, "image", &faults), c.allRead);
    // Ends the test on a size mismatch, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(faults.size(), c.expected.size());
    for (size_t i = 0; i < faults.size(); ++i) {
      EXPECT_EQ(faults[i].call, c.expected[i].call);
      EXPECT_EQ(faults[i].first, c.expected[i].first);
      EXPECT_EQ(faults[i].count, c.expected[i].count);
      EXPECT_EQ(faults[i].error, c.expected[i].error);
    }
  }
}

// A switch of its own counts and fails only its own calls: the n-th call alone, a burst, and
// every call from one on.
TEST(FaultSwitchTest, FailsTheChosenPositionsOfEachKind) {
  FaultSwitch faults;
  faults.Set({{SystemCall::kWrite, 2, 1, ENOSPC},
              {SystemCall::kFlush, 2, 2, EIO},
              {SystemCall::kRename, 3, 0, EACCES}});
  std::vector<int> writes, flushes, renames, opens;
  // The kinds take turns, so a counter shared between them would shift the failing positions.
  for (int i = 0; i < 5; ++i) {
    writes.push_back(faults.Enter(SystemCall::kWrite));
    flushes.push_back(faults.Enter(SystemCall::kFlush));
    renames.push_back(faults.Enter(SystemCall::kRename));
    opens.push_back(faults.Enter(SystemCall::kOpen));
  }
  EXPECT_EQ(writes, (std::vector<int>{0, ENOSPC, 0, 0, 0}));
  EXPECT_EQ(flushes, (std::vector<int>{0, EIO, EIO, 0, 0}));
  EXPECT_EQ(renames, (std::vector<int>{0, 0, EACCES, EACCES, EACCES}));
  EXPECT_EQ(opens, (std::vector<int>{0, 0, 0, 0, 0}));
  // Calls are counted even for a kind that has no fault set.
  EXPECT_EQ(faults.Count(SystemCall::kOpen), 5);
  EXPECT_EQ(faults.Count(SystemCall::kLink), 0);
  // Set starts the counts again.
  faults.Set({{SystemCall::kOpen, 1, 1, EIO}});
  EXPECT_EQ(faults.Count(SystemCall::kWrite), 0);
  EXPECT_EQ(faults.Enter(SystemCall::kOpen), EIO);
  EXPECT_EQ(faults.Enter(SystemCall::kOpen), 0);
  // The earlier write fault was replaced, not added to. This first write would pass under it too,
  // as it began at the second.
  EXPECT_EQ(faults.Enter(SystemCall::kWrite), 0);
}

TEST(FaultSwitchTest, NamesOfCallsAndErrorsGoBothWays) {
  for (int kind = 0; kind < kSystemCallKinds; ++kind) {
    // Starts as kOpen so that the call has a defined value before the lookup writes it.
    SystemCall call = SystemCall::kOpen;
    ASSERT_TRUE(SystemCallFromName(SystemCallName(static_cast<SystemCall>(kind)), &call));
    EXPECT_EQ(static_cast<int>(call), kind);
  }
  SystemCall call = SystemCall::kOpen;
  EXPECT_FALSE(SystemCallFromName("chmod", &call));
  for (const char* name : {"EIO", "ENOSPC", "EACCES", "EEXIST", "EROFS"}) {
    EXPECT_EQ(ErrnoName(ErrnoFromName(name)), name);
  }
  EXPECT_EQ(ErrnoFromName("EWHAT"), 0);
}

}  // namespace
}  // namespace vornsync::platform
