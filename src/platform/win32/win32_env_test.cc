// The Win32 Env over real files and the real registry (run under Windows or Wine): registry
// value types as the registry API gives them, the backslash and drive letters of paths, names
// that compare without regard to case, renames that never replace, the share modes that keep a
// file being written from being read, and replacing a file open for reading.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornsync::platform {
namespace {

using testing::RegistryFixture;
using testing::TempDir;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A file of the test open as another program would hold it, closed when the test is done.
class OtherProgramsHandle {
 public:
  OtherProgramsHandle(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)),
        error_(GetLastError()) {}
  ~OtherProgramsHandle() { Close(); }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD error() const { return error_; }
  void Close() {
    if (open()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
  DWORD error_;
};

// Each registry type comes back as the registry stores it: its type and its bytes as written
// (a text with its terminating zero, or without one if stored so), whatever case the name is
// asked in.
TEST(Win32EnvTest, RegistryValuesKeepTheirTypeAndBytes) {
  RegistryFixture registry;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, RegistryFixture::kSettingsKey, 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const uint8_t dword[] = {1, 0, 0, 0};
  const struct {
    const char* name;
    const char* askedAs;
    uint32_t type;
    std::vector<uint8_t> data;
  } cases[] = {
      {"ReplaceLists", "REPLACELISTS", kRegDword, {dword, dword + 4}},
      {"TextOne", "textone", kRegSz, Bytes(std::string("1", 2))},
      {"InputPath", "InputPath", kRegSz, Bytes(std::string("C:\\in\\", 7))},
      {"Unterminated", "unterminated", kRegSz, Bytes("C:\\x")},
      {"Expanding", "Expanding", kRegExpandSz, Bytes(std::string("%TEMP%", 7))},
      {"Binary", "BINARY", kRegBinary, {1, 0, 0, 0}},
      {"ShortNumber", "shortnumber", kRegDword, {1, 0}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(
        RegSetValueExA(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
        ERROR_SUCCESS)
        << c.name;
  }
  RegCloseKey(key);

  std::string problem;
  std::unique_ptr<RegistryKey> opened =
      Env::Default()->OpenUserKey(RegistryFixture::kSettingsKey, &problem);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(problem, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
    ASSERT_TRUE(opened->QueryValue(c.askedAs, &type, &data));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data);
  }
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
  EXPECT_FALSE(opened->QueryValue("Missing", &type, &data));
  // Key names compare without regard to case too; a key that is not there is none.
  EXPECT_NE(
      Env::Default()->OpenUserKey("SOFTWARE\\palm computing\\PILOT DESKTOP\\application0", nullptr),
      nullptr);
  EXPECT_EQ(
      Env::Default()->OpenUserKey("Software\\Palm Computing\\Pilot Desktop\\Application1", nullptr),
      nullptr);
}

TEST(Win32EnvTest, PathsUseTheBackslashAndDriveLetters) {
  Env* env = Env::Default();
  EXPECT_EQ(env->PathSeparator(), '\\');
  EXPECT_EQ(env->JoinPath("C:\\data", "TklLists.IIF"), "C:\\data\\TklLists.IIF");
  EXPECT_EQ(env->JoinPath("C:\\data\\", "TklLists.IIF"), "C:\\data\\TklLists.IIF");
  EXPECT_EQ(env->JoinPath("C:", "TklLists.IIF"), "C:\\TklLists.IIF");

  TempDir dir;
  // The folder is a whole Windows path: a drive letter, a colon and a backslash.
  ASSERT_GE(dir.path().size(), 3u);
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(dir.path()[0])));
  EXPECT_EQ(dir.path().substr(1, 2), ":\\");
  EXPECT_EQ(env->QueryPath(dir.path().substr(0, 3)), PathStatus::kDirectory);
  EXPECT_EQ(env->QueryPath(dir.path().substr(0, 2) + "\\"), PathStatus::kDirectory);
  // The drive alone and its root are there already: nothing to make.
  EXPECT_TRUE(env->CreateFolders(dir.path().substr(0, 2)).ok());
  EXPECT_TRUE(env->CreateFolders(dir.path().substr(0, 3)).ok());

  const std::string nested = dir.File("a\\b\\c");
  ASSERT_TRUE(env->CreateFolders(nested).ok());
  EXPECT_EQ(env->QueryPath(nested), PathStatus::kDirectory);
  ASSERT_TRUE(env->WriteFileAtomically(nested, "list.txt", "x", WriteMode::kNeverReplace).ok());
  // Either separator leads to the same file.
  EXPECT_EQ(dir.ReadFile("a/b/c/list.txt"), "x");
  EXPECT_EQ(env->QueryPath(dir.path() + "/a/b/c/list.txt"), PathStatus::kFile);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(env->ListFolder(nested + "\\", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "list.txt");
}

TEST(Win32EnvTest, NamesCompareWithoutRegardToCase) {
  Env* env = Env::Default();
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("TklLists.IIF", "lists"));
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(env->OpenForReading(dir.File("TKLLISTS.iif"), &file).ok());
  char buffer[8];
  size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "lists");
  file.reset();
  EXPECT_EQ(env->QueryPath(dir.File("tkllists.IIF")), PathStatus::kFile);
  EXPECT_TRUE(env->EntryExists(dir.File("TKLLISTS.IIF")));
  EXPECT_TRUE(env->SamePath("C:\\Data\\TklLists.IIF", "c:\\DATA\\tkllists.iif"));
  EXPECT_FALSE(env->SamePath("C:\\Data\\TklLists.IIF", "C:\\Data\\TklLists.bak"));

