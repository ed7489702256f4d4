#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/posix/system_calls.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornsync::platform {
namespace {

using posix::SystemCall;
using testing::RegistryFixture;
using testing::RegistryValue;
using testing::TempDir;

// Sets (or, with nullopt, removes) an environment variable for the scope's lifetime.
class ScopedVariable {
 public:
  // Keeps the name pointer without copying the text, so the name has to outlive the object; string
  // literals do. The old value is saved before Set overwrites it.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string at once, since the text getenv points to may change with the next
    // setenv. A variable that was not set leaves previous_ empty, and the destructor then removes
    // it again.
    if (const char* old = std::getenv(name)) previous_ = old;
    Set(value);
  }
  // Scopes for the same variable nest: destroyed in reverse order, each puts back the value it
  // found.
  ~ScopedVariable() { Set(previous_); }

 private:
  // An empty string and nullopt differ here: the first sets the variable to "", the second takes
  // it out of the environment.
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> previous_;
};

std::string ReadAll(ReadableFile* file) {
  std::string out;
  char buffer[7];  // small, so that reads end in the middle of the data
  size_t got = 0;
  while (file->Read(buffer, sizeof(buffer), &got).ok() && got > 0) out.append(buffer, got);
  return out;
}

// Puts a value's type and raw bytes into one string, so that a single comparison checks both. A
// text value keeps its terminating zero: type 1 holding "/in/" gives "1:/in/" and a zero byte, 7
// bytes in all, which is why expected strings are built with an explicit length.
std::string Text(RegistryKey* key, const std::string& name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!key->QueryValue(name, &type, &data)) return "<missing>";
  return std::to_string(type) + ":" + std::string(data.begin(), data.end());
}

// Sets the modification time of the file at path to now + offset seconds, with nanoseconds
// (or whole seconds, as some file systems keep them).
bool SetModified(const std::string& path, time_t offset, bool wholeSeconds = false) {
  struct timespec times[2];
  if (clock_gettime(CLOCK_REALTIME, &times[0]) != 0) return false;
  times[0].tv_sec += offset;
  if (wholeSeconds) times[0].tv_nsec = 0;
  // The clock can happen to stand at exactly 0 nanoseconds; 1 is used then, so that the time is
  // not taken for one kept in whole seconds.
  if (times[0].tv_nsec == 0 && !wholeSeconds) times[0].tv_nsec = 1;
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Replaces the file's contents in place. The stream is closed before its state is asked, because
// buffered bytes may reach the file only then and a failed write would otherwise go unseen.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

class PosixEnvFilesTest : public ::testing::Test {
 protected:
  // Runs also when an ASSERT has ended the test early, so no injected fault reaches the next test.
  void TearDown() override { posix::SetFaults({}); }

  Env* env_ = Env::Default();
  TempDir dir_;
};

// The host's calls on the disk: what each reports, and the calls of the switch an atomic write
// makes (the positions that the OS-fault sweep of the program fails one by one).
TEST_F(PosixEnvFilesTest, TheHostsCallsOnTheDisk) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(env_->ReadWholeFile(dir_.File("none"), 10, &bytes).IsNotFound());
  ASSERT_TRUE(dir_.WriteFile("ten", "0123456789"));
  Status tooLarge = env_->ReadWholeFile(dir_.File("ten"), 9, &bytes);
  EXPECT_TRUE(tooLarge.IsTooLarge());
  EXPECT_EQ(tooLarge.message(), "larger than 9 bytes");
  ASSERT_TRUE(env_->ReadWholeFile(dir_.File("ten"), 10, &bytes).ok());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");

  ASSERT_TRUE(env_->CreateFolders(dir_.File("a/b/c/")).ok());
  EXPECT_EQ(env_->QueryPath(dir_.File("a/b/c")), PathStatus::kDirectory);
  EXPECT_TRUE(env_->CreateFolders(dir_.File("ten")).IsExists());
  EXPECT_FALSE(env_->CreateFolders(dir_.File("ten/sub")).ok());

  ASSERT_EQ(symlink(dir_.File("ten").c_str(), dir_.File("link").c_str()), 0);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(env_->ListFolder(dir_.path(), &entries).ok());
  std::vector<std::string> listed;
  for (const FolderEntry& entry : entries) {
    listed.push_back(entry.name + (entry.regularFile ? "" : "/"));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"a/", "link", "ten"}));
  EXPECT_FALSE(env_->ListFolder(dir_.File("none"), &entries).ok());

  // A replaced file keeps its permissions; a file is never replaced when asked not to be.
  ASSERT_EQ(chmod(dir_.File("ten").c_str(), 0600), 0);
  posix::SetFaults({});
  ASSERT_TRUE(env_->WriteFileAtomically(dir_.path(), "ten", "new", WriteMode::kReplace).ok());
  EXPECT_EQ(posix::CallCount(SystemCall::kOpen), 2);  // the temporary file, the folder
  EXPECT_EQ(posix::CallCount(SystemCall::kWrite), 1);
  EXPECT_EQ(posix::CallCount(SystemCall::kFlush), 2);  // the file, the folder
  EXPECT_EQ(posix::CallCount(SystemCall::kRename), 1);
  EXPECT_EQ(dir_.ReadFile("ten"), "new");
  struct stat status;
  ASSERT_EQ(stat(dir_.File("ten").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_TRUE(
      env_->WriteFileAtomically(dir_.path(), "ten", "other", WriteMode::kNeverReplace).IsExists());
  EXPECT_EQ(dir_.ReadFile("ten"), "new");
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"a", "link", "ten"}));  // no temporary file

  // A lock is exclusive also within the process, until its object goes.
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(env_->LockExclusively(dir_.File(".lock"), &first).ok());
  Status busy = env_->LockExclusively(dir_.File(".lock"), &second);
  EXPECT_TRUE(busy.IsBusy()) << busy.message();
  first.reset();
  EXPECT_TRUE(env_->LockExclusively(dir_.File(".lock"), &second).ok());
}

