#include "settings/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "platform/env.h"
#include "platform/fault_switch.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"
#include "util/log.h"

namespace vornsync {
namespace {

using hotsync::session::LogLine;
using testing::RegistryFixture;
using testing::RegistryValue;
using testing::TempDir;

// Both prefixes begin a section header and leave it open: the caller appends "Application0]" for
// an application key, or "]" for the desktop software key itself.
constexpr char kPalm[] = "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\";
constexpr char kRobotics[] = "[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\";

// The signature and the blank line take up two lines, so body begins on the third line of the
// registry text.
std::string Registry(const std::string& body) { return "REGEDIT4\r\n\r\n" + body; }

// The conduit's settings key as the first application key, holding the given value lines.
std::string SettingsKeyWith(const std::string& valueLines) {
  return Registry(std::string(kPalm) + "Application0]\r\n\"Name\"=\"VornSync\"\r\n" + valueLines);
}

// A host session for the log, the readings of one synchronization with the user's desktop
// folder, and a registry.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    BeginSettingsReadings();
    SetDesktopFolder(desktop_.Folder());
  }

  void SetDesktopFolder(const std::string& folder) { desktopFolder_ = folder; }

  const std::vector<LogLine>& Log() const { return session_.log(); }

  hotsync::store::MemoryStore store_;
  hotsync::session::HostSession session_{&store_};
  TempDir desktop_;
  std::string desktopFolder_;
  RegistryFixture registry_;
};

struct SearchCase {
  const char* what;
  std::string registry;
  // Also tells whether the key itself should be found, so a case whose key is found must give it a
  // non-empty InputPath.
  const char* inputPath;  // what ReadTextSetting("InputPath") reads; "" when nothing
};

TEST_F(SettingsTest, FindsTheConduitsKeyAmongTheApplicationKeys) {
  // The two keys carry different paths, so the text read shows which key it came from.
  const std::string ours = "\"Name\"=\"VornSync\"\r\n\"InputPath\"=\"/ours/\"\r\n";
  const std::string other = "\"Name\"=\"Expense\"\r\n\"InputPath\"=\"/other/\"\r\n";
  const std::vector<SearchCase> cases = {
      {"no desktop software key at all",
       Registry("[HKEY_CURRENT_USER\\Software\\Other]\r\n\"InputPath\"=\"/x/\"\r\n"), ""},
      {"Palm Computing, Application0", Registry(kPalm + std::string("Application0]\r\n") + ours),
       "/ours/"},
      {"U.S. Robotics wins over Palm Computing",
       Registry(kRobotics +
                std::string("Application0]\r\n\"Name\"=\"VornSync\"\r\n"
                            "\"InputPath\"=\"/robotics/\"\r\n") +
                kPalm + "Application0]\r\n" + ours),
       "/robotics/"},
      {"an empty U.S. Robotics key is still the desktop software key",
       Registry(kRobotics + std::string("]\r\n") + kPalm + "Application0]\r\n" + ours), ""},
      {"U.S. Robotics without Pilot Desktop does not count",
       Registry("[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Other]\r\n" + std::string(kPalm) +
                "Application0]\r\n" + ours),
       "/ours/"},
      {"ours after another conduit",
       Registry(kPalm + std::string("Application0]\r\n") + other + kPalm + "Application1]\r\n" +
                ours),
       "/ours/"},
      {"Application1 missing: the search ends before Application2",
       Registry(kPalm + std::string("Application0]\r\n") + other + kPalm + "Application2]\r\n" +
                ours),
       ""},
      {"a Name of VORNSYNC matches",
       Registry(kPalm + std::string("Application0]\r\n\"Name\"=\"VORNSYNC\"\r\n"
                                    "\"InputPath\"=\"/upper/\"\r\n")),
       "/upper/"},
      {"a Name that only begins like ours does not match",
       Registry(kPalm + std::string("Application0]\r\n\"Name\"=\"VornSync2\"\r\n") + kPalm +
                "Application1]\r\n\"Name\"=\"VornSyn\"\r\n\"InputPath\"=\"/x/\"\r\n"),
       ""},
      {"a Name that is not REG_SZ does not match",
       Registry(kPalm + std::string("Application0]\r\n"
                                    "\"Name\"=hex(2):56,6f,72,6e,53,79,6e,63,00\r\n"
                                    "\"InputPath\"=\"/x/\"\r\n")),
       ""},
      {"a key without a Name is passed over",
       Registry(kPalm + std::string("Application0]\r\n\"InputPath\"=\"/x/\"\r\n") + kPalm +
                "Application1]\r\n" + ours),
       "/ours/"},
      {"Application keys under another hive do not count",
       Registry("[HKEY_LOCAL_MACHINE\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n" +
                ours),
       ""},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(registry_.WriteRaw(c.registry));
    // Filled beforehand, so that a reading that fails without emptying the text is noticed.
    std::string text = "left over";
    EXPECT_EQ(ReadTextSetting(kSettingInputPath, &text), *c.inputPath != '\0');
    EXPECT_EQ(text, c.inputPath);
    EXPECT_EQ(OpenSettingsKey() != nullptr, *c.inputPath != '\0');
  }
  // Having no settings key is an ordinary state and logs nothing, in all the cases above.
  EXPECT_TRUE(Log().empty());
}

