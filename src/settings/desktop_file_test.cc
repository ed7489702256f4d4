#include "settings/desktop_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "platform/env.h"
#include "platform/fault_switch.h"
#include "tests/support/temp_dir.h"
#include "util/log.h"

namespace vornsync {
namespace {

using hotsync::session::LogLine;
using platform::kCauseAccessDenied;
using platform::kCauseDiskFull;
using platform::kCauseFileNotFound;
using platform::kCauseNone;
using platform::kCauseSharingViolation;
using platform::SystemCall;
using testing::TempDir;

// Makes the entries of a test folder: "name/" a folder, "name@" a symbolic link that leads
// nowhere, any other name a file holding "old " + name.
bool MakeEntry(const TempDir& dir, const std::string& entry) {
  if (entry.back() == '/') return dir.MakeDir(entry);
  if (entry.back() == '@') {
    std::string name = entry.substr(0, entry.size() - 1);
    return dir.MakeLink(name, dir.File("nowhere"));
  }
  return dir.WriteFile(entry, "old " + entry);
}

// Whether name is one of the temporary files in which desktop files are written.
bool IsTemporaryName(const std::string& name) {
  return name.rfind(".VornSync-", 0) == 0 && name.size() > 14 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// A writable file whose Close reports a failure after closing the file beneath it.
class FailingCloseFile : public platform::WritableFile {
 public:
  FailingCloseFile(std::unique_ptr<platform::WritableFile> inner, int cause)
      : inner_(std::move(inner)), cause_(cause) {}
  Status Append(std::string_view data) override { return inner_->Append(data); }
  Status Sync() override { return inner_->Sync(); }
  Status Close() override {
    inner_->Close();
    return Status::IoError("the close failed").WithCause(cause_);
  }

 private:
  std::unique_ptr<platform::WritableFile> inner_;
  int cause_;
};

// Breaks chosen file operations; beforeRename runs just before each rename, as another program
// might act between the conduit's test of a name and its rename to it.
class FaultEnv : public platform::EnvWrapper {
 public:
  FaultEnv() : EnvWrapper(platform::Env::Default()) {}

  Status CreateNewFile(const std::string& path, platform::NewFileKind kind,
                       std::unique_ptr<platform::WritableFile>* file) override {
    created.push_back(path);
    if (failCreate != kCauseNone) return Status::IoError("refused").WithCause(failCreate);
    Status made = EnvWrapper::CreateNewFile(path, kind, file);
    if (made.ok() && failClose != kCauseNone) {
      *file = std::make_unique<FailingCloseFile>(std::move(*file), failClose);
    }
    return made;
  }
  Status RemoveFile(const std::string& path) override {
    if (failRemove != kCauseNone) return Status::IoError("refused").WithCause(failRemove);
    return EnvWrapper::RemoveFile(path);
  }
  Status Rename(const std::string& from, const std::string& to,
                platform::RenameMode mode) override {
    renamed.push_back(to);
    if (mode == platform::RenameMode::kNeverReplace && beforeRename) beforeRename(to);
    if (failRename != kCauseNone) return Status::IoError("refused").WithCause(failRename);
    return EnvWrapper::Rename(from, to, mode);
  }

  std::function<void(const std::string&)> beforeRename;
  int failCreate = kCauseNone;
  int failClose = kCauseNone;
  int failRemove = kCauseNone;
  int failRename = kCauseNone;
  std::vector<std::string> created;
  std::vector<std::string> renamed;  // the names given
};

class DesktopFileTest : public ::testing::Test {
 protected:
  // Creates name in dir_ and writes text to it; the name the file got, or "" when it could not
  // be saved (the cause in *cause).
  std::string Create(const std::string& name, const std::string& text, int* cause) {
    DesktopFile file;
    if (!OpenDesktopFile(&file, dir_.File(name), DesktopOpenMode::kCreateWrite, cause)) return "";
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(file.writer->Append(text).ok());
    bool saved = CloseDesktopFile(&file, cause);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.writer, nullptr);  // no temporary file is held any more
    if (!saved) return "";
    return file.path.substr(dir_.path().size() + 1);
  }

  const std::vector<LogLine>& Log() const { return session_.log(); }

  void TearDown() override { platform::SetFaults({}); }

  hotsync::store::MemoryStore store_;
  hotsync::session::HostSession session_{&store_};
  TempDir dir_;
  FaultEnv env_;
  platform::ScopedEnv scoped_{&env_};
};

TEST_F(DesktopFileTest, ATakenNameGetsTheFirstFreeNumber) {
  struct NumberCase {
    std::vector<std::string> existing;
    std::string name;
    std::string opened;
  };
  const std::vector<NumberCase> cases = {
      {{}, "Week 12 3-7.csv", "Week 12 3-7.csv"},
      {{"Week 12 3-7.csv"}, "Week 12 3-7.csv", "Week 12 3-7 0.csv"},
      {{"Week 12 3-7.csv", "Week 12 3-7 0.csv"}, "Week 12 3-7.csv", "Week 12 3-7 1.csv"},
      {{"r.csv", "r 1.csv"}, "r.csv", "r 0.csv"},
      {{"r.csv", "r 0.csv", "r 1.csv", "r 2.csv"}, "r.csv", "r 3.csv"},
      {{"report"}, "report", "report 0"},
      {{"a.b.iif"}, "a.b.iif", "a.b 0.iif"},
      {{"dir.x/report"}, "dir.x/report", "dir.x/report 0"},
      {{"taken.csv/"}, "taken.csv", "taken 0.csv"},  // a folder of the name
      {{"r.csv@"}, "r.csv", "r 0.csv"},              // a link that leads nowhere
      {{"r.csv", "r 0.csv@", "r 1.csv"}, "r.csv", "r 2.csv"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name + " -> " + c.opened);
    TempDir dir;
    for (const std::string& name : c.existing) ASSERT_TRUE(MakeEntry(dir, name));
    DesktopFile file;
    int cause = kCauseNone;
    ASSERT_TRUE(OpenDesktopFile(&file, dir.File(c.name), DesktopOpenMode::kCreateWrite, &cause));
    ASSERT_TRUE(file.writer->Append("new").ok());
    ASSERT_TRUE(CloseDesktopFile(&file, &cause)) << cause;
    EXPECT_EQ(file.path, dir.File(c.opened));
    EXPECT_EQ(dir.ReadFile(c.opened), "new");
    for (const std::string& name : c.existing) {
      if (name.back() != '/' && name.back() != '@') {
        EXPECT_EQ(dir.ReadFile(name), "old " + name);
      }
    }
    EXPECT_FALSE(dir.Exists("nowhere"));  // a link is never followed
  }
}

TEST_F(DesktopFileTest, WhenEveryNumberedNameIsTakenNothingIsReplaced) {
  ASSERT_TRUE(dir_.WriteFile("r.csv", "plain"));
  for (int n = 0; n < 1000; ++n) {
    ASSERT_TRUE(dir_.WriteFile("r " + std::to_string(n) + ".csv", std::to_string(n)));
  }
  int cause = kCauseNone;
  EXPECT_EQ(Create("r.csv", "new", &cause), "");
  EXPECT_EQ(cause, kCauseAccessDenied);
  EXPECT_TRUE(env_.renamed.empty());
  EXPECT_EQ(dir_.Names().size(), 1001u);  // the temporary file is gone
  EXPECT_EQ(dir_.ReadFile("r.csv"), "plain");
  EXPECT_EQ(dir_.ReadFile("r 999.csv"), "999");
  EXPECT_EQ(dir_.ReadFile("r 0.csv"), "0");
}

TEST_F(DesktopFileTest, AFileAppearingBetweenTheTestAndTheRenameIsNotReplaced) {
  // Another program writes each name just before the conduit gives it, twice.
  int races = 2;
  env_.beforeRename = [&](const std::string& path) {
    if (races-- > 0) {
      ASSERT_TRUE(dir_.WriteFile(path.substr(dir_.path().size() + 1), "theirs"));
    }
  };
  int cause = kCauseNone;
  EXPECT_EQ(Create("r.csv", "ours", &cause), "r 1.csv");
  EXPECT_EQ(env_.renamed, (std::vector<std::string>{dir_.File("r.csv"), dir_.File("r 0.csv"),
                                                    dir_.File("r 1.csv")}));
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"r 0.csv", "r 1.csv", "r.csv"}));
  EXPECT_EQ(dir_.ReadFile("r.csv"), "theirs");
  EXPECT_EQ(dir_.ReadFile("r 0.csv"), "theirs");
  EXPECT_EQ(dir_.ReadFile("r 1.csv"), "ours");
}