TEST_F(PosixEnvFilesTest, QueryPathTellsFilesFromFolders) {
  ASSERT_TRUE(dir_.WriteFile("a.txt", "x"));
  ASSERT_TRUE(dir_.MakeDir("sub"));
  EXPECT_EQ(env_->QueryPath(dir_.File("a.txt")), PathStatus::kFile);
  EXPECT_EQ(env_->QueryPath(dir_.File("sub")), PathStatus::kDirectory);
  EXPECT_EQ(env_->QueryPath(dir_.File("sub/")), PathStatus::kDirectory);
  EXPECT_EQ(env_->QueryPath(dir_.File("none")), PathStatus::kMissing);
  // A path that goes on below a file names nothing, so it is missing rather than an error.
  EXPECT_EQ(env_->QueryPath(dir_.File("a.txt/x")), PathStatus::kMissing);
  EXPECT_EQ(env_->QueryPath(""), PathStatus::kMissing);
  EXPECT_EQ(env_->PathSeparator(), '/');
}

TEST_F(PosixEnvFilesTest, WritesAndReadsBytesUnchanged) {
  std::string bytes("line\r\nnext\nzero\0byte\xFF", 21);
  bytes += std::string(200000, 'q');  // more than the writer collects before handing it on
  std::unique_ptr<WritableFile> out;
  Status created = env_->CreateNewFile(dir_.File("r.csv"), NewFileKind::kDesktopDocument, &out);
  ASSERT_TRUE(created.ok()) << created.message();
  ASSERT_TRUE(out->Append(std::string_view(bytes).substr(0, 10)).ok());
  ASSERT_TRUE(out->Append(std::string_view(bytes).substr(10)).ok());
  ASSERT_TRUE(out->Sync().ok());
  ASSERT_TRUE(out->Close().ok());
  EXPECT_EQ(dir_.ReadFile("r.csv"), bytes);

  std::unique_ptr<ReadableFile> in;
  Status opened = env_->OpenForReading(dir_.File("r.csv"), &in);
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(ReadAll(in.get()), bytes);
  ASSERT_TRUE(in->Seek(6).ok());
  EXPECT_EQ(ReadAll(in.get()), bytes.substr(6));
}

TEST_F(PosixEnvFilesTest, CreateNewFileNeverReplaces) {
  ASSERT_TRUE(dir_.WriteFile("taken.csv", "old"));
  ASSERT_TRUE(dir_.MakeDir("folder"));
  ASSERT_EQ(symlink(dir_.File("nowhere").c_str(), dir_.File("dangling").c_str()), 0);
  for (const char* name : {"taken.csv", "folder", "dangling"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<WritableFile> file;
    Status created = env_->CreateNewFile(dir_.File(name), NewFileKind::kDesktopDocument, &file);
    EXPECT_TRUE(created.IsExists()) << created.message();
    EXPECT_EQ(created.cause(), kCauseAccessDenied);
    EXPECT_EQ(file, nullptr);
  }
  EXPECT_EQ(dir_.ReadFile("taken.csv"), "old");
  EXPECT_FALSE(dir_.Exists("nowhere"));

  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(env_->CreateNewFile(dir_.File("no-folder/x.csv"), NewFileKind::kDesktopDocument, &file)
                .cause(),
            kCauseFileNotFound);
  EXPECT_EQ(file, nullptr);
}

TEST_F(PosixEnvFilesTest, OpenForReadingRefusesWhatIsNoReadableFile) {
  ASSERT_TRUE(dir_.MakeDir("folder"));
  ASSERT_TRUE(dir_.WriteFile("plain", "x"));
  std::unique_ptr<ReadableFile> file;
  EXPECT_EQ(env_->OpenForReading(dir_.File("missing"), &file).cause(), kCauseFileNotFound);
  EXPECT_EQ(env_->OpenForReading(dir_.File("folder"), &file).cause(), kCauseAccessDenied);
  EXPECT_EQ(env_->OpenForReading(dir_.File("plain/x"), &file).cause(), kCauseBadPath);
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  // and does not block
  EXPECT_EQ(env_->OpenForReading(dir_.File("fifo"), &file).cause(), kCauseAccessDenied);
  EXPECT_EQ(file, nullptr);
}

TEST_F(PosixEnvFilesTest, ReadersShareAFileThatNoWriterHolds) {
  std::unique_ptr<WritableFile> writer;
  ASSERT_TRUE(
      env_->CreateNewFile(dir_.File("busy.csv"), NewFileKind::kDesktopDocument, &writer).ok());
  std::unique_ptr<ReadableFile> first, second;
  EXPECT_EQ(env_->OpenForReading(dir_.File("busy.csv"), &first).cause(), kCauseSharingViolation);
  EXPECT_EQ(first, nullptr);
  ASSERT_TRUE(writer->Close().ok());

  EXPECT_TRUE(env_->OpenForReading(dir_.File("busy.csv"), &first).ok());
  EXPECT_TRUE(env_->OpenForReading(dir_.File("busy.csv"), &second).ok());
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
}

TEST_F(PosixEnvFilesTest, RemoveAndRenameReportCausesAndNeverReplace) {
  ASSERT_TRUE(dir_.WriteFile("a.IIF", "list"));
  ASSERT_TRUE(dir_.WriteFile("a.bak", "old backup"));
  Status renamed = env_->Rename(dir_.File("a.IIF"), dir_.File("a.bak"), RenameMode::kNeverReplace);
  EXPECT_TRUE(renamed.IsExists()) << renamed.message();
  EXPECT_EQ(renamed.cause(), kCauseAccessDenied);
  EXPECT_EQ(dir_.ReadFile("a.IIF"), "list");
  EXPECT_EQ(dir_.ReadFile("a.bak"), "old backup");

  EXPECT_TRUE(env_->RemoveFile(dir_.File("a.bak")).ok());
  EXPECT_TRUE(env_->Rename(dir_.File("a.IIF"), dir_.File("a.bak"), RenameMode::kNeverReplace).ok());
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"a.bak"});
  EXPECT_EQ(dir_.ReadFile("a.bak"), "list");

  Status removed = env_->RemoveFile(dir_.File("a.IIF"));
  EXPECT_TRUE(removed.IsNotFound()) << removed.message();
  EXPECT_EQ(removed.cause(), kCauseFileNotFound);
  EXPECT_EQ(env_->Rename(dir_.File("a.IIF"), dir_.File("b.bak"), RenameMode::kNeverReplace).cause(),
            kCauseFileNotFound);
}

