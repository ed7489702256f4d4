#include "platform/win32/system_calls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/temp_dir.h"

namespace vornsync::platform::win32 {
namespace {

class Win32SystemCallsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFaults({}); }
};

HANDLE CreateForWriting(const std::string& path) {
  return OpenFile(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

// Fails the chosen calls of a kind and no others, with the Win32 error code of the errno; a
// failed write writes nothing and a failed remove removes nothing.
TEST_F(Win32SystemCallsTest, FailsExactlyTheChosenCallsOfAKind) {
  testing::TempDir dir;
  HANDLE file = CreateForWriting(dir.File("file"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetFaults({{SystemCall::kWrite, 2, 1, ENOSPC}, {SystemCall::kFlush, 2, 2, EIO}});
  std::vector<DWORD> writes, flushes;
  for (int i = 0; i < 4; ++i) {
    DWORD written = 0;
    SetLastError(0);
    writes.push_back(WriteTo(file, "x", 1, &written) ? 0 : GetLastError());
    SetLastError(0);
    flushes.push_back(Flush(file) ? 0 : GetLastError());
  }
  const DWORD kFull = ERROR_DISK_FULL;
  const DWORD kDevice = ERROR_IO_DEVICE;
  EXPECT_EQ(writes, (std::vector<DWORD>{0, kFull, 0, 0}));
  EXPECT_EQ(flushes, (std::vector<DWORD>{0, kDevice, kDevice, 0}));
  EXPECT_EQ(CallCount(SystemCall::kWrite), 4);
  EXPECT_EQ(CallCount(SystemCall::kFlush), 4);
  CloseHandle(file);
  EXPECT_EQ(dir.ReadFile("file"), "xxx");

  SetFaults({{SystemCall::kRemove, 1, 0, EACCES}});
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Remove(dir.File("file").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(dir.ReadFile("file"), "xxx");

  SetFaults({{SystemCall::kOpen, 1, 1, ENOENT}, {SystemCall::kRead, 1, 1, EIO}});
  EXPECT_EQ(OpenFile(dir.File("file").c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  file = OpenFile(dir.File("file").c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[8];
  DWORD got = 99;
  EXPECT_FALSE(ReadFrom(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(ReadFrom(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "xxx");
  CloseHandle(file);
  EXPECT_EQ(CallCount(SystemCall::kOpen), 2);
  EXPECT_EQ(CallCount(SystemCall::kRead), 2);

  // The listing of a folder is an open of it.
  SetFaults({{SystemCall::kOpen, 1, 1, EIO}});
  WIN32_FIND_DATAA found;
  const std::string pattern = dir.File("*");
  EXPECT_EQ(OpenFolderListing(pattern.c_str(), &found), INVALID_HANDLE_VALUE);
  HANDLE listing = OpenFolderListing(pattern.c_str(), &found);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  FindClose(listing);
}

TEST_F(Win32SystemCallsTest, AMoveWithoutReplaceNeverOverwritesAndLinksAreCounted) {
  testing::TempDir dir;
  ASSERT_TRUE(dir.WriteFile("from", "new"));
  ASSERT_TRUE(dir.WriteFile("taken", "old"));
  EXPECT_FALSE(Move(dir.File("from").c_str(), dir.File("taken").c_str(), false));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(dir.ReadFile("taken"), "old");
  EXPECT_EQ(dir.ReadFile("from"), "new");
  ASSERT_TRUE(Move(dir.File("from").c_str(), dir.File("free").c_str(), false));
  EXPECT_EQ(dir.ReadFile("free"), "new");
  ASSERT_TRUE(Move(dir.File("free").c_str(), dir.File("taken").c_str(), true));
  EXPECT_EQ(dir.ReadFile("taken"), "new");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"taken"});

  SetFaults({{SystemCall::kLink, 1, 1, EEXIST}});
  EXPECT_FALSE(Link(dir.File("taken").c_str(), dir.File("second").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(dir.Exists("second"));
  EXPECT_EQ(CallCount(SystemCall::kLink), 1);
}

// Each errno the switch knows stands for the Win32 error that the Win32 Env turns into the
// cause that the POSIX Env gives for the errno, so a test of a cause holds on both systems.
TEST_F(Win32SystemCallsTest, TheEnvReportsTheCauseOfTheErrnoInjected) {
  const struct {
    const char* name;
    int cause;
  } cases[] = {
      {"EIO", kCauseHardIO},
      {"ENOSPC", kCauseDiskFull},
      {"EFBIG", kCauseDiskFull},
      {"EACCES", kCauseAccessDenied},
      {"EPERM", kCauseAccessDenied},
      {"EEXIST", kCauseAccessDenied},
      {"EROFS", kCauseAccessDenied},
      {"EBUSY", kCauseAccessDenied},
      {"EISDIR", kCauseAccessDenied},
      {"ENOENT", kCauseFileNotFound},
      {"EMFILE", kCauseTooManyOpenFiles},
      {"ENOTDIR", kCauseBadPath},
      {"EINVAL", kCauseBadPath},
      {"EXDEV", kCauseGeneric},
  };
  testing::TempDir dir;
  ASSERT_TRUE(dir.WriteFile("VLists.TXT", "x"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int error = ErrnoFromName(c.name);
    ASSERT_NE(error, 0);
    SetFaults({{SystemCall::kOpen, 1, 1, error}});
    std::unique_ptr<ReadableFile> file;
    EXPECT_EQ(Env::Default()->OpenForReading(dir.File("VLists.TXT"), &file).cause(), c.cause);
    EXPECT_EQ(file, nullptr);
  }
  EXPECT_EQ(Win32ErrorFromErrno(12345), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

// The Env goes through the switch as the POSIX Env does: an atomic write is one open, one
// write, one flush of the file, one rename and an open and a flush of the folder; a failing
// step leaves the old file and no temporary one.
TEST_F(Win32SystemCallsTest, TheEnvCountsItsCallsAsThePosixEnvDoes) {
  testing::TempDir dir;
  Env* env = Env::Default();
  SetFaults({});
  ASSERT_TRUE(env->WriteFileAtomically(dir.path(), "state.txt", "one", WriteMode::kReplace).ok());
  EXPECT_EQ(CallCount(SystemCall::kOpen), 2);
  EXPECT_EQ(CallCount(SystemCall::kWrite), 1);
  EXPECT_EQ(CallCount(SystemCall::kFlush), 2);
  EXPECT_EQ(CallCount(SystemCall::kRename), 1);
  for (SystemCall call :
       {SystemCall::kOpen, SystemCall::kWrite, SystemCall::kFlush, SystemCall::kRename}) {
    SCOPED_TRACE(SystemCallName(call));
    SetFaults({{call, 1, 1, EIO}});
    EXPECT_FALSE(
        env->WriteFileAtomically(dir.path(), "state.txt", "two", WriteMode::kReplace).ok());
    EXPECT_EQ(dir.ReadFile("state.txt"), "one");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"state.txt"});
  }
  // A folder that cannot be flushed fails the flush of its names.
  SetFaults({{SystemCall::kFlush, 1, 1, EIO}});
  Status flushed = env->SyncFolder(dir.path());
  EXPECT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.cause(), kCauseHardIO);
  EXPECT_TRUE(env->SyncFolder(dir.path()).ok());
  EXPECT_TRUE(env->SyncFolder(dir.path()).ok());
  EXPECT_EQ(CallCount(SystemCall::kFlush), 3);
}

}  // namespace
}  // namespace vornsync::platform::win32
