// The information and configuration entry points, called as a host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conduit/conduit_api.h"
#include "conduit/conduit_info.h"
#include "host/action_dialog.h"
#include "hotsync/session/host_session.h"
#include "platform/env.h"

namespace vornsync {
namespace {

TEST(ConduitNameTest, NameIsCutToTheBufferAndAlwaysTerminated) {
  struct Case {
    uint16_t length;
    std::string expected;  // the first length bytes
  };
  const Case cases[] = {
      {5, std::string("Vorn\0", 5)},     {8, std::string("VornSyn\0", 8)},
      {9, std::string("VornSync\0", 9)}, {80, std::string("VornSync") + std::string(72, '\0')},
      {1, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.length + 4, '#');
    EXPECT_EQ(GetConduitName(buffer.data(), c.length), 0);
    EXPECT_EQ(std::string(buffer.data(), c.length), c.expected) << c.length;
    EXPECT_EQ(std::string(buffer.data() + c.length, 4), "####") << "wrote past " << c.length;
  }
  char untouched[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(GetConduitName(untouched, 0), 0);
  EXPECT_EQ(std::string(untouched, 4), "####");
  EXPECT_EQ(GetConduitVersion(), 0x101u);
}

// Fields other than version and size stay zero. Version 1 with size 80, the size of the whole
// record, is the accepted pair; the refused requests change one of the two.
ConduitNameRequest NameRequest(uint32_t version, uint32_t size) {
  ConduitNameRequest request{};
  request.version = version;
  request.size = size;
  return request;
}

TEST(ConduitInfoTest, ResultsAndErrorCodes) {
  ConduitNameRequest good = NameRequest(1, 80);
  ConduitNameRequest oldVersion = NameRequest(2, 80);
  ConduitNameRequest shortSize = NameRequest(1, 64);
  struct Case {
    const char* what;
    int32_t type;
    void* input;
    bool output;
    uint32_t size;  // 0xFFFFFFFF: no size
    int32_t result;
    uint32_t value;  // the 32-bit output for types 1 and 2
  };
  // Stands for a null size pointer in the table, so no row can pass this number as a real size.
  const uint32_t kNoSize = 0xFFFFFFFF;
  const Case cases[] = {
      {"no output buffer", 0, &good, false, 16, 0x1071, 0},
      {"no size", 0, &good, true, kNoSize, 0x1077, 0},
      {"name without input", 0, nullptr, true, 16, 0x1074, 0},
      {"name request version 2", 0, &oldVersion, true, 16, 0x1075, 0},
      {"name request size 64", 0, &shortSize, true, 16, 0x1075, 0},
      {"framework version", 1, nullptr, true, 4, 0, 0x0500},
      {"framework version, size 8", 1, nullptr, true, 8, 0x1073, 0},
      {"default action", 2, nullptr, true, 4, 0, 0},
      {"default action, size 2", 2, nullptr, true, 2, 0x1073, 0},
      {"type 3", 3, nullptr, true, 4, 0x1070, 0},
      {"type -1", -1, nullptr, true, 4, 0x1070, 0},
  };
  for (const Case& c : cases) {
    uint32_t output[4];
    // The fill makes output[0] 0xABABABAB, which no row expects. A successful default action must
    // therefore really write its 0, and a refused call must leave the pattern standing.
    std::memset(output, 0xAB, sizeof output);
    uint32_t size = c.size;
    int32_t result = GetConduitInfo(c.type, c.input, c.output ? output : nullptr,
                                    c.size == kNoSize ? nullptr : &size);
    EXPECT_EQ(result, c.result) << c.what;
    // Type 0 yields text, not a number; its successful call is checked after the table.
    if (result == 0 && c.type != 0) {
      EXPECT_EQ(output[0], c.value) << c.what;
    }
    if (result != 0) {
      EXPECT_EQ(output[0], 0xABABABABu) << c.what << ": refused, yet the output changed";
    }
  }
  char name[16];
  std::memset(name, '#', sizeof name);
  // Size 6 leaves room for five characters and the terminator, "VornS" and a zero; the seventh
  // byte must stay '#'.
  uint32_t size = 6;
  ASSERT_EQ(GetConduitInfo(0, &good, name, &size), 0);
  EXPECT_EQ(std::string(name, 7), std::string("VornS\0#", 7));
}

TEST(ActionChoiceTest, TypesMapToChoicesAndBack) {
  const std::pair<uint32_t, int> toChoice[] = {{0, 0}, {1, 0}, {3, 1},         {2, 2},
                                               {6, 3}, {4, 3}, {0xFFFFFFFF, 3}};
  for (auto [type, choice] : toChoice) EXPECT_EQ(ActionChoiceForType(type), choice) << type;
  const std::pair<int, uint32_t> toType[] = {{0, 0}, {1, 3}, {2, 2}, {3, 6}};
  for (auto [choice, type] : toType) EXPECT_EQ(SyncTypeForChoice(choice), type) << choice;
}

// Answers the action dialog as a user would, and records what the dialog showed.
class ScriptedDialog {
 public:
  ScriptedDialog(bool confirm, int choice, bool setAsDefault) {
    hotsync::session::SetDialogDriver([=, this](CHotSyncActionDlg& dialog) {
      ++shown;
      shownChoice = dialog.actionChoice;
      shownText = dialog.conduitText();
      moduleWasOurs = platform::CurrentModuleContext() == platform::LibraryModuleContext();
      parent = dialog.parentWindow();
      dialog.actionChoice = choice;
      dialog.setAsDefault = setAsDefault;
      return confirm ? CBaseDialog::kConfirmed : CBaseDialog::kCancelled;
    });
  }
  ~ScriptedDialog() { hotsync::session::SetDialogDriver(nullptr); }

  int shown = 0;
  // The starting values here and for parent differ from what the tests expect, so an expected
  // choice or null parent can only come from a dialog that was shown.
  int shownChoice = -1;
  std::string shownText;
  bool moduleWasOurs = false;
  void* parent = reinterpret_cast<void*>(1);
};

ConduitConfigRecord ConfigRecord(uint32_t typeInForce) {
  ConduitConfigRecord record;
  // The non-zero fill gives the fields not set below a recognizable content, so that a stray write
  // to them shows in the whole-record comparisons.
  std::memset(&record, 0x5A, sizeof record);
  record.version = 1;
  std::strcpy(record.userName, "Dana");
  record.syncTypeInForce = typeInForce;
  return record;
}

TEST(CfgConduitTest, RefusalsChangeNothingAndShowNoDialog) {
  ScriptedDialog dialog(true, 1, true);
  ConduitConfigRecord record = ConfigRecord(0);
  ConduitConfigRecord badVersion = ConfigRecord(0);
  badVersion.version = 2;
  struct Case {
    const char* what;
    int32_t kind;
    ConduitConfigRecord* record;
    uint32_t size;  // 0: no size
    int32_t result;
  };
  const Case cases[] = {
      {"no record", 0, nullptr, 352, 0x1074},     {"no size", 0, &record, 0, 0x1078},
      {"size 351", 0, &record, 351, 0x107A},      {"kind 1", 1, &record, 352, 0x1079},
      {"version 2", 0, &badVersion, 352, 0x107B},
  };
  for (const Case& c : cases) {
    ConduitConfigRecord before;
    if (c.record != nullptr) before = *c.record;
    uint32_t size = c.size;
    EXPECT_EQ(CfgConduit(c.kind, c.record, c.size == 0 ? nullptr : &size), c.result) << c.what;
    if (c.record != nullptr) {
      EXPECT_EQ(std::memcmp(&before, c.record, sizeof before), 0) << c.what;
    }
  }
  EXPECT_EQ(dialog.shown, 0);
}

TEST(CfgConduitTest, ConfirmedChoiceIsWrittenWithThePreference) {
  ScriptedDialog dialog(true, 1, true);
  ConduitConfigRecord record = ConfigRecord(6);
  uint32_t size = sizeof record;
  const void* callersContext = platform::CurrentModuleContext();
  ASSERT_EQ(CfgConduit(0, &record, &size), 0);
  EXPECT_EQ(dialog.shown, 1);
  EXPECT_EQ(dialog.shownChoice, 3);  // type 6 in force shows "do nothing"
  EXPECT_EQ(dialog.shownText, "VornSync");
  EXPECT_EQ(dialog.parent, nullptr);
  EXPECT_TRUE(dialog.moduleWasOurs);
  EXPECT_EQ(platform::CurrentModuleContext(), callersContext);
  EXPECT_EQ(+record.syncTypeChosen, 3u);
  EXPECT_EQ(+record.preference, 1u);
  EXPECT_EQ(+record.syncTypeInForce, 6u);
}

TEST(CfgConduitTest, CancelledLeavesTheRecordAsItWas) {
  ScriptedDialog dialog(false, 2, true);
  ConduitConfigRecord record = ConfigRecord(2);
  ConduitConfigRecord before = record;
  uint32_t size = sizeof record;
  EXPECT_EQ(CfgConduit(0, &record, &size), -1);
  EXPECT_EQ(dialog.shownChoice, 2);
  EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
}

TEST(ConfigureConduitTest, ConfirmWritesTypeAndPreferenceCancelLeavesPreferenceZero) {
  {
    ScriptedDialog dialog(true, 2, false);
    ConduitPreferenceRecord record{};
    record.syncType = 3;
    record.preference = 77;
    ASSERT_EQ(ConfigureConduit(&record), 0);
    EXPECT_EQ(dialog.shownChoice, 1);
    EXPECT_EQ(dialog.shownText, "VornSync");
    EXPECT_EQ(+record.syncType, 2u);
    EXPECT_EQ(+record.preference, 2u);  // check box clear: this time only
  }
  {
    ScriptedDialog dialog(false, 0, true);
    ConduitPreferenceRecord record{};
    record.syncType = 6;
    record.preference = 77;
    EXPECT_EQ(ConfigureConduit(&record), -1);
    EXPECT_EQ(+record.syncType, 6u);
    EXPECT_EQ(+record.preference, 0u);
  }
}

TEST(LibraryStartupTest, TableAndDialogLibrariesArePreparedOnLoad) {
  EXPECT_TRUE(hotsync::session::TablesInitialized());
  EXPECT_TRUE(hotsync::session::DialogsInitialized());
}

}  // namespace
}  // namespace vornsync