TEST_F(PosixEnvFilesTest, EntryExistsForAnyNameTakenAndFollowsNoLink) {
  ASSERT_TRUE(dir_.WriteFile("file", "x"));
  ASSERT_TRUE(dir_.MakeDir("folder"));
  ASSERT_EQ(symlink(dir_.File("file").c_str(), dir_.File("link").c_str()), 0);
  ASSERT_EQ(symlink(dir_.File("nowhere").c_str(), dir_.File("dangling").c_str()), 0);
  ASSERT_EQ(symlink(dir_.File("folder").c_str(), dir_.File("to-folder").c_str()), 0);
  struct EntryCase {
    const char* name;
    bool exists;
    PathStatus status;  // what QueryPath, which follows links, says
    PathStatus entry;   // what QueryEntry, which follows none, says
  };
  const EntryCase cases[] = {
      {"file", true, PathStatus::kFile, PathStatus::kFile},
      {"folder", true, PathStatus::kDirectory, PathStatus::kDirectory},
      {"link", true, PathStatus::kFile, PathStatus::kFile},
      {"to-folder", true, PathStatus::kDirectory, PathStatus::kFile},
      {"dangling", true, PathStatus::kMissing, PathStatus::kFile},
      {"nowhere", false, PathStatus::kMissing, PathStatus::kMissing},
      {"file/x", false, PathStatus::kMissing, PathStatus::kMissing},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(env_->EntryExists(dir_.File(c.name)), c.exists);
    EXPECT_EQ(env_->QueryPath(dir_.File(c.name)), c.status);
    EXPECT_EQ(env_->QueryEntry(dir_.File(c.name)), c.entry);
  }
  EXPECT_FALSE(env_->EntryExists(""));

  // A rename never replaces a link that leads nowhere either.
  EXPECT_EQ(
      env_->Rename(dir_.File("file"), dir_.File("dangling"), RenameMode::kNeverReplace).cause(),
      kCauseAccessDenied);
  EXPECT_FALSE(dir_.Exists("nowhere"));
  EXPECT_EQ(dir_.ReadFile("file"), "x");
}