// Records the keys that are opened.
class KeyRecordingEnv : public platform::EnvWrapper {
 public:
  KeyRecordingEnv() : EnvWrapper(platform::Env::Default()) {}
  std::unique_ptr<platform::RegistryKey> OpenUserKey(const std::string& subKey,
                                                     std::string* problem) override {
    // Recorded before the call is passed on, so keys that turn out to be missing are in the list
    // too.
    opened.push_back(subKey);
    return EnvWrapper::OpenUserKey(subKey, problem);
  }
  std::vector<std::string> opened;
};

// Application0 has no name and is passed over, Application1 is missing, and Application2 would
// match if the search got that far.
TEST_F(SettingsTest, StopsAtTheFirstMissingApplicationKey) {
  ASSERT_TRUE(registry_.WriteRaw(Registry(kPalm + std::string("Application0]\r\n") + kPalm +
                                          "Application2]\r\n\"Name\"=\"VornSync\"\r\n")));
  KeyRecordingEnv env;
  platform::ScopedEnv scoped(&env);
  EXPECT_EQ(OpenSettingsKey(), nullptr);
  // The first path is the desktop software key, opened only to see whether it exists; the Palm
  // Computing key is not opened by itself, as the search falls back to it without a test.
  EXPECT_EQ(env.opened, (std::vector<std::string>{
                            "Software\\U.S. Robotics\\Pilot Desktop\\",
                            "Software\\Palm Computing\\Pilot Desktop\\Application0",
                            "Software\\Palm Computing\\Pilot Desktop\\Application1",
                        }));
}

// One value line with what both readers should make of it, since a value of one type must not be
// taken for the other.
struct TypeCase {
  std::string valueLine;
  bool textRead;
  const char* text;
  bool flag;
};

// A text ends at its first zero byte, and one with nothing before that zero counts as not read. A
// flag needs exactly four bytes of the number type: two or five give false, while 00,01,00,00 is
// 256, low byte first, and gives true. The value written as "v" is found under "V", so value names
// match without regard to case.
TEST_F(SettingsTest, ReadsOnlyTextsAsTextsAndOnlyNumbersAsFlags) {
  const std::vector<TypeCase> cases = {
      {"\"V\"=\"/in/\"", true, "/in/", false},
      {"\"v\"=\"/lower-case name/\"", true, "/lower-case name/", false},
      {"\"V\"=\"\"", false, "", false},
      {"\"V\"=\"1\"", true, "1", false},  // a text 1 is no flag
      {"\"V\"=hex(2):2f,69,6e,00", false, "", false},
      {"\"V\"=hex:2f,69,6e,00", false, "", false},
      {"\"V\"=hex(1):2f,69,6e,00", true, "/in", false},
      {"\"V\"=hex(1):2f,69,6e", true, "/in", false},  // stored without its zero: nothing lost
      {"\"V\"=hex(1):2f,00,6e,00", true, "/", false},
      {"\"V\"=hex(1):00", false, "", false},
      {"\"V\"=hex(1):", false, "", false},
      {"\"V\"=dword:00000002", false, "", true},
      {"\"V\"=dword:00000001", false, "", true},
      {"\"V\"=dword:80000000", false, "", true},
      {"\"V\"=dword:00000000", false, "", false},
      {"\"V\"=hex(4):00,01,00,00", false, "", true},
      {"\"V\"=hex(4):01,00", false, "", false},
      {"\"V\"=hex(4):01,00,00,00,00", false, "", false},
      {"\"V\"=hex:01,00,00,00", false, "", false},
      {"\"Other\"=dword:00000001", false, "", false},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.valueLine);
    // Rewrites the whole registry, so no value of an earlier case remains.
    ASSERT_TRUE(registry_.WriteRaw(SettingsKeyWith(c.valueLine + "\r\n")));
    std::string text = "left over";
    EXPECT_EQ(ReadTextSetting("V", &text), c.textRead);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(ReadFlagSetting("V"), c.flag);
  }
}