  // A name taken in another case is taken: a new file is not made under it, and a rename onto
  // it replaces nothing.
  std::unique_ptr<WritableFile> created;
  EXPECT_EQ(
      env->CreateNewFile(dir.File("tkllists.iif"), NewFileKind::kDesktopDocument, &created).cause(),
      kCauseAccessDenied);
  EXPECT_EQ(created, nullptr);
  ASSERT_TRUE(dir.WriteFile("new.IIF", "new"));
  EXPECT_EQ(
      env->Rename(dir.File("new.IIF"), dir.File("TKLLISTS.IIF"), RenameMode::kNeverReplace).cause(),
      kCauseAccessDenied);
  EXPECT_EQ(dir.ReadFile("TklLists.IIF"), "lists");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"TklLists.IIF", "new.IIF"}));
}

// MoveFileEx without MOVEFILE_REPLACE_EXISTING: an existing target is never overwritten, and
// the file keeps its old name; the host's rename replaces only when asked to.
TEST(Win32EnvTest, RenamesReplaceOnlyWhenAskedTo) {
  Env* env = Env::Default();
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("TklLists.IIF", "new"));
  ASSERT_TRUE(dir.WriteFile("TklLists.bak", "old backup"));
  Status refused =
      env->Rename(dir.File("TklLists.IIF"), dir.File("TklLists.bak"), RenameMode::kNeverReplace);
  EXPECT_TRUE(refused.IsExists()) << refused.message();
  EXPECT_EQ(refused.cause(), kCauseAccessDenied);
  EXPECT_EQ(dir.ReadFile("TklLists.IIF"), "new");
  EXPECT_EQ(dir.ReadFile("TklLists.bak"), "old backup");

  EXPECT_TRUE(
      env->Rename(dir.File("TklLists.IIF"), dir.File("TklLists.bak"), RenameMode::kReplace).ok());
  EXPECT_EQ(dir.ReadFile("TklLists.bak"), "new");
  EXPECT_FALSE(dir.Exists("TklLists.IIF"));

  ASSERT_TRUE(
      env->Rename(dir.File("TklLists.bak"), dir.File("VLists.TXT"), RenameMode::kNeverReplace)
          .ok());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"VLists.TXT"});
}