TEST_F(DesktopFileTest, AFailedCreateReportsItsCauseAndTriesNoOtherName) {
  int cause = kCauseNone;
  EXPECT_EQ(Create("no folder/r.csv", "x", &cause), "");
  EXPECT_EQ(cause, kCauseFileNotFound);
  EXPECT_EQ(env_.created.size(), 1u);

  env_.failCreate = kCauseDiskFull;
  ASSERT_TRUE(dir_.WriteFile("r.csv", "old"));
  EXPECT_EQ(Create("r.csv", "x", &cause), "");
  EXPECT_EQ(cause, kCauseDiskFull);
  ASSERT_EQ(env_.created.size(), 2u);
  EXPECT_EQ(env_.created.back().rfind(dir_.File(".VornSync-"), 0), 0u) << env_.created.back();
  EXPECT_TRUE(env_.renamed.empty());
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"r.csv"});
}

// A file being written lies under a temporary name that no report ever has, so that a
// process killed while writing leaves no empty or partial file under the name; it gets its
// name only once it is complete.
TEST_F(DesktopFileTest, TheNameAppearsOnlyOnceTheFileIsComplete) {
  ASSERT_TRUE(dir_.WriteFile("r.csv", "old"));
  DesktopFile file;
  int cause = kCauseNone;
  ASSERT_TRUE(OpenDesktopFile(&file, dir_.File("r.csv"), DesktopOpenMode::kCreateWrite, &cause));
  const std::string content(100000, 'x');  // more than is collected before it reaches the file
  ASSERT_TRUE(file.writer->Append(content).ok());
  std::vector<std::string> whileWriting = dir_.Names();
  ASSERT_EQ(whileWriting.size(), 2u);
  EXPECT_EQ(whileWriting[1], "r.csv");
  EXPECT_TRUE(IsTemporaryName(whileWriting[0])) << whileWriting[0];

  ASSERT_TRUE(CloseDesktopFile(&file, &cause));
  EXPECT_EQ(file.path, dir_.File("r 0.csv"));
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"r 0.csv", "r.csv"}));
  EXPECT_EQ(dir_.ReadFile("r 0.csv"), content);
  EXPECT_EQ(dir_.ReadFile("r.csv"), "old");
}