// The same value is read as 1, then as 0, then with the file removed; a result kept from an
// earlier reading would fail the second or third step. A registry file that is not there gives
// unset values and no complaint in the log.
TEST_F(SettingsTest, ReadsTheRegistryAfreshAtEveryReading) {
  ASSERT_TRUE(registry_.SetValues({RegistryValue::Dword(kSettingReplaceLists, 1)}));
  EXPECT_TRUE(ReadFlagSetting(kSettingReplaceLists));
  ASSERT_TRUE(registry_.SetValues({RegistryValue::Dword(kSettingReplaceLists, 0)}));
  EXPECT_FALSE(ReadFlagSetting(kSettingReplaceLists));
  registry_.RemoveFile();
  EXPECT_FALSE(ReadFlagSetting(kSettingReplaceLists));
  std::string text;
  EXPECT_FALSE(ReadTextSetting(kSettingInputPath, &text));
  EXPECT_TRUE(Log().empty());
}

// Each key probed in the search for the conduit's key is found in the registry file as read
// once: with thousands of other conduits' keys before ours, the file is not read (and parsed)
// again for every probe.
TEST_F(SettingsTest, TheSearchReadsTheRegistryFileOnce) {
  constexpr int kOtherKeys = 3000;
  std::string body;
  // Gives the keys Application0 to Application2999 other names and no gap between them, so the
  // search has to pass through all of them to reach Application3000.
  for (int n = 0; n < kOtherKeys; ++n) {
    body += kPalm + std::string("Application") + std::to_string(n) + "]\r\n\"Name\"=\"Conduit " +
            std::to_string(n) + "\"\r\n\"Conduit\"=\"conduit" + std::to_string(n) + ".dll\"\r\n";
  }
  body += kPalm + std::string("Application") + std::to_string(kOtherKeys) +
          "]\r\n\"Name\"=\"VornSync\"\r\n\"InputPath\"=\"/ours/\"\r\n";
  ASSERT_TRUE(registry_.WriteRaw(Registry(body)));
  // Written an hour ago: a file written just now may change again within its time stamp's
  // resolution unseen, and is read again at every opening.
  std::error_code error;
  std::filesystem::last_write_time(
      registry_.path(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1),
      error);
  // Had the time stamp not been set back, the file could be read again at each opening and the
  // count below would say nothing about the search.
  ASSERT_FALSE(error) << error.message();

  platform::SetFaults({});  // counts from 0
  std::string text;
  EXPECT_TRUE(ReadTextSetting(kSettingInputPath, &text));
  EXPECT_EQ(text, "/ours/");
  // The search makes 3002 probes here: one for the U.S. Robotics key and 3001 for Application0 to
  // Application3000. One open of the file has to serve them all.
  EXPECT_EQ(platform::CallCount(platform::SystemCall::kOpen), 1);
}