// A list file that another program holds open for writing cannot be opened for reading, even
// when that program shares reading and writing: a half-written file is never read. While the
// conduit reads it, other readers may open it and writers may not; a file the conduit is
// creating can be opened by nobody.
TEST(Win32EnvTest, ShareModesKeepAFileBeingWrittenFromBeingRead) {
  Env* env = Env::Default();
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("VLists.TXT", "TRIP\tPortland\r\n"));
  const std::string list = dir.File("VLists.TXT");
  const DWORD kAllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}, kAllSharing}) {
    SCOPED_TRACE(share);
    OtherProgramsHandle writer(list, GENERIC_WRITE, share);
    ASSERT_TRUE(writer.open());
    std::unique_ptr<ReadableFile> refused;
    EXPECT_EQ(env->OpenForReading(list, &refused).cause(), kCauseSharingViolation);
    EXPECT_EQ(refused, nullptr);
    std::vector<uint8_t> contents;
    EXPECT_FALSE(env->ReadWholeFile(list, 1000, &contents).ok());
  }
  // Closed: readable.
  std::unique_ptr<ReadableFile> reading;
  ASSERT_TRUE(env->OpenForReading(list, &reading).ok());
  {
    OtherProgramsHandle writer(list, GENERIC_WRITE, kAllSharing);
    EXPECT_FALSE(writer.open());
    EXPECT_EQ(writer.error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    OtherProgramsHandle reader(list, GENERIC_READ, kAllSharing);
    EXPECT_TRUE(reader.open());
  }
  char buffer[32];
  size_t got = 0;
  ASSERT_TRUE(reading->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "TRIP\tPortland\r\n");
  reading.reset();

  // A report being written.
  std::unique_ptr<WritableFile> report;
  ASSERT_TRUE(
      env->CreateNewFile(dir.File("A 3-7.csv"), NewFileKind::kDesktopDocument, &report).ok());
  ASSERT_TRUE(report->Append("half").ok());
  std::unique_ptr<ReadableFile> refused;
  EXPECT_EQ(env->OpenForReading(dir.File("A 3-7.csv"), &refused).cause(), kCauseSharingViolation);
  EXPECT_EQ(refused, nullptr);
  {
    OtherProgramsHandle reader(dir.File("A 3-7.csv"), GENERIC_READ, kAllSharing);
    EXPECT_FALSE(reader.open());
  }
  ASSERT_TRUE(report->Close().ok());
  EXPECT_EQ(dir.ReadFile("A 3-7.csv"), "half");
}

// A file open for reading shares its deletion, not its writing: another whole file may replace
// it under its name (as a synchronization commits a database while the image is shown), the
// open file still reads what it held, and the name then opens the new file. Writing into the
// open file stays refused.
TEST(Win32EnvTest, AFileOpenForReadingCanBeReplacedWhileItIsRead) {
  Env* env = Env::Default();
  TempDir dir;
  ASSERT_TRUE(dir.WriteFile("Projects.pdb", "old database"));
  std::unique_ptr<ReadableFile> reading;
  ASSERT_TRUE(env->OpenForReading(dir.File("Projects.pdb"), &reading).ok());
  {
    OtherProgramsHandle writer(dir.File("Projects.pdb"), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_FALSE(writer.open());
  }

  // A synchronization commits a database by renaming its new file over the old one.
  ASSERT_TRUE(dir.WriteFile("Projects.new", "new database"));
  Status renamed = env->Rename(dir.File("Projects.new"), dir.File("Projects.pdb"),
                               RenameMode::kReplaceKeepingPermissions);
  EXPECT_TRUE(renamed.ok()) << renamed.message();

  char buffer[32];
  size_t got = 0;
  ASSERT_TRUE(reading->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "old database");
  reading.reset();
  EXPECT_EQ(dir.ReadFile("Projects.pdb"), "new database");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Projects.pdb"});
}

// The exclusive lock of the host is a file opened without sharing: a second lock, of this
// process too, is busy until the first goes.
TEST(Win32EnvTest, ALockFileIsHeldExclusively) {
  Env* env = Env::Default();
  TempDir dir;
  std::unique_ptr<FileLock> first;
  ASSERT_TRUE(env->LockExclusively(dir.File("lock"), &first).ok());
  std::unique_ptr<FileLock> second;
  EXPECT_TRUE(env->LockExclusively(dir.File("lock"), &second).IsBusy());
  first.reset();
  EXPECT_TRUE(env->LockExclusively(dir.File("lock"), &second).ok());
}

}  // namespace
}  // namespace vornsync::platform
