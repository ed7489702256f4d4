/*
 * Checks the wrapped calls against real files in a temporary folder, with faults set through
 * SetFaults. A fault is written as the kind of call, the number of the first call to fail, how
 * many fail from there on (0 for no end) and the errno. The switch is shared by the process, so
 * the fixture clears it after each test.
 */
#include "platform/posix/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vornsync::platform::posix {
namespace {

class SystemCallsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFaults({}); }
};

TEST_F(SystemCallsTest, FailsExactlyTheChosenCallsOfAKind) {
  testing::TempDir dir;
  std::string path = dir.File("file");
  int fd = Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // The second write alone, then a burst of two flushes from the second on.
  SetFaults({{SystemCall::kWrite, 2, 1, ENOSPC}, {SystemCall::kFlush, 2, 2, EIO}});
  std::vector<int> writes, flushes;
  for (int i = 0; i < 4; ++i) {
    // Clearing errno first proves that a recorded value was set by this very call.
    errno = 0;
    writes.push_back(Write(fd, "x", 1) < 0 ? errno : 0);
    errno = 0;
    flushes.push_back(Flush(fd) < 0 ? errno : 0);
  }
  EXPECT_EQ(writes, (std::vector<int>{0, ENOSPC, 0, 0}));
  EXPECT_EQ(flushes, (std::vector<int>{0, EIO, EIO, 0}));
  // The write that failed is counted too: four attempts, though only three bytes reach the file.
  EXPECT_EQ(CallCount(SystemCall::kWrite), 4);
  close(fd);
  EXPECT_EQ(dir.ReadFile("file"), "xxx");  // the failed write wrote nothing

  // Every remove from the first on fails, and the file stays.
  SetFaults({{SystemCall::kRemove, 1, 0, EACCES}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Remove(path.c_str()), -1);
  // errno is that of the third Remove, so the fault was still active by then.
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(dir.ReadFile("file"), "xxx");
}

// A data flush is a flush to the fault switch: counted with the others and failed by their
// faults.
TEST_F(SystemCallsTest, AFlushOfTheDataCountsAsAFlush) {
  testing::TempDir dir;
  int fd = Open(dir.File("file").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Write(fd, "data", 4), 4);
  // The fault is set after the setup, and counting starts here: FlushData is flush 1, Flush is
  // flush 2 and fails, and the second FlushData is flush 3.
  SetFaults({{SystemCall::kFlush, 2, 1, EIO}});
  EXPECT_EQ(FlushData(fd), 0);
  errno = 0;
  EXPECT_EQ(Flush(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(FlushData(fd), 0);
  EXPECT_EQ(CallCount(SystemCall::kFlush), 3);
  // Three flushes have been made already, yet the next one must fail as number 1: setting faults
  // starts the count anew.
  SetFaults({{SystemCall::kFlush, 1, 1, ENOSPC}});
  errno = 0;
  EXPECT_EQ(FlushData(fd), -1);
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
  EXPECT_EQ(dir.ReadFile("file"), "data");
}

TEST_F(SystemCallsTest, RenameWithoutReplaceRefusesAnyEntryDanglingLinksIncluded) {
  testing::TempDir dir;
  dir.WriteFile("from", "new");
  dir.WriteFile("taken", "old");
  // The target of the link does not exist, so a check that followed the link would take the name
  // for free.
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  for (const char* to : {"taken", "dangling"}) {
    SCOPED_TRACE(to);
    errno = 0;
    EXPECT_EQ(Rename(dir.File("from").c_str(), dir.File(to).c_str(), true), -1);
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(dir.ReadFile("taken"), "old");
  // from is still there after both refusals, so a refused rename must leave its source in place.
  EXPECT_EQ(Rename(dir.File("from").c_str(), dir.File("free").c_str(), true), 0);
  EXPECT_EQ(dir.ReadFile("free"), "new");
  EXPECT_EQ(Rename(dir.File("free").c_str(), dir.File("taken").c_str(), false), 0);
  EXPECT_EQ(dir.ReadFile("taken"), "new");
}

}  // namespace
}  // namespace vornsync::platform::posix
