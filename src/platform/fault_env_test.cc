#include "platform/fault_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_env.h"

namespace vornsync::platform {
namespace {

class FaultEnvTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory_.CreateFolders("/d").ok());
    ASSERT_TRUE(memory_.WriteFileAtomically("/d", "old", "old data", WriteMode::kReplace).ok());
  }
  std::string Contents(const std::string& path) {
    std::vector<uint8_t> bytes;
    Status read = memory_.ReadWholeFile(path, 1 << 20, &bytes);
    return read.ok() ? std::string(bytes.begin(), bytes.end()) : "<" + read.message() + ">";
  }
  std::vector<std::string> Names() {
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(memory_.ListFolder("/d", &entries).ok());
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) names.push_back(entry.name);
    return names;
  }

  MemoryEnv memory_;
  FaultSwitch faults_;
  FaultEnv env_{&memory_, &faults_};
};

// The n-th call alone, a burst from the n-th on, and every call from the n-th on.
TEST_F(FaultEnvTest, FailsTheChosenCallsOnceInBurstsAndForEver) {
  struct Case {
    const char* what;
    InjectedFault fault;
    std::vector<bool> written;  // which of five appends succeed
  };
  const Case cases[] = {
      {"the second", {SystemCall::kWrite, 2, 1, ENOSPC}, {true, false, true, true, true}},
      {"three from the second",
       {SystemCall::kWrite, 2, 3, ENOSPC},
       {true, false, false, false, true}},
      {"every one from the fourth",
       {SystemCall::kWrite, 4, 0, ENOSPC},
       {true, true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    faults_.Set({c.fault});
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(
        env_.CreateNewFile("/d/" + std::string(c.what), NewFileKind::kProgramFile, &file).ok());
    std::vector<bool> written;
    std::string expected;
    for (int i = 0; i < 5; ++i) {
      Status appended = file->Append(std::to_string(i));
      written.push_back(appended.ok());
      if (appended.ok()) {
        expected += std::to_string(i);
      } else {
        EXPECT_EQ(appended.message(), "No space left on device");
      }
    }
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(faults_.Count(SystemCall::kWrite), 5);
    EXPECT_EQ(faults_.Count(SystemCall::kOpen), 1);
    EXPECT_EQ(Contents("/d/" + std::string(c.what)), expected);  // a failed append wrote nothing
  }
}

// Each step of an atomic write fails in turn: the write fails saying which step and why, the
// old file stays as it was and no temporary file is left.
TEST_F(FaultEnvTest, AFaultAtEachStepOfAnAtomicWriteLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    InjectedFault fault;
    const char* message;
  };
  const Case cases[] = {
      {{SystemCall::kOpen, 1, 1, EACCES}, "cannot create a temporary file: Permission denied"},
      {{SystemCall::kWrite, 1, 1, ENOSPC}, "cannot write: No space left on device"},
      {{SystemCall::kFlush, 1, 1, EIO}, "cannot flush: Input/output error"},
      {{SystemCall::kRename, 1, 1, EACCES},
       "cannot rename the new file into place: Permission denied"},
      {{SystemCall::kOpen, 2, 1, EIO}, "cannot open the directory to flush it: Input/output error"},
      {{SystemCall::kFlush, 2, 1, EIO}, "cannot flush the directory: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    faults_.Set({c.fault});
    Status written = env_.WriteFileAtomically("/d", "old", "new data", WriteMode::kReplace);
    EXPECT_EQ(written.message(), c.message);
    const bool renamed = c.fault.first == 2;  // the folder's flush is the second open or flush
    // Up to the rename the old file is untouched; after it, the new one is in place but not
    // yet durable.
    EXPECT_EQ(Contents("/d/old"), renamed ? "new data" : "old data");
    EXPECT_EQ(Names(), (std::vector<std::string>{"old"}));
    ASSERT_TRUE(memory_.WriteFileAtomically("/d", "old", "old data", WriteMode::kReplace).ok());
  }
  // Once the faults are gone the write goes through.
  faults_.Set({});
  EXPECT_TRUE(env_.WriteFileAtomically("/d", "old", "new data", WriteMode::kReplace).ok());
  EXPECT_EQ(Contents("/d/old"), "new data");
}

// A failed call carries the cause of the injected errno (the numbers the conduit's log lines
// print), and a call that fails never reaches the Env below.
TEST_F(FaultEnvTest, FailedCallsCarryTheCauseOfTheInjectedError) {
  faults_.Set({{SystemCall::kOpen, 1, 1, EACCES},
               {SystemCall::kWrite, 1, 1, ENOSPC},
               {SystemCall::kFlush, 1, 1, EIO},
               {SystemCall::kRemove, 1, 0, ENOENT}});
  std::unique_ptr<ReadableFile> reader;
  EXPECT_EQ(env_.OpenForReading("/d/old", &reader).cause(), kCauseAccessDenied);
  EXPECT_EQ(reader, nullptr);
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env_.CreateNewFile("/d/new", NewFileKind::kDesktopDocument, &file).ok());
  EXPECT_EQ(file->Append("x").cause(), kCauseDiskFull);
  EXPECT_EQ(file->Sync().cause(), kCauseHardIO);
  EXPECT_TRUE(file->Close().ok());
  Status removed = env_.RemoveFile("/d/new");
  EXPECT_TRUE(removed.IsNotFound()) << removed.message();
  EXPECT_EQ(removed.cause(), kCauseFileNotFound);
  EXPECT_FALSE(env_.RemoveFile("/d/old").ok());
  EXPECT_EQ(Contents("/d/old"), "old data");
  EXPECT_EQ(Contents("/d/new"), "");  // created, with nothing written
  EXPECT_EQ(faults_.Count(SystemCall::kRemove), 2);
}

// The replacing rename counts as a rename, a new folder as an open, a folder's removal as an
// open and a remove; a failed call leaves the Env below as it was.
TEST_F(FaultEnvTest, TheCallsOfTheProgramsOwnFoldersCountAsTheirKinds) {
  ASSERT_TRUE(memory_.WriteFileAtomically("/d", "old.bak", "backup", WriteMode::kReplace).ok());
  faults_.Set({{SystemCall::kRename, 1, 1, EIO},
               {SystemCall::kOpen, 1, 1, EACCES},
               {SystemCall::kRemove, 1, 1, EBUSY}});
  EXPECT_EQ(env_.Rename("/d/old", "/d/old.bak", RenameMode::kReplace).cause(), kCauseHardIO);
  EXPECT_EQ(Contents("/d/old.bak"), "backup");
  EXPECT_TRUE(env_.Rename("/d/old", "/d/old.bak", RenameMode::kReplace).ok());
  EXPECT_EQ(Contents("/d/old.bak"), "old data");

  EXPECT_EQ(env_.CreateNewFolder("/d/new").message(), "Permission denied");
  EXPECT_FALSE(memory_.EntryExists("/d/new"));
  ASSERT_TRUE(env_.CreateNewFolder("/d/new").ok());
  Status removed = env_.RemoveFolderWithFiles("/d/new");
  EXPECT_TRUE(removed.IsBusy()) << removed.message();
  EXPECT_TRUE(memory_.EntryExists("/d/new"));
  EXPECT_TRUE(env_.RemoveFolderWithFiles("/d/new").ok());
  EXPECT_FALSE(memory_.EntryExists("/d/new"));
  EXPECT_EQ(faults_.Count(SystemCall::kRename), 2);
  EXPECT_EQ(faults_.Count(SystemCall::kOpen), 4);
  EXPECT_EQ(faults_.Count(SystemCall::kRemove), 2);
}

// Without a switch of its own, a FaultEnv consults the process switch that SetFaults sets.
TEST_F(FaultEnvTest, WithoutASwitchOfItsOwnItConsultsTheProcessSwitch) {
  FaultEnv processEnv(&memory_);
  SetFaults({{SystemCall::kRead, 1, 0, EIO}});
  std::vector<uint8_t> bytes;
  Status read = processEnv.ReadWholeFile("/d/old", 100, &bytes);
  EXPECT_EQ(read.message(), "cannot read: Input/output error");
  EXPECT_EQ(CallCount(SystemCall::kRead), 1);
  EXPECT_EQ(CallCount(SystemCall::kOpen), 1);
  SetFaults({});
  EXPECT_TRUE(processEnv.ReadWholeFile("/d/old", 100, &bytes).ok());
  EXPECT_EQ(faults_.Count(SystemCall::kRead), 0);
}

}  // namespace
}  // namespace vornsync::platform