// Whatever the file's time (one ahead of the clock, or one so recent that a write within the
// same tick of the file system's clock would not show, can change again unseen), a search opens
// all its keys in one reading of the file.
TEST_F(SettingsTest, TheSearchReadsTheRegistryFileOnceWhateverItsTime) {
  constexpr int kOtherKeys = 3000;
  std::string body;
  for (int n = 0; n < kOtherKeys; ++n) {
    body += kPalm + std::string("Application") + std::to_string(n) + "]\r\n\"Name\"=\"Conduit " +
            std::to_string(n) + "\"\r\n";
  }
  body += kPalm + std::string("Application") + std::to_string(kOtherKeys) +
          "]\r\n\"Name\"=\"VornSync\"\r\n\"InputPath\"=\"/ours/\"\r\n";
  struct TimeCase {
    const char* what;
    std::chrono::seconds modified;  // from now
  };
  const TimeCase cases[] = {
      {"an hour ahead of the clock", std::chrono::hours(1)},
      {"a day ahead of the clock", std::chrono::hours(24)},
      {"just now", std::chrono::seconds(0)},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(registry_.WriteRaw(Registry(body)));
    std::error_code error;
    std::filesystem::last_write_time(
        registry_.path(), std::filesystem::file_time_type::clock::now() + c.modified, error);
    ASSERT_FALSE(error) << error.message();
    platform::SetFaults({});  // counts from 0
    std::string text;
    EXPECT_TRUE(ReadTextSetting(kSettingInputPath, &text));
    EXPECT_EQ(text, "/ours/");
    EXPECT_EQ(platform::CallCount(platform::SystemCall::kOpen), 1);
  }
}

TEST_F(SettingsTest, AMalformedRegistryIsLoggedOncePerSynchronization) {
  ASSERT_TRUE(
      registry_.WriteRaw(SettingsKeyWith("\"ReplaceLists\"=dword:00000001\r\n"
                                         "\"InputPath\"=hex:2f,zz\r\n")));
  const LogLine complaint{"  VornSync Error: Registry file " + registry_.path() +
                              ", line 6: bad hex data. Using default settings.",
                          activity::kFileProblem};
  std::string text;
  EXPECT_FALSE(ReadFlagSetting(kSettingReplaceLists));
  EXPECT_FALSE(ReadTextSetting(kSettingInputPath, &text));
  EXPECT_EQ(OpenSettingsKey(), nullptr);
  EXPECT_EQ(Log(), std::vector<LogLine>{complaint});

  BeginSettingsReadings();  // the next synchronization
  EXPECT_FALSE(ReadFlagSetting(kSettingReplaceLists));
  EXPECT_FALSE(ReadFlagSetting(kSettingRetainChanges));
  EXPECT_EQ(Log(), (std::vector<LogLine>{complaint, complaint}));
}

// Two different texts, so the log shows which of the lines was written and in which order.
constexpr FolderLines kLines = {"  no folder", "  missing folder"};

TEST_F(SettingsTest, SettlesTheFolderOfASetting) {
  TempDir other;
  ASSERT_TRUE(other.WriteFile("file", "x"));
  struct FolderCase {
    const char* what;
    std::vector<RegistryValue> values;
    std::string desktopFolder;
    bool settled;
    std::string folder;
    std::vector<std::string> lines;
  };
  const std::string desktop = desktop_.Folder();
  const std::vector<FolderCase> cases = {
      {"the setting's folder, with its separator",
       {RegistryValue::Text("F", other.Folder())},
       desktop,
       true,
       other.Folder(),
       {}},
      {"the setting's folder, without a separator",
       {RegistryValue::Text("F", other.path())},
       desktop,
       true,
       other.path(),
       {}},
      {"the root folder", {RegistryValue::Text("F", "/")}, desktop, true, "/", {}},
      {"no setting: the desktop folder", {}, desktop, true, desktop, {}},
      {"an empty setting: the desktop folder",
       {RegistryValue::Text("F", "")},
       desktop,
       true,
       desktop,
       {}},
      {"a folder that does not exist",
       {RegistryValue::Text("F", other.File("gone/"))},
       desktop,
       true,
       desktop,
       {"  missing folder"}},
      {"a file, not a folder",
       {RegistryValue::Text("F", other.File("file"))},
       desktop,
       true,
       desktop,
       {"  missing folder"}},
      {"two separators: only one is left out",
       {RegistryValue::Text("F", other.Folder() + "/")},
       desktop,
       true,
       other.Folder() + "/",
       {}},
      {"a desktop folder that does not exist is tested too",
       {},
       other.File("gone/"),
       true,
       other.File("gone/"),
       {"  missing folder"}},
      {"no setting and no desktop folder", {}, "", false, "", {"  no folder"}},
      {"a missing folder and no desktop folder",
       {RegistryValue::Text("F", other.File("gone"))},
       "",
       false,
       "",
       {"  missing folder", "  no folder"}},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(registry_.SetValues(c.values));
    SetDesktopFolder(c.desktopFolder);
    size_t before = Log().size();
    std::string folder = "left over";
    EXPECT_EQ(SettleFolder("F", kLines, desktopFolder_, &folder), c.settled);
    EXPECT_EQ(folder, c.folder);
    std::vector<LogLine> expected;
    for (const std::string& line : c.lines) expected.push_back({line, activity::kFileProblem});
    EXPECT_EQ(
        std::vector<LogLine>(Log().begin() + static_cast<std::ptrdiff_t>(before), Log().end()),
        expected);
  }
}

