/*
 * Runs the default Env against real files, folders, links and registry exports in temporary
 * places, and compares results, causes and file contents with what callers rely on. The fault
 * switch in system_calls.h is shared by the whole process: SetFaults installs failures and
 * restarts the call counts, so a test calls it just before the step whose system calls it counts.
 * The registry tests drive OpenUserKey through a file on disk and tell a cached answer from a
 * fresh reading by the number of opens. Environment variables and faults are process-wide too, so
 * scoped objects and TearDown put them back before the next test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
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

// Reads from the file's current position, so after Seek it returns just the rest. The end is a
// successful Read of 0 bytes; a failing Read ends the loop as well and leaves the text short,
// which the caller's comparison then shows.
std::string ReadAll(ReadableFile* file) {
  std::string out;
  char buffer[7];  // small, so that reads end in the middle of the data
  size_t got = 0;
  int cause = kCauseNone;
  while (file->Read(buffer, sizeof(buffer), &got, &cause) && got > 0) out.append(buffer, got);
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
  // The number is the most bytes the caller accepts, and it is inclusive: the 10-byte file below
  // is refused at 9 and read at 10.
  EXPECT_TRUE(env_->ReadWholeFile(dir_.File("none"), 10, &bytes).IsNotFound());
  ASSERT_TRUE(dir_.WriteFile("ten", "0123456789"));
  Status tooLarge = env_->ReadWholeFile(dir_.File("ten"), 9, &bytes);
  EXPECT_TRUE(tooLarge.IsTooLarge());
  EXPECT_EQ(tooLarge.message(), "larger than 9 bytes");
  ASSERT_TRUE(env_->ReadWholeFile(dir_.File("ten"), 10, &bytes).ok());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");

  // Creates three levels in one call and accepts the trailing slash.
  ASSERT_TRUE(env_->CreateFolders(dir_.File("a/b/c/")).ok());
  EXPECT_EQ(env_->QueryPath(dir_.File("a/b/c")), PathStatus::kDirectory);
  // A file in the folder's place is reported as existing; a file in the place of a parent is just
  // some failure.
  EXPECT_TRUE(env_->CreateFolders(dir_.File("ten")).IsExists());
  EXPECT_FALSE(env_->CreateFolders(dir_.File("ten/sub")).ok());

  ASSERT_EQ(symlink(dir_.File("ten").c_str(), dir_.File("link").c_str()), 0);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(env_->ListFolderEntries(dir_.path(), &entries).ok());
  std::vector<std::string> listed;
  for (const FolderEntry& entry : entries) {
    listed.push_back(entry.name + (entry.regularFile ? "" : "/"));
  }
  // Compared without sorting, so the entries have to come in name order. The link shows no slash
  // because it leads to a regular file and counts as one.
  EXPECT_EQ(listed, (std::vector<std::string>{"a/", "link", "ten"}));
  // A folder that is not there is an error, not an empty list.
  EXPECT_FALSE(env_->ListFolderEntries(dir_.File("none"), &entries).ok());

  // A replaced file keeps its permissions; a file is never replaced when asked not to be.
  ASSERT_EQ(chmod(dir_.File("ten").c_str(), 0600), 0);
  // Restarts the counts, so that those below cover the atomic write alone and not the calls made
  // above.
  posix::SetFaults({});
  ASSERT_TRUE(env_->WriteFileAtomically(dir_.path(), "ten", "new", WriteMode::kReplace).ok());
  EXPECT_EQ(posix::CallCount(SystemCall::kOpen), 2);  // the temporary file, the folder
  EXPECT_EQ(posix::CallCount(SystemCall::kWrite), 1);
  EXPECT_EQ(posix::CallCount(SystemCall::kFlush), 2);  // the file, the folder
  EXPECT_EQ(posix::CallCount(SystemCall::kRename), 1);
  EXPECT_EQ(dir_.ReadFile("ten"), "new");
  struct stat status;
  ASSERT_EQ(stat(dir_.File("ten").c_str(), &status), 0);
  // The mask drops the file-type bits of st_mode and leaves the permission bits to compare.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_TRUE(env_->WriteFileAtomically(dir_.path(), "ten", "other", WriteMode::kNeverReplace)
                  .IsExists());
  EXPECT_EQ(dir_.ReadFile("ten"), "new");
  // Taken before the lock below, whose file lies in the same folder and would be listed too.
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"a", "link", "ten"}));  // no temporary file

  // A lock is exclusive also within the process, until its object goes.
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(env_->LockExclusively(dir_.File(".lock"), &first).ok());
  // The classic fcntl record lock belongs to the process and would let this second request
  // through, so this expectation rules out such a lock on its own.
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
  // The length 22 takes in the zero in the middle and also the literal's own terminating zero: 21
  // written bytes and that one. The line ends, zeros and 0xFF would show any text conversion on
  // the way.
  std::string bytes("line\r\nnext\nzero\0byte\xFF", 22);
  bytes += std::string(200000, 'q');  // more than the writer collects before handing it on
  int cause = kCauseNone;
  std::unique_ptr<WritableFile> out = env_->CreateExclusive(dir_.File("r.csv"), &cause);
  ASSERT_NE(out, nullptr) << cause;
  ASSERT_TRUE(out->Write(bytes.data(), 10, &cause));
  // The first write stops after "line\r\nnext", 10 bytes; this one passes the other 200012, so a
  // small and a large piece have to join without loss or change of order.
  ASSERT_TRUE(out->Write(bytes.data() + 10, bytes.size() - 10, &cause));
  ASSERT_TRUE(out->Close(&cause));
  EXPECT_EQ(dir_.ReadFile("r.csv"), bytes);

  std::unique_ptr<ReadableFile> in = env_->OpenForReading(dir_.File("r.csv"), &cause);
  ASSERT_NE(in, nullptr) << cause;
  EXPECT_EQ(ReadAll(in.get()), bytes);
  // Offset 6 is just behind "line\r\n". The file has been read to its end by now, so the seek also
  // has to make reading possible again.
  ASSERT_TRUE(in->Seek(6, &cause));
  EXPECT_EQ(ReadAll(in.get()), bytes.substr(6));
}

TEST_F(PosixEnvFilesTest, CreateExclusiveNeverReplaces) {
  ASSERT_TRUE(dir_.WriteFile("taken.csv", "old"));
  ASSERT_TRUE(dir_.MakeDir("folder"));
  // The link's target does not exist, so an open that followed the link would create "nowhere"
  // instead of refusing the name.
  ASSERT_EQ(symlink(dir_.File("nowhere").c_str(), dir_.File("dangling").c_str()), 0);
  for (const char* name : {"taken.csv", "folder", "dangling"}) {
    SCOPED_TRACE(name);
    int cause = kCauseNone;
    EXPECT_EQ(env_->CreateExclusive(dir_.File(name), &cause), nullptr);
    EXPECT_EQ(cause, kCauseAccessDenied);
  }
  EXPECT_EQ(dir_.ReadFile("taken.csv"), "old");
  EXPECT_FALSE(dir_.Exists("nowhere"));

  int cause = kCauseNone;
  EXPECT_EQ(env_->CreateExclusive(dir_.File("no-folder/x.csv"), &cause), nullptr);
  // A parent folder that is not there has a cause of its own, apart from the access denied of a
  // name already taken.
  EXPECT_EQ(cause, kCauseFileNotFound);
}

TEST_F(PosixEnvFilesTest, OpenForReadingRefusesWhatIsNoReadableFile) {
  ASSERT_TRUE(dir_.MakeDir("folder"));
  ASSERT_TRUE(dir_.WriteFile("plain", "x"));
  int cause = kCauseNone;
  EXPECT_EQ(env_->OpenForReading(dir_.File("missing"), &cause), nullptr);
  EXPECT_EQ(cause, kCauseFileNotFound);
  EXPECT_EQ(env_->OpenForReading(dir_.File("folder"), &cause), nullptr);
  EXPECT_EQ(cause, kCauseAccessDenied);
  EXPECT_EQ(env_->OpenForReading(dir_.File("plain/x"), &cause), nullptr);
  // Here the file in the place of a folder is a bad path, whereas QueryPath calls the same kind of
  // path missing.
  EXPECT_EQ(cause, kCauseBadPath);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here: a blocking
  // open would hang the test.
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(env_->OpenForReading(dir_.File("fifo"), &cause), nullptr);  // and does not block
  EXPECT_EQ(cause, kCauseAccessDenied);
}

TEST_F(PosixEnvFilesTest, ReadersShareAFileThatNoWriterHolds) {
  int cause = kCauseNone;
  std::unique_ptr<WritableFile> writer = env_->CreateExclusive(dir_.File("busy.csv"), &cause);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(env_->OpenForReading(dir_.File("busy.csv"), &cause), nullptr);
  EXPECT_EQ(cause, kCauseSharingViolation);
  // Close alone gives up the writer's hold; the writer object still exists while the two readers
  // open the file.
  ASSERT_TRUE(writer->Close(&cause));

  std::unique_ptr<ReadableFile> first = env_->OpenForReading(dir_.File("busy.csv"), &cause);
  std::unique_ptr<ReadableFile> second = env_->OpenForReading(dir_.File("busy.csv"), &cause);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
}

TEST_F(PosixEnvFilesTest, RemoveAndRenameReportCausesAndNeverReplace) {
  ASSERT_TRUE(dir_.WriteFile("a.IIF", "list"));
  ASSERT_TRUE(dir_.WriteFile("a.bak", "old backup"));
  int cause = kCauseNone;
  // The rename call of POSIX replaces an existing target silently, so the refusal has to come from
  // the Env. Both files are checked to be as they were.
  EXPECT_FALSE(env_->RenameFile(dir_.File("a.IIF"), dir_.File("a.bak"), &cause));
  EXPECT_EQ(cause, kCauseAccessDenied);
  EXPECT_EQ(dir_.ReadFile("a.IIF"), "list");
  EXPECT_EQ(dir_.ReadFile("a.bak"), "old backup");

  EXPECT_TRUE(env_->RemoveFile(dir_.File("a.bak"), &cause));
  // The same rename as above succeeds once the target's name is free.
  EXPECT_TRUE(env_->RenameFile(dir_.File("a.IIF"), dir_.File("a.bak"), &cause));
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"a.bak"});
  EXPECT_EQ(dir_.ReadFile("a.bak"), "list");

  cause = kCauseNone;
  EXPECT_FALSE(env_->RemoveFile(dir_.File("a.IIF"), &cause));
  EXPECT_EQ(cause, kCauseFileNotFound);
  // Reset so that the cause checked next cannot be the one left by the failed removal.
  cause = kCauseNone;
  EXPECT_FALSE(env_->RenameFile(dir_.File("a.IIF"), dir_.File("b.bak"), &cause));
  EXPECT_EQ(cause, kCauseFileNotFound);
}

TEST_F(PosixEnvFilesTest, EntryExistsForAnyNameTakenAndFollowsNoLink) {
  ASSERT_TRUE(dir_.WriteFile("file", "x"));
  ASSERT_TRUE(dir_.MakeDir("folder"));
  ASSERT_EQ(symlink(dir_.File("file").c_str(), dir_.File("link").c_str()), 0);
  ASSERT_EQ(symlink(dir_.File("nowhere").c_str(), dir_.File("dangling").c_str()), 0);
  struct EntryCase {
    const char* name;
    bool exists;
    PathStatus status;  // what QueryPath, which follows links, says
  };
  // The dangling link is the row where the two calls part: its name is taken, yet following it
  // finds nothing. A caller looking for a free name therefore needs EntryExists.
  const EntryCase cases[] = {
      {"file", true, PathStatus::kFile},         {"folder", true, PathStatus::kDirectory},
      {"link", true, PathStatus::kFile},         {"dangling", true, PathStatus::kMissing},
      {"nowhere", false, PathStatus::kMissing},  {"file/x", false, PathStatus::kMissing},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(env_->EntryExists(dir_.File(c.name)), c.exists);
    EXPECT_EQ(env_->QueryPath(dir_.File(c.name)), c.status);
  }
  EXPECT_FALSE(env_->EntryExists(""));

  // A rename never replaces a link that leads nowhere either.
  int cause = kCauseNone;
  // The target looks missing to a check that follows links, so the rename has to look at the entry
  // itself.
  EXPECT_FALSE(env_->RenameFile(dir_.File("file"), dir_.File("dangling"), &cause));
  EXPECT_EQ(cause, kCauseAccessDenied);
  EXPECT_FALSE(dir_.Exists("nowhere"));
  EXPECT_EQ(dir_.ReadFile("file"), "x");
}

TEST_F(PosixEnvFilesTest, ListFolderNamesEveryEntry) {
  ASSERT_TRUE(dir_.WriteFile("a.csv", "x"));
  ASSERT_TRUE(dir_.WriteFile(".VornSync-1-0.tmp", ""));
  ASSERT_TRUE(dir_.WriteFile("sub/inner", "x"));
  ASSERT_EQ(symlink(dir_.File("nowhere").c_str(), dir_.File("dangling").c_str()), 0);
  // Filled beforehand to show that a listing replaces the vector's contents and does not append to
  // them.
  std::vector<std::string> names = {"left over"};
  int cause = kCauseNone;
  ASSERT_TRUE(env_->ListFolder(dir_.Folder(), &names, &cause)) << cause;
  // The order of ListFolder's names is not relied on, unlike that of ListFolderEntries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".VornSync-1-0.tmp", "a.csv", "dangling", "sub"}));
  ASSERT_TRUE(env_->ListFolder(dir_.File("sub"), &names, &cause));
  EXPECT_EQ(names, std::vector<std::string>{"inner"});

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
    // Running out of descriptors is hard to bring about for real, so the open is made to report
    // EMFILE. The other rows fail by themselves.
    if (c.injected != 0) posix::SetFaults({{SystemCall::kOpen, 1, 1, c.injected}});
    names = {"left over"};
    cause = kCauseNone;
    EXPECT_FALSE(env_->ListFolder(c.folder, &names, &cause));
    EXPECT_EQ(cause, c.cause);
    // A failed listing empties the vector, so a caller cannot mistake old names for the folder's.
    EXPECT_TRUE(names.empty());
    posix::SetFaults({});
  }
}

// The flush goes to the system; a file system that cannot flush a folder says EINVAL, ENOTSUP
// or EROFS, and its folder counts as flushed.
TEST_F(PosixEnvFilesTest, FlushFolderFlushesTheFoldersEntries) {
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
    // Called for rows without a fault too, since it also restarts the count that is checked below.
    posix::SetFaults(faults);
    int cause = kCauseNone;
    EXPECT_EQ(env_->FlushFolder(c.folder, &cause), c.flushed);
    EXPECT_EQ(cause, c.cause);
    // These two rows fail before a flush is reached. In the others exactly one flush is made, so a
    // failing one is not tried again.
    if (c.cause != kCauseFileNotFound && c.cause != kCauseBadPath) {
      EXPECT_EQ(posix::CallCount(SystemCall::kFlush), 1);
    }
  }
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
  // "/two/" is as long as "/one/", so the file's size stays the same and cannot give the change
  // away.
  const std::string twoValues =
      RegistryFixture::Export({RegistryValue::Text("InputPath", "/two/"),
                               RegistryValue::Text("Conduit", "vornsync")});
  struct ChangeCase {
    const char* what;
    std::function<bool()> change;
    std::string value;
  };
  const ChangeCase cases[] = {
      {"rewritten in place, as long as before",
       [&] { return registry_.WriteRaw(twoValues); }, std::string("1:/two/\0", 8)},
      {"replaced by another file as long as it, with its time",
       [&] {
         struct stat before;
         std::string other = registry_.path() + ".new";
         if (stat(registry_.path().c_str(), &before) != 0 || !WriteWholeFile(other, twoValues)) {
           return false;
         }
         // Size and modification time now equal those of the file replaced, so the cache has to
         // notice by something else that this is another file.
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         // The new file lies beside the old one, as rename works only within one file system.
         return utimensat(AT_FDCWD, other.c_str(), times, 0) == 0 &&
                rename(other.c_str(), registry_.path().c_str()) == 0;
       },
       std::string("1:/two/\0", 8)},
      {"grown",
       [&] { return registry_.SetValues({RegistryValue::Text("InputPath", "/three/")}); },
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
    // Makes the file old enough to be cached; otherwise the next opening would read it again even
    // without a change.
    ASSERT_TRUE(SetModified(registry_.path(), -3600));
    int opens = 0;
    ASSERT_EQ(Open(&opens), kOne);
    ASSERT_EQ(Open(&opens), kOne);
    // Belongs to the second opening and proves that the cache was in use before the change.
    ASSERT_EQ(opens, 0);
    ASSERT_TRUE(c.change());
    EXPECT_EQ(Open(&opens), c.value);
    // Holds for the removed file too: the attempt to open it counts although it fails.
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