// What DescribeEntry tells of each kind of entry, the link itself or what it leads to.
TEST_F(PosixEnvFilesTest, DescribeEntryTellsEachKindWithOrWithoutFollowingLinks) {
  ASSERT_TRUE(dir_.WriteFile("file", "12345"));
  ASSERT_EQ(chmod(dir_.File("file").c_str(), 0640), 0);
  ASSERT_TRUE(dir_.MakeDir("folder"));
  ASSERT_EQ(symlink(dir_.File("file").c_str(), dir_.File("link").c_str()), 0);
  ASSERT_EQ(symlink(dir_.File("nowhere").c_str(), dir_.File("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.File("pipe").c_str(), 0600), 0);
  using Kind = EntryDetails::Kind;
  struct DescribeCase {
    const char* name;
    Kind entry;     // not followed
    Kind followed;  // followed
  };
  const DescribeCase cases[] = {
      {"file", Kind::kFile, Kind::kFile},         {"folder", Kind::kFolder, Kind::kFolder},
      {"link", Kind::kLink, Kind::kFile},         {"dangling", Kind::kLink, Kind::kMissing},
      {"pipe", Kind::kOther, Kind::kOther},       {"nowhere", Kind::kMissing, Kind::kMissing},
      {"file/x", Kind::kMissing, Kind::kMissing},
  };
  for (const DescribeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EntryDetails details;
    ASSERT_TRUE(env_->DescribeEntry(dir_.File(c.name), false, &details).ok());
    EXPECT_EQ(details.kind, c.entry);
    ASSERT_TRUE(env_->DescribeEntry(dir_.File(c.name), true, &details).ok());
    EXPECT_EQ(details.kind, c.followed);
  }
  EntryDetails file;
  ASSERT_TRUE(env_->DescribeEntry(dir_.File("link"), true, &file).ok());
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.permissions, 0640u);
  // A change of the content is seen in the time.
  ASSERT_TRUE(SetModified(dir_.File("file"), -100));
  EntryDetails before, after;
  ASSERT_TRUE(env_->DescribeEntry(dir_.File("file"), false, &before).ok());
  ASSERT_TRUE(SetModified(dir_.File("file"), 0));
  ASSERT_TRUE(env_->DescribeEntry(dir_.File("file"), false, &after).ok());
  EXPECT_NE(before.modified, after.modified);

  // A folder that may not be entered hides what is in it: a failure, not a missing entry.
  if (geteuid() != 0) {
    ASSERT_TRUE(dir_.WriteFile("folder/inside", "x"));
    ASSERT_EQ(chmod(dir_.File("folder").c_str(), 0), 0);
    EntryDetails hidden;
    const Status refused = env_->DescribeEntry(dir_.File("folder/inside"), false, &hidden);
    EXPECT_EQ(refused.cause(), kCauseAccessDenied) << refused.message();
    ASSERT_EQ(chmod(dir_.File("folder").c_str(), 0700), 0);
  }
}

// Links made and read back, permissions set, and paths resolved through links.
TEST_F(PosixEnvFilesTest, LinksPermissionsAndCanonicalPaths) {
  ASSERT_TRUE(dir_.MakeDir("folder"));
  ASSERT_TRUE(dir_.WriteFile("folder/file", "x"));
  ASSERT_TRUE(env_->CreateLink("folder", dir_.File("relative")).ok());
  std::string target;
  ASSERT_TRUE(env_->ReadLink(dir_.File("relative"), &target).ok());
  EXPECT_EQ(target, "folder");  // as the link says it
  const std::string longTarget(1000, 'x');
  ASSERT_TRUE(env_->CreateLink(longTarget, dir_.File("long")).ok());
  ASSERT_TRUE(env_->ReadLink(dir_.File("long"), &target).ok());
  EXPECT_EQ(target, longTarget);
  EXPECT_TRUE(env_->CreateLink("elsewhere", dir_.File("relative")).IsExists());
  EXPECT_TRUE(env_->CreateLink("elsewhere", dir_.File("folder/file")).IsExists());
  EXPECT_FALSE(env_->ReadLink(dir_.File("folder/file"), &target).ok());

  std::string canonical, expected;
  ASSERT_TRUE(env_->CanonicalPath(dir_.File("folder"), &expected).ok());
  ASSERT_TRUE(env_->CanonicalPath(dir_.File("relative") + "/./", &canonical).ok());
  EXPECT_EQ(canonical, expected);
  EXPECT_EQ(expected.front(), '/');
  EXPECT_FALSE(env_->CanonicalPath(dir_.File("nowhere"), &canonical).ok());

  ASSERT_TRUE(env_->SetPermissions(dir_.File("folder/file"), 0604).ok());
  struct stat status;
  ASSERT_EQ(stat(dir_.File("folder/file").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  EXPECT_EQ(env_->SetPermissions(dir_.File("nowhere"), 0600).cause(), kCauseFileNotFound);
}

TEST_F(PosixEnvFilesTest, ListFolderNamesEveryEntry) {
  ASSERT_TRUE(dir_.WriteFile("a.csv", "x"));
  ASSERT_TRUE(dir_.WriteFile(".VornSync-1-0.tmp", ""));
  ASSERT_TRUE(dir_.WriteFile("sub/inner", "x"));
  ASSERT_EQ(symlink(dir_.File("nowhere").c_str(), dir_.File("dangling").c_str()), 0);
  std::vector<FolderEntry> entries = {{"left over", true}};
  auto names = [&entries] {
    std::vector<std::string> listed;
    for (const FolderEntry& entry : entries) listed.push_back(entry.name);
    return listed;
  };
  Status listed = env_->ListFolder(dir_.Folder(), &entries);
  ASSERT_TRUE(listed.ok()) << listed.message();
  EXPECT_EQ(names(), (std::vector<std::string>{".VornSync-1-0.tmp", "a.csv", "dangling", "sub"}));
  ASSERT_TRUE(env_->ListFolder(dir_.File("sub"), &entries).ok());
  EXPECT_EQ(names(), std::vector<std::string>{"inner"});

  struct FailureCase {
    const char* what;
    std::string folder;
    int injected;  // an errno for the open, or 0
    int cause;
  };
  const FailureCase failures[] = {
      {"missing", dir_.File("missing"), 0, kCauseFileNotFound},
      {"a file", dir_.File("a.csv"), 0, kCauseBadPath},
      {"failing open", dir_.path(), EMFILE, kCauseTooManyOpenFiles},
  };
  for (const FailureCase& c : failures) {
    SCOPED_TRACE(c.what);
    if (c.injected != 0) posix::SetFaults({{SystemCall::kOpen, 1, 1, c.injected}});
    entries = {{"left over", true}};
    EXPECT_EQ(env_->ListFolder(c.folder, &entries).cause(), c.cause);
    EXPECT_TRUE(entries.empty());
    posix::SetFaults({});
  }
}

// The flush goes to the system; a file system that cannot flush a folder says EINVAL, ENOTSUP
// or EROFS, and its folder counts as flushed.
TEST_F(PosixEnvFilesTest, SyncFolderFlushesTheFoldersEntries) {
  struct FlushCase {
    const char* what;
    std::string folder;
    int injected;  // an errno for the flush, or 0
    bool flushed;
    int cause;
  };
  ASSERT_TRUE(dir_.WriteFile("file", "x"));
  const FlushCase cases[] = {
      {"a folder", dir_.Folder(), 0, true, kCauseNone},
      {"EIO", dir_.path(), EIO, false, platform::kCauseHardIO},
      {"ENOSPC", dir_.path(), ENOSPC, false, platform::kCauseDiskFull},
      {"EINVAL", dir_.path(), EINVAL, true, kCauseNone},
      {"ENOTSUP", dir_.path(), ENOTSUP, true, kCauseNone},
      {"EROFS", dir_.path(), EROFS, true, kCauseNone},
      {"missing", dir_.File("missing"), 0, false, kCauseFileNotFound},
      {"a file", dir_.File("file"), 0, false, kCauseBadPath},
  };
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<posix::InjectedFault> faults;
    if (c.injected != 0) faults.push_back({SystemCall::kFlush, 1, 1, c.injected});
    posix::SetFaults(faults);
    Status flushed = env_->SyncFolder(c.folder);
    EXPECT_EQ(flushed.ok(), c.flushed);
    EXPECT_EQ(flushed.cause(), c.cause);
    if (c.cause != kCauseFileNotFound && c.cause != kCauseBadPath) {
      EXPECT_EQ(posix::CallCount(SystemCall::kFlush), 1);
    }
  }
}

// Sets the process's umask for the scope's lifetime.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~ScopedUmask() { umask(previous_); }

 private:
  mode_t previous_;
};

// Bounds a call that could block for ever (an open or a read of a FIFO): SIGALRM interrupts it
// after a few seconds, so that such a call fails (EINTR) instead of holding the test up.
class BlockingBound {
 public:
  BlockingBound() {
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);  // no SA_RESTART: the blocked call returns
    sigaction(SIGALRM, &action, &previous_);
    alarm(5);
  }
  ~BlockingBound() {
    alarm(0);
    sigaction(SIGALRM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ = {};
};

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Each host call that writes or locks one of the program's own files, as a Status.
struct OwnFileCall {
  const char* what;
  std::function<Status(Env*, const std::string&)> call;
};

std::vector<OwnFileCall> OwnFileCalls() {
  return {
      {"OpenTruncated",
       [](Env* env, const std::string& path) {
         std::unique_ptr<WritableFile> file;
         Status opened = env->OpenTruncated(path, &file);
         if (opened.ok()) opened = file->Append("written");
         return opened;
       }},
      {"LockExclusively",
       [](Env* env, const std::string& path) {
         std::unique_ptr<FileLock> lock;
         return env->LockExclusively(path, &lock);
       }},
      {"CreateNewFile",
       [](Env* env, const std::string& path) {
         std::unique_ptr<WritableFile> file;
         Status created = env->CreateNewFile(path, NewFileKind::kProgramFile, &file);
         if (created.ok()) created = file->Append("written");
         return created;
       }},
  };
}

// A link where the program writes or locks one of its files is refused: neither what it leads
// to nor, for a link that leads nowhere, the name it leads to is ever written or made.
TEST_F(PosixEnvFilesTest, TheProgramsOwnFilesAreNeverOpenedThroughALink) {
  ASSERT_TRUE(dir_.WriteFile("victim", "keep"));
  for (const OwnFileCall& c : OwnFileCalls()) {
    SCOPED_TRACE(c.what);
    const std::string dangling = std::string("dangling-") + c.what;
    const std::string target = std::string("target-") + c.what;
    const std::string toFile = std::string("to-file-") + c.what;
    ASSERT_TRUE(dir_.MakeLink(dangling, dir_.File(target)));
    ASSERT_TRUE(dir_.MakeLink(toFile, dir_.File("victim")));
    for (const std::string& name : {dangling, toFile}) {
      SCOPED_TRACE(name);
      Status result = c.call(env_, dir_.File(name));
      EXPECT_FALSE(result.ok());
      if (std::string(c.what) != "CreateNewFile") {
        EXPECT_NE(result.message().find("it is a symbolic link"), std::string::npos)
            << result.message();
      }
    }
    EXPECT_FALSE(dir_.Exists(target));
    EXPECT_EQ(dir_.ReadFile("victim"), "keep");
  }
}

// A FIFO or a device where the program reads, writes or locks a file is refused at once: the
// open does not wait for the other end, nothing is read from it or written to it.
TEST_F(PosixEnvFilesTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  std::vector<OwnFileCall> calls = OwnFileCalls();
  calls.pop_back();  // CreateNewFile makes a new file only, never one that is there
  calls.push_back({"ReadWholeFile", [](Env* env, const std::string& path) {
                     std::vector<uint8_t> bytes;
                     return env->ReadWholeFile(path, 100, &bytes);
                   }});
  for (const OwnFileCall& c : calls) {
    for (const std::string& path : {dir_.File("fifo"), std::string("/dev/null")}) {
      SCOPED_TRACE(std::string(c.what) + " " + path);
      Status result;
      {
        BlockingBound bound;
        result = c.call(env_, path);
      }
      EXPECT_FALSE(result.ok());
      EXPECT_NE(result.message().find("not a regular file"), std::string::npos) << result.message();
    }
  }
  // A folder is no file to read either, as the system says.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(dir_.MakeDir("folder"));
  EXPECT_EQ(env_->ReadWholeFile(dir_.File("folder"), 100, &bytes).message(),
            "cannot read: Is a directory");
  // A link that the user made to a regular file is read.
  ASSERT_TRUE(dir_.WriteFile("file", "bytes"));
  ASSERT_TRUE(dir_.MakeLink("link", dir_.File("file")));
  ASSERT_TRUE(env_->ReadWholeFile(dir_.File("link"), 100, &bytes).ok());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bytes");
}

// The folders and files of the program are its user's alone whatever the umask; a report file
// follows the umask, as any program's output does.
TEST_F(PosixEnvFilesTest, TheProgramsFilesAreTheUsersAlone) {
  ScopedUmask mask(022);
  ASSERT_TRUE(env_->CreateFolders(dir_.File("home/handheld")).ok());
  EXPECT_EQ(ModeOf(dir_.File("home")), 0700u);
  EXPECT_EQ(ModeOf(dir_.File("home/handheld")), 0700u);
  ASSERT_TRUE(
      env_->WriteFileAtomically(dir_.File("home"), "state.txt", "x", WriteMode::kReplace).ok());
  EXPECT_EQ(ModeOf(dir_.File("home/state.txt")), 0600u);
  for (const OwnFileCall& c : OwnFileCalls()) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.File(std::string("home/") + c.what);
    ASSERT_TRUE(c.call(env_, path).ok());
    EXPECT_EQ(ModeOf(path), 0600u);
  }
  std::unique_ptr<WritableFile> report;
  ASSERT_TRUE(
      env_->CreateNewFile(dir_.File("report.csv"), NewFileKind::kDesktopDocument, &report).ok());
  ASSERT_TRUE(report->Close().ok());
  EXPECT_EQ(ModeOf(dir_.File("report.csv")), 0644u);
}

// Where the program removes a folder of its own, a link at the folder's name is refused and a
// link in it is removed itself: nothing is removed where a link leads.
TEST_F(PosixEnvFilesTest, RemovingAFolderNeverGoesThroughALink) {
  ASSERT_TRUE(dir_.WriteFile("victim/a.pdb", "a"));
  ASSERT_TRUE(dir_.WriteFile("victim/b.pdb", "b"));
  ASSERT_TRUE(dir_.MakeLink("planted", dir_.File("victim")));
  ASSERT_TRUE(dir_.WriteFile("own/x.pdb", "x"));
  ASSERT_TRUE(dir_.MakeLink("own/to-victim", dir_.File("victim")));
  ASSERT_TRUE(dir_.MakeLink("own/to-file", dir_.File("victim/a.pdb")));
  ASSERT_TRUE(dir_.MakeLink("own/dangling", dir_.File("nowhere")));
  ASSERT_TRUE(dir_.WriteFile("nested/inner/y.pdb", "y"));
  struct RemoveCase {
    const char* name;
    bool removed;
    const char* message;  // a part of the failure's message
  };
  const RemoveCase cases[] = {
      {"planted", false, "it is a symbolic link, not a folder"},
      {"own", true, ""},
      {"nested", false, "inner: Is a directory"},
      {"victim/a.pdb", false, "Not a directory"},
      {"missing", false, "No such file or directory"},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Status removed = env_->RemoveFolderWithFiles(dir_.File(c.name));
    EXPECT_EQ(removed.ok(), c.removed) << removed.message();
    EXPECT_NE(removed.message().find(c.message), std::string::npos) << removed.message();
    EXPECT_EQ(dir_.Exists(c.name), !c.removed && std::string(c.name) != "missing");
  }
  EXPECT_TRUE(env_->RemoveFolderWithFiles(dir_.File("missing")).IsNotFound());
  EXPECT_EQ(dir_.ReadFile("victim/a.pdb"), "a");
  EXPECT_EQ(dir_.ReadFile("victim/b.pdb"), "b");
  EXPECT_TRUE(dir_.Exists("planted"));
  EXPECT_EQ(dir_.ReadFile("nested/inner/y.pdb"), "y");  // the removal stopped at the folder
}

// A new folder is one that the call made: any entry under the name, a link wherever it leads,
// is Exists, and the numbered names go on past it; every name taken is a failure, never a
// folder that was there.
TEST_F(PosixEnvFilesTest, ANewFolderIsOneThatTheCallMade) {
  ScopedUmask mask(022);
  ASSERT_TRUE(dir_.MakeDir("victim"));
  ASSERT_TRUE(dir_.MakeLink("stem", dir_.File("victim")));
  ASSERT_TRUE(dir_.MakeLink("stem-2", dir_.File("made-through-a-link")));
  ASSERT_TRUE(dir_.WriteFile("stem-3", "a file"));
  ASSERT_TRUE(dir_.MakeDir("stem-4"));
  for (const char* name : {"stem", "stem-2", "stem-3", "stem-4"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(env_->CreateNewFolder(dir_.File(name)).IsExists());
  }
  EXPECT_FALSE(dir_.Exists("made-through-a-link"));
  std::string made;
  ASSERT_TRUE(env_->CreateFolderWithNewName(dir_.path(), "stem", &made).ok());
  EXPECT_EQ(made, dir_.File("stem-5"));
  EXPECT_EQ(env_->QueryEntry(made), PathStatus::kDirectory);
  EXPECT_EQ(ModeOf(made), 0700u);
  EXPECT_TRUE(dir_.Names() ==
              (std::vector<std::string>{"stem", "stem-2", "stem-3", "stem-4", "stem-5", "victim"}));
  EXPECT_FALSE(env_->CreateNewFolder(dir_.File("missing/new")).ok());

  TempDir full;
  ASSERT_TRUE(full.MakeDir("busy"));
  for (int number = 2; number <= 1000; ++number) {
    ASSERT_TRUE(full.MakeDir("busy-" + std::to_string(number)));
  }
  made = "untouched";
  Status taken = env_->CreateFolderWithNewName(full.path(), "busy", &made);
  EXPECT_TRUE(taken.IsExists()) << taken.message();
  EXPECT_EQ(taken.message(), "every name from busy to busy-1000 is taken");
  EXPECT_EQ(made, "untouched");
}

// A file takes the name of another in one rename; a link there is replaced itself; a folder
// is never replaced.
TEST_F(PosixEnvFilesTest, AReplacingRenameReplacesInOneStep) {
  ASSERT_TRUE(dir_.WriteFile("a.IIF", "list"));
  ASSERT_TRUE(dir_.WriteFile("a.bak", "old backup"));
  posix::SetFaults({});
  ASSERT_TRUE(env_->Rename(dir_.File("a.IIF"), dir_.File("a.bak"), RenameMode::kReplace).ok());
  EXPECT_EQ(posix::CallCount(SystemCall::kRename), 1);
  EXPECT_EQ(posix::CallCount(SystemCall::kRemove), 0);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"a.bak"});
  EXPECT_EQ(dir_.ReadFile("a.bak"), "list");

  ASSERT_TRUE(dir_.WriteFile("victim", "keep"));
  ASSERT_TRUE(dir_.MakeLink("b.bak", dir_.File("victim")));
  ASSERT_TRUE(env_->Rename(dir_.File("a.bak"), dir_.File("b.bak"), RenameMode::kReplace).ok());
  EXPECT_EQ(env_->QueryEntry(dir_.File("b.bak")), PathStatus::kFile);
  EXPECT_EQ(dir_.ReadFile("b.bak"), "list");
  EXPECT_EQ(dir_.ReadFile("victim"), "keep");

  // The file keeps its own permissions; a new version of a file takes the old one's.
  ASSERT_TRUE(dir_.WriteFile("c.bak", "older backup"));
  ASSERT_EQ(chmod(dir_.File("b.bak").c_str(), 0640), 0);
  ASSERT_EQ(chmod(dir_.File("c.bak").c_str(), 0600), 0);
  ASSERT_TRUE(env_->Rename(dir_.File("b.bak"), dir_.File("c.bak"), RenameMode::kReplace).ok());
  EXPECT_EQ(ModeOf(dir_.File("c.bak")), 0640u);
  ASSERT_TRUE(dir_.WriteFile("d.bak", "new version"));
  ASSERT_EQ(chmod(dir_.File("d.bak").c_str(), 0604), 0);
  ASSERT_TRUE(
      env_->Rename(dir_.File("d.bak"), dir_.File("c.bak"), RenameMode::kReplaceKeepingPermissions)
          .ok());
  EXPECT_EQ(ModeOf(dir_.File("c.bak")), 0640u);
  EXPECT_EQ(dir_.ReadFile("c.bak"), "new version");
  ASSERT_TRUE(dir_.WriteFile("b.bak", "list"));

  ASSERT_TRUE(dir_.MakeDir("folder"));
  EXPECT_EQ(env_->Rename(dir_.File("b.bak"), dir_.File("folder"), RenameMode::kReplace).cause(),
            kCauseAccessDenied);
  EXPECT_EQ(env_->Rename(dir_.File("none"), dir_.File("c.bak"), RenameMode::kReplace).cause(),
            kCauseFileNotFound);
  EXPECT_EQ(dir_.ReadFile("b.bak"), "list");
}

// The holder of a lock writes its number into the lock file; one that finds the lock busy reads
// it there. A file that tells no number gives 0.
TEST_F(PosixEnvFilesTest, ALockFileNamesItsHolder) {
  EXPECT_EQ(env_->LockHolder(dir_.File("none")), 0u);
  ASSERT_TRUE(dir_.WriteFile("lock", "not a number\n"));
  EXPECT_EQ(env_->LockHolder(dir_.File("lock")), 0u);
  {
    std::unique_ptr<FileLock> lock;
    ASSERT_TRUE(env_->LockExclusively(dir_.File("lock"), &lock).ok());
    EXPECT_EQ(dir_.ReadFile("lock"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(env_->LockHolder(dir_.File("lock")), static_cast<unsigned long>(getpid()));
  }
  EXPECT_EQ(dir_.ReadFile("lock"), "");  // cleared as it was released
  EXPECT_EQ(env_->LockHolder(dir_.File("lock")), 0u);
  ASSERT_TRUE(dir_.MakeLink("link", dir_.File("lock")));
  EXPECT_EQ(env_->LockHolder(dir_.File("link")), 0u);  // a link is no lock file
}

TEST(PosixEnvTest, ProcessIdIsThisProcesss) {
  EXPECT_EQ(Env::Default()->ProcessId(), static_cast<unsigned long>(getpid()));
}

TEST(PosixEnvTest, SamePathComparesNamesWithoutCase) {
  Env* env = Env::Default();
  EXPECT_TRUE(env->SamePath("/d/TklLists.bak", "/d/TklLists.bak"));
  EXPECT_TRUE(env->SamePath("/d/TklLists.bak", "/D/TKLLISTS.BAK"));
  EXPECT_FALSE(env->SamePath("/d/TklLists.bak", "/d/TklLists.IIF"));
  EXPECT_FALSE(env->SamePath("/d/a", "/d/a "));
  // 0xC9 and 0xE9 are one letter in two cases in Latin-1. Registry names fold such letters, paths
  // do not.
  EXPECT_FALSE(env->SamePath("/d/\xC9", "/d/\xE9"));  // bytes beyond ASCII compare exactly
}

TEST(PosixEnvRegistryTest, ReadsTheFileAfreshAtEveryOpening) {
  RegistryFixture registry(
      {RegistryValue::Text("InputPath", "/in/"), RegistryValue::Dword("ReplaceLists", 1)});
  Env* env = Env::Default();
  std::string problem;
  std::unique_ptr<RegistryKey> key = env->OpenUserKey(RegistryFixture::kSettingsKey, &problem);
  ASSERT_NE(key, nullptr) << problem;
  // Asked for as "inputpath" though written "InputPath": value names compare without case.
  EXPECT_EQ(Text(key.get(), "inputpath"), std::string("1:/in/\0", 7));
  // A DWORD's data is its four bytes with the lowest first, so 1 reads as 01 00 00 00 after the
  // type 4.
  EXPECT_EQ(Text(key.get(), "ReplaceLists"), std::string("4:\x01\0\0\0", 6));

  // Writes the whole file anew with this one value, which is why "ReplaceLists" is gone after the
  // next opening.
  ASSERT_TRUE(registry.SetValues({RegistryValue::Text("InputPath", "/other/")}));
  EXPECT_EQ(Text(key.get(), "InputPath"), std::string("1:/in/\0", 7));  // an open key keeps
  key = env->OpenUserKey(RegistryFixture::kSettingsKey, &problem);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Text(key.get(), "InputPath"), std::string("1:/other/\0", 10));
  EXPECT_EQ(Text(key.get(), "ReplaceLists"), "<missing>");
  EXPECT_EQ(env->OpenUserKey("Software\\Palm Computing\\Pilot Desktop\\Application1", &problem),
            nullptr);
  // A parent key exists when a key under it is listed, and the trailing backslash is ignored.
  // Neither this nor the absent key above is a problem to report.
  EXPECT_NE(env->OpenUserKey("Software\\Palm Computing\\Pilot Desktop\\", &problem), nullptr);
  EXPECT_EQ(problem, "");

  registry.RemoveFile();
  EXPECT_EQ(env->OpenUserKey(RegistryFixture::kSettingsKey, &problem), nullptr);
  EXPECT_EQ(problem, "");  // no file is a registry without keys, not a problem
}

// The file is read once and used for every opening while it is the same file, unchanged.
class PosixEnvRegistryCacheTest : public ::testing::Test {
 protected:
  PosixEnvRegistryCacheTest()
      : registry_({RegistryValue::Text("InputPath", "/one/"),
                   RegistryValue::Text("Conduit", "vornsync")}) {}

  // Opens the settings key; the value of "InputPath" (or what went wrong), and the files
  // opened for it in *opens.
  std::string Open(int* opens) {
    // Restarts the count, so *opens covers this one opening.
    posix::SetFaults({});
    std::string problem;
    std::unique_ptr<RegistryKey> key = env_->OpenUserKey(RegistryFixture::kSettingsKey, &problem);
    *opens = posix::CallCount(SystemCall::kOpen);
    // With no problem reported the result is "<no key> " with its trailing space, the text
    // expected for a removed file.
    if (key == nullptr) return "<no key> " + problem;
    return Text(key.get(), "InputPath");
  }

  Env* env_ = Env::Default();
  RegistryFixture registry_;
};

const std::string kOne("1:/one/\0", 8);

TEST_F(PosixEnvRegistryCacheTest, AnUnchangedFileIsReadOnce) {
  // An hour old, because a file changed just now is read at every opening and would never show a
  // count of 0.
  ASSERT_TRUE(SetModified(registry_.path(), -3600));
  int opens = 0;
  EXPECT_EQ(Open(&opens), kOne);
  EXPECT_EQ(opens, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Open(&opens), kOne);
    EXPECT_EQ(opens, 0);
  }
  std::string problem;
  EXPECT_EQ(env_->OpenUserKey("Software\\Palm Computing\\Pilot Desktop\\Application1", &problem),
            nullptr);
  EXPECT_NE(env_->OpenUserKey("Software\\Palm Computing\\Pilot Desktop\\", &problem), nullptr);
  // Still counted from the last Open in the loop: lookups of other keys, found or not, are
  // answered from the same reading.
  EXPECT_EQ(posix::CallCount(SystemCall::kOpen), 0);
  EXPECT_EQ(problem, "");
}

TEST_F(PosixEnvRegistryCacheTest, AChangedFileIsReadAgain) {
  const std::string twoValues = RegistryFixture::Export(
      {RegistryValue::Text("InputPath", "/two/"), RegistryValue::Text("Conduit", "vornsync")});
  struct ChangeCase {
    const char* what;
    std::function<bool()> change;
    std::string value;
  };
  const ChangeCase cases[] = {
      {"rewritten in place, as long as before", [&] { return registry_.WriteRaw(twoValues); },
       std::string("1:/two/\0", 8)},
      {"replaced by another file as long as it, with its time",
       [&] {
         struct stat before;
         std::string other = registry_.path() + ".new";
         if (stat(registry_.path().c_str(), &before) != 0 || !WriteWholeFile(other, twoValues)) {
           return false;
         }
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         return utimensat(AT_FDCWD, other.c_str(), times, 0) == 0 &&
                rename(other.c_str(), registry_.path().c_str()) == 0;
       },
       std::string("1:/two/\0", 8)},
      {"grown", [&] { return registry_.SetValues({RegistryValue::Text("InputPath", "/three/")}); },
       std::string("1:/three/\0", 10)},
      {"removed",
       [&] {
         registry_.RemoveFile();
         return true;
       },
       "<no key> "},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(registry_.SetValues(
        {RegistryValue::Text("InputPath", "/one/"), RegistryValue::Text("Conduit", "vornsync")}));
    ASSERT_TRUE(SetModified(registry_.path(), -3600));
    int opens = 0;
    ASSERT_EQ(Open(&opens), kOne);
    ASSERT_EQ(Open(&opens), kOne);
    ASSERT_EQ(opens, 0);
    ASSERT_TRUE(c.change());
    EXPECT_EQ(Open(&opens), c.value);
    EXPECT_EQ(opens, 1);
  }
}

// A file system keeps a file's times to the tick of its clock, so a file changed within the
// tick of the reading (or with a time ahead of the clock) could change again unseen: it is read
// at every opening.
TEST_F(PosixEnvRegistryCacheTest, AFileChangedJustNowIsReadAtEveryOpening) {
  struct TimeCase {
    const char* what;
    time_t offset;
    bool wholeSeconds;
    int secondOpens;
  };
  // A time without nanoseconds is taken to come from a coarser clock and needs a greater age. With
  // the clock at 100.4 s, the second row's file gets 99.4 and is cached, while the third's gets
  // 99.0 and is read again although it is older. A time ahead of the clock has no age at all.
  const TimeCase cases[] = {
      {"an hour ago", -3600, false, 0},
      {"a second ago", -1, false, 0},
      {"a second ago, in whole seconds", -1, true, 1},
      {"an hour ago, in whole seconds", -3600, true, 0},
      {"an hour ahead", 3600, false, 1},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewrites the file, so the first opening of each row has to read it whatever the row before
    // left in the cache.
    ASSERT_TRUE(registry_.SetValues({RegistryValue::Text("InputPath", "/one/")}));
    ASSERT_TRUE(SetModified(registry_.path(), c.offset, c.wholeSeconds));
    int opens = 0;
    EXPECT_EQ(Open(&opens), kOne);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(Open(&opens), kOne);
    EXPECT_EQ(opens, c.secondOpens);
  }
}

TEST(PosixEnvRegistryTest, AMalformedOrUnreadableFileIsAProblemNamingTheFile) {
  RegistryFixture registry;
  // The q on the third line is no hex digit. The key "Software" is listed before it, yet the whole
  // file is refused and the message counts lines from 1.
  ASSERT_TRUE(registry.WriteRaw("REGEDIT4\r\n[HKCU\\Software]\r\n\"Name\"=hex:0q\r\n"));
  std::string problem;
  EXPECT_EQ(Env::Default()->OpenUserKey("Software", &problem), nullptr);
  EXPECT_EQ(problem, "Registry file " + registry.path() + ", line 3: bad hex data.");

  TempDir dir;
  // Declared after registry and dir, so it goes first and the variable has its earlier value back
  // before either of them is destroyed.
  ScopedVariable variable("VORNSYNC_REGISTRY", dir.path());  // a folder, not a file
  problem.clear();
  EXPECT_EQ(Env::Default()->OpenUserKey("Software", &problem), nullptr);
  EXPECT_EQ(problem, "Registry file " + dir.path() + " could not be read: not a regular file.");
}

TEST(PosixEnvRegistryTest, FallsBackToTheHomeFolder) {
  TempDir home;
  ASSERT_TRUE(home.WriteFile(".vornsync/registry.reg",
                             RegistryFixture::Export({RegistryValue::Text("OutputPath", "/o")})));
  // Removed, not set to "", so that the lookup goes on to the file under HOME.
  ScopedVariable noRegistry("VORNSYNC_REGISTRY", std::nullopt);
  ScopedVariable homeVariable("HOME", home.path());
  std::string problem;
  std::unique_ptr<RegistryKey> key =
      Env::Default()->OpenUserKey(RegistryFixture::kSettingsKey, &problem);
  ASSERT_NE(key, nullptr) << problem;
  EXPECT_EQ(Text(key.get(), "OutputPath"), std::string("1:/o\0", 5));

  // Nested in homeVariable: at the end this scope puts the temporary home back first, then the
  // outer one restores the real HOME. With neither variable set there is no key, and that is not a
  // problem either.
  ScopedVariable noHome("HOME", std::nullopt);
  EXPECT_EQ(Env::Default()->OpenUserKey(RegistryFixture::kSettingsKey, &problem), nullptr);
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace vornsync::platform