TEST_F(SettingsTest, WithoutASynchronizationThereIsNoDesktopFolder) {
  // Outside a synchronization the conduit has no desktop folder from the host to give.
  std::string folder;
  EXPECT_FALSE(SettleFolder("F", kLines, "", &folder));
  EXPECT_EQ(Log(), (std::vector<LogLine>{{"  no folder", activity::kFileProblem}}));
}

// The desktop's separator, and folders that exist by name only.
class BackslashEnv : public platform::EnvWrapper {
 public:
  BackslashEnv() : EnvWrapper(platform::Env::Default()) {}
  char PathSeparator() const override { return '\\'; }
  // Answers from the set by exact text, without looking at the disk, and keeps each path as it was
  // passed in; a test can thus see whether a separator was taken off before the question was put.
  platform::PathStatus QueryPath(const std::string& path) override {
    tested.push_back(path);
    return folders.count(path) ? platform::PathStatus::kDirectory : platform::PathStatus::kMissing;
  }
  std::set<std::string> folders;
  std::vector<std::string> tested;
};

TEST_F(SettingsTest, TheFolderRuleUsesThePlatformsSeparator) {
  BackslashEnv env;
  env.folders = {"C:\\data"};
  platform::ScopedEnv scoped(&env);
  SetDesktopFolder("C:\\desk\\");
  std::string folder;
  ASSERT_TRUE(registry_.SetValues({RegistryValue::Text("F", "C:\\data\\")}));
  EXPECT_TRUE(SettleFolder("F", kLines, desktopFolder_, &folder));
  EXPECT_EQ(folder, "C:\\data\\");
  ASSERT_TRUE(registry_.SetValues({RegistryValue::Text("F", "C:\\data/")}));
  EXPECT_TRUE(SettleFolder("F", kLines, desktopFolder_, &folder));
  EXPECT_EQ(folder, "C:\\desk\\");
  EXPECT_EQ(env.tested, (std::vector<std::string>{"C:\\data", "C:\\data/"}));
  EXPECT_EQ(Log(), (std::vector<LogLine>{{"  missing folder", activity::kFileProblem}}));
}

TEST_F(SettingsTest, JoinsAFolderAndAFileWithOneSeparator) {
  EXPECT_EQ(JoinFolderAndFile("/data/", "TklLists.IIF"), "/data/TklLists.IIF");
  EXPECT_EQ(JoinFolderAndFile("/data", "TklLists.IIF"), "/data/TklLists.IIF");
  // An empty folder gets no separator, as "/TklLists.IIF" would name a file in the root folder.
  EXPECT_EQ(JoinFolderAndFile("", "TklLists.IIF"), "TklLists.IIF");
  // With the default environment a backslash is an ordinary character, so a slash is still added
  // after it.
  EXPECT_EQ(JoinFolderAndFile("C:\\data", "TklLists.IIF"), "C:\\data/TklLists.IIF");
  BackslashEnv env;
  // From here to the end of the test the separator is a backslash, so the same folder now gets a
  // backslash, and one that already ends with it gets nothing.
  platform::ScopedEnv scoped(&env);
  EXPECT_EQ(JoinFolderAndFile("C:\\data", "TklLists.IIF"), "C:\\data\\TklLists.IIF");
  EXPECT_EQ(JoinFolderAndFile("C:\\data\\", "TklLists.IIF"), "C:\\data\\TklLists.IIF");
}

}  // namespace
}  // namespace vornsync
