#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornsync::platform {
namespace {

using testing::RegistryFixture;
using testing::RegistryValue;
using testing::TempDir;

// Sets (or, with nullopt, removes) an environment variable for the scope's lifetime.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(previous_); }

 private:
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
  int cause = kCauseNone;
  while (file->Read(buffer, sizeof(buffer), &got, &cause) && got > 0) out.append(buffer, got);
  return out;
}

std::string Text(RegistryKey* key, const std::string& name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!key->QueryValue(name, &type, &data)) return "<missing>";
  return std::to_string(type) + ":" + std::string(data.begin(), data.end());
}

class PosixEnvFilesTest : public ::testing::Test {
 protected:
  Env* env_ = Env::Default();
  TempDir dir_;
};

TEST_F(PosixEnvFilesTest, QueryPathTellsFilesFromFolders) {
  ASSERT_TRUE(dir_.WriteFile("a.txt", "x"));
  ASSERT_TRUE(dir_.MakeDir("sub"));
  EXPECT_EQ(env_->QueryPath(dir_.File("a.txt")), PathStatus::kFile);
  EXPECT_EQ(env_->QueryPath(dir_.File("sub")), PathStatus::kDirectory);
  EXPECT_EQ(env_->QueryPath(dir_.File("sub/")), PathStatus::kDirectory);
  EXPECT_EQ(env_->QueryPath(dir_.File("none")), PathStatus::kMissing);
  EXPECT_EQ(env_->QueryPath(dir_.File("a.txt/x")), PathStatus::kMissing);
  EXPECT_EQ(env_->QueryPath(""), PathStatus::kMissing);
  EXPECT_EQ(env_->PathSeparator(), '/');
}

TEST_F(PosixEnvFilesTest, WritesAndReadsBytesUnchanged) {
  std::string bytes("line\r\nnext\nzero\0byte\xFF", 22);
  bytes += std::string(200000, 'q');  // more than the writer collects before handing it on
  int cause = kCauseNone;
  std::unique_ptr<WritableFile> out = env_->CreateExclusive(dir_.File("r.csv"), &cause);
  ASSERT_NE(out, nullptr) << cause;
  ASSERT_TRUE(out->Write(bytes.data(), 10, &cause));
  ASSERT_TRUE(out->Write(bytes.data() + 10, bytes.size() - 10, &cause));
  ASSERT_TRUE(out->Close(&cause));
  EXPECT_EQ(dir_.ReadFile("r.csv"), bytes);

  std::unique_ptr<ReadableFile> in = env_->OpenForReading(dir_.File("r.csv"), &cause);
  ASSERT_NE(in, nullptr) << cause;
  EXPECT_EQ(ReadAll(in.get()), bytes);
  ASSERT_TRUE(in->Seek(6, &cause));
  EXPECT_EQ(ReadAll(in.get()), bytes.substr(6));
}

TEST_F(PosixEnvFilesTest, CreateExclusiveNeverReplaces) {
  ASSERT_TRUE(dir_.WriteFile("taken.csv", "old"));
  ASSERT_TRUE(dir_.MakeDir("folder"));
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
  EXPECT_EQ(cause, kCauseBadPath);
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
  EXPECT_FALSE(env_->RenameFile(dir_.File("a.IIF"), dir_.File("a.bak"), &cause));
  EXPECT_EQ(cause, kCauseAccessDenied);
  EXPECT_EQ(dir_.ReadFile("a.IIF"), "list");
  EXPECT_EQ(dir_.ReadFile("a.bak"), "old backup");

  EXPECT_TRUE(env_->RemoveFile(dir_.File("a.bak"), &cause));
  EXPECT_TRUE(env_->RenameFile(dir_.File("a.IIF"), dir_.File("a.bak"), &cause));
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"a.bak"});
  EXPECT_EQ(dir_.ReadFile("a.bak"), "list");

  cause = kCauseNone;
  EXPECT_FALSE(env_->RemoveFile(dir_.File("a.IIF"), &cause));
  EXPECT_EQ(cause, kCauseFileNotFound);
  cause = kCauseNone;
  EXPECT_FALSE(env_->RenameFile(dir_.File("a.IIF"), dir_.File("b.bak"), &cause));
  EXPECT_EQ(cause, kCauseFileNotFound);
}