// Whichever system call of a file's writing fails, the file is not given its name, the
// temporary file goes, and the cause is the call's.
TEST_F(DesktopFileTest, AFailureWhileWritingLeavesNoFile) {
  struct FaultCase {
    const char* what;
    SystemCall call;
    int error;
    int cause;
  };
  const FaultCase cases[] = {
      {"create", SystemCall::kOpen, ENOSPC, kCauseDiskFull},
      {"write", SystemCall::kWrite, ENOSPC, kCauseDiskFull},
      {"flush", SystemCall::kFlush, EIO, platform::kCauseHardIO},
      {"rename", SystemCall::kRename, EIO, platform::kCauseHardIO},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("r.csv", "old"));
    platform::SetFaults({{c.call, 1, 0, c.error}});
    DesktopFile file;
    int cause = kCauseNone;
    bool saved = OpenDesktopFile(&file, dir.File("r.csv"), DesktopOpenMode::kCreateWrite, &cause);
    if (saved) {
      Status written = file.writer->Append("new");
      if (!written.ok()) cause = written.cause();
      saved = written.ok() && CloseDesktopFile(&file, &cause);
    }
    platform::SetFaults({});
    EXPECT_FALSE(saved);
    EXPECT_EQ(cause, c.cause);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"r.csv"});
    EXPECT_EQ(dir.ReadFile("r.csv"), "old");
  }
}

