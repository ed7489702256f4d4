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

TEST_F(SystemCallsTest, ParsesTheFaultsOfOneLayer) {
  struct Case {
    std::string text;
    bool allRead;
    std::vector<InjectedFault> expected;
  };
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
    ASSERT_EQ(faults.size(), c.expected.size());
    for (size_t i = 0; i < faults.size(); ++i) {
      EXPECT_EQ(faults[i].call, c.expected[i].call);
      EXPECT_EQ(faults[i].first, c.expected[i].first);
      EXPECT_EQ(faults[i].count, c.expected[i].count);
      EXPECT_EQ(faults[i].error, c.expected[i].error);
    }
  }
}

TEST_F(SystemCallsTest, FailsExactlyTheChosenCallsOfAKind) {
  testing::TempDir dir;
  std::string path = dir.File("file");
  int fd = Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // The second write alone, then a burst of two flushes from the second on.
  SetFaults({{SystemCall::kWrite, 2, 1, ENOSPC}, {SystemCall::kFlush, 2, 2, EIO}});
  std::vector<int> writes, flushes;
  for (int i = 0; i < 4; ++i) {
    errno = 0;
    writes.push_back(Write(fd, "x", 1) < 0 ? errno : 0);
    errno = 0;
    flushes.push_back(Flush(fd) < 0 ? errno : 0);
  }
  EXPECT_EQ(writes, (std::vector<int>{0, ENOSPC, 0, 0}));
  EXPECT_EQ(flushes, (std::vector<int>{0, EIO, EIO, 0}));
  EXPECT_EQ(CallCount(SystemCall::kWrite), 4);
  close(fd);
  EXPECT_EQ(dir.ReadFile("file"), "xxx");  // the failed write wrote nothing

  // Every remove from the first on fails, and the file stays.
  SetFaults({{SystemCall::kRemove, 1, 0, EACCES}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Remove(path.c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(dir.ReadFile("file"), "xxx");
}

TEST_F(SystemCallsTest, RenameWithoutReplaceRefusesAnyEntryDanglingLinksIncluded) {
  testing::TempDir dir;
  dir.WriteFile("from", "new");
  dir.WriteFile("taken", "old");
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  for (const char* to : {"taken", "dangling"}) {
    SCOPED_TRACE(to);
    errno = 0;
    EXPECT_EQ(Rename(dir.File("from").c_str(), dir.File(to).c_str(), true), -1);
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(dir.ReadFile("taken"), "old");
  EXPECT_EQ(Rename(dir.File("from").c_str(), dir.File("free").c_str(), true), 0);
  EXPECT_EQ(dir.ReadFile("free"), "new");
  EXPECT_EQ(Rename(dir.File("free").c_str(), dir.File("taken").c_str(), false), 0);
  EXPECT_EQ(dir.ReadFile("taken"), "new");
}

}  // namespace
}  // namespace vornsync::platform::posix