TEST(PosixEnvTest, SamePathComparesNamesWithoutCase) {
  Env* env = Env::Default();
  EXPECT_TRUE(env->SamePath("/d/TklLists.bak", "/d/TklLists.bak"));
  EXPECT_TRUE(env->SamePath("/d/TklLists.bak", "/D/TKLLISTS.BAK"));
  EXPECT_FALSE(env->SamePath("/d/TklLists.bak", "/d/TklLists.IIF"));
  EXPECT_FALSE(env->SamePath("/d/a", "/d/a "));
  EXPECT_FALSE(env->SamePath("/d/\xC9", "/d/\xE9"));  // bytes beyond ASCII compare exactly
}

TEST(PosixEnvRegistryTest, ReadsTheFileAfreshAtEveryOpening) {
  RegistryFixture registry(
      {RegistryValue::Text("InputPath", "/in/"), RegistryValue::Dword("ReplaceLists", 1)});
  Env* env = Env::Default();
  std::string problem;
  std::unique_ptr<RegistryKey> key = env->OpenUserKey(RegistryFixture::kSettingsKey, &problem);
  ASSERT_NE(key, nullptr) << problem;
  EXPECT_EQ(Text(key.get(), "inputpath"), std::string("1:/in/\0", 7));
  EXPECT_EQ(Text(key.get(), "ReplaceLists"), std::string("4:\x01\0\0\0", 6));

  ASSERT_TRUE(registry.SetValues({RegistryValue::Text("InputPath", "/other/")}));
  EXPECT_EQ(Text(key.get(), "InputPath"), std::string("1:/in/\0", 7));  // an open key keeps
  key = env->OpenUserKey(RegistryFixture::kSettingsKey, &problem);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Text(key.get(), "InputPath"), std::string("1:/other/\0", 10));
  EXPECT_EQ(Text(key.get(), "ReplaceLists"), "<missing>");
  EXPECT_EQ(env->OpenUserKey("Software\\Palm Computing\\Pilot Desktop\\Application1", &problem),
            nullptr);
  EXPECT_NE(env->OpenUserKey("Software\\Palm Computing\\Pilot Desktop\\", &problem), nullptr);
  EXPECT_EQ(problem, "");

  registry.RemoveFile();
  EXPECT_EQ(env->OpenUserKey(RegistryFixture::kSettingsKey, &problem), nullptr);
  EXPECT_EQ(problem, "");  // no file is a registry without keys, not a problem
}

TEST(PosixEnvRegistryTest, AMalformedOrUnreadableFileIsAProblemNamingTheFile) {
  RegistryFixture registry;
  ASSERT_TRUE(registry.WriteRaw("REGEDIT4\r\n[HKCU\\Software]\r\n\"Name\"=hex:0q\r\n"));
  std::string problem;
  EXPECT_EQ(Env::Default()->OpenUserKey("Software", &problem), nullptr);
  EXPECT_EQ(problem, "Registry file " + registry.path() + ", line 3: bad hex data.");

  TempDir dir;
  ScopedVariable variable("VORNSYNC_REGISTRY", dir.path());  // a folder, not a file
  problem.clear();
  EXPECT_EQ(Env::Default()->OpenUserKey("Software", &problem), nullptr);
  EXPECT_EQ(problem, "Registry file " + dir.path() + " could not be read: not a regular file.");
}

TEST(PosixEnvRegistryTest, FallsBackToTheHomeFolder) {
  TempDir home;
  ASSERT_TRUE(home.WriteFile(".vornsync/registry.reg",
                             RegistryFixture::Export({RegistryValue::Text("OutputPath", "/o")})));
  ScopedVariable noRegistry("VORNSYNC_REGISTRY", std::nullopt);
  ScopedVariable homeVariable("HOME", home.path());
  std::string problem;
  std::unique_ptr<RegistryKey> key =
      Env::Default()->OpenUserKey(RegistryFixture::kSettingsKey, &problem);
  ASSERT_NE(key, nullptr) << problem;
  EXPECT_EQ(Text(key.get(), "OutputPath"), std::string("1:/o\0", 5));

  ScopedVariable noHome("HOME", std::nullopt);
  EXPECT_EQ(Env::Default()->OpenUserKey(RegistryFixture::kSettingsKey, &problem), nullptr);
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace vornsync::platform