TEST_F(DesktopFileTest, ReadingOpensThePathItselfOrFails) {
  ASSERT_TRUE(dir_.WriteFile("TklLists.IIF", "lists"));
  DesktopFile file;
  int cause = kCauseNone;
  ASSERT_TRUE(
      OpenDesktopFile(&file, dir_.File("TklLists.IIF"), DesktopOpenMode::kReadShared, &cause));
  EXPECT_EQ(file.path, dir_.File("TklLists.IIF"));
  char buffer[16];
  size_t got = 0;
  ASSERT_TRUE(file.reader->Read(buffer, sizeof(buffer), &got).ok());
  EXPECT_EQ(std::string(buffer, got), "lists");
  EXPECT_TRUE(CloseDesktopFile(&file, &cause));
  EXPECT_FALSE(file.isOpen());

  // The same object serves the next file.
  EXPECT_FALSE(
      OpenDesktopFile(&file, dir_.File("PrsLists.IIF"), DesktopOpenMode::kReadShared, &cause));
  EXPECT_EQ(cause, kCauseFileNotFound);
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(env_.created.empty());
}

TEST_F(DesktopFileTest, ClosingReportsAFileThatCouldNotBeCompleted) {
  env_.failClose = kCauseDiskFull;
  DesktopFile file;
  int cause = kCauseNone;
  ASSERT_TRUE(OpenDesktopFile(&file, dir_.File("r.csv"), DesktopOpenMode::kCreateWrite, &cause));
  cause = kCauseNone;
  EXPECT_FALSE(CloseDesktopFile(&file, &cause));
  EXPECT_EQ(cause, kCauseDiskFull);
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(env_.renamed.empty());
  EXPECT_TRUE(dir_.Names().empty());  // neither under its name nor under the temporary one
}

TEST_F(DesktopFileTest, BackUpGivesTheFileItsBackupName) {
  struct BackupCase {
    std::vector<std::string> existing;  // each holds its own name as content
    std::string path;
    std::vector<std::string> after;  // every file afterwards, with its content
  };
  const std::vector<BackupCase> cases = {
      {{"TklLists.IIF"}, "TklLists.IIF", {"TklLists.bak=TklLists.IIF"}},
      {{"TklLists.IIF", "TklLists.bak"}, "TklLists.IIF", {"TklLists.bak=TklLists.IIF"}},
      // The desktop ignores case: an old backup of another case is the one replaced, and of
      // several, the one of the name's own case.
      {{"PrsLists.IIF", "PrsLists.BAK"}, "PrsLists.IIF", {"PrsLists.BAK=PrsLists.IIF"}},
      {{"PrsLists.IIF", "PrsLists.BAK", "PrsLists.Bak"},
       "PrsLists.IIF",
       {"PrsLists.BAK=PrsLists.IIF", "PrsLists.Bak=PrsLists.Bak"}},
      {{"PrsLists.IIF", "PrsLists.BAK", "PrsLists.bak"},
       "PrsLists.IIF",
       {"PrsLists.BAK=PrsLists.BAK", "PrsLists.bak=PrsLists.IIF"}},
      {{"VLists"}, "VLists", {"VLists.bak=VLists"}},
      {{"a.b.IIF"}, "a.b.IIF", {"a.b.bak=a.b.IIF"}},
      {{"Lists.bak"}, "Lists.bak", {"Lists.bak=Lists.bak"}},
      {{"Lists.BAK"}, "Lists.BAK", {"Lists.BAK=Lists.BAK"}},
      {{"Lists.Bak"}, "Lists.Bak", {"Lists.Bak=Lists.Bak"}},
      {{"dir.x/Lists"}, "dir.x/Lists", {"dir.x/Lists.bak=dir.x/Lists"}},
  };
  for (const BackupCase& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir dir;
    for (const std::string& name : c.existing) ASSERT_TRUE(dir.WriteFile(name, name));
    BackUpFile(dir.File(c.path));
    std::vector<std::string> after;
    for (const std::string& entry : c.after) {
      std::string name = entry.substr(0, entry.find('='));
      EXPECT_EQ(name + "=" + dir.ReadFile(name), entry);
      after.push_back(name.substr(0, name.find('/')));
    }
    EXPECT_EQ(dir.Names(), after);
  }
  // A link that leads nowhere under the backup name is an old backup too: it goes.
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("TklLists.IIF", "lists"));
  ASSERT_TRUE(dir.MakeLink("TklLists.bak", dir.File("gone")));
  BackUpFile(dir.File("TklLists.IIF"));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"TklLists.bak"}));
  EXPECT_EQ(dir.ReadFile("TklLists.bak"), "lists");
  EXPECT_TRUE(Log().empty());
}

TEST_F(DesktopFileTest, AFailedBackupIsLoggedAndTheFileKeepsItsName) {
  const std::string list = dir_.File("TklLists.IIF");
  const std::string backup = dir_.File("TklLists.bak");
  ASSERT_TRUE(dir_.WriteFile("TklLists.IIF", "new"));

  env_.failRename = kCauseSharingViolation;
  BackUpFile(list);
  env_.failRename = kCauseNone;
  ASSERT_TRUE(dir_.MakeDir("TklLists.bak"));  // a folder under the backup name
  BackUpFile(list);

  EXPECT_EQ(Log(), (std::vector<LogLine>{
                       {"  VornSync Error: Could not rename " + list + " to " + backup + " (11).",
                        activity::kFileProblem},
                       {"  VornSync Error: Could not rename " + list + " to " + backup + " (5).",
                        activity::kFileProblem},
                   }));
  EXPECT_EQ(dir_.ReadFile("TklLists.IIF"), "new");
}

// The old backup is replaced by the rename itself, never removed first: no moment leaves the
// lists under no name, as a second synchronization's removal in between once did.
TEST_F(DesktopFileTest, ABackupReplacesTheOldOneInOneRename) {
  ASSERT_TRUE(dir_.WriteFile("TklLists.IIF", "new"));
  ASSERT_TRUE(dir_.WriteFile("TklLists.bak", "old"));
  env_.failRemove = kCauseAccessDenied;  // a removal would fail the backup
  EXPECT_TRUE(BackUpFile(dir_.File("TklLists.IIF")));
  EXPECT_EQ(env_.renamed, std::vector<std::string>{dir_.File("TklLists.bak")});
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"TklLists.bak"});
  EXPECT_EQ(dir_.ReadFile("TklLists.bak"), "new");
  EXPECT_TRUE(Log().empty());
}

// Undoing a backup gives the file back its name from the backup as the backup found it,
// whatever the case of its name.
TEST_F(DesktopFileTest, UndoingABackupFindsItUnderTheCaseItHas) {
  ASSERT_TRUE(dir_.WriteFile("PrsLists.IIF", "lists"));
  ASSERT_TRUE(dir_.WriteFile("PrsLists.BAK", "old"));
  ASSERT_TRUE(BackUpFile(dir_.File("PrsLists.IIF")));
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"PrsLists.BAK"});
  ASSERT_TRUE(RestoreBackedUpFile(dir_.File("PrsLists.IIF")));
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"PrsLists.IIF"});
  EXPECT_EQ(dir_.ReadFile("PrsLists.IIF"), "lists");
  EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace vornsync
