#include "hotsync/services/terminal_dialog.h"

#include <gtest/gtest.h>

#include <sstream>

namespace hotsync::services {
namespace {

struct Answer {
  int result;
  int choice;
  bool setAsDefault;
  std::string shown;
};

// The default choice is 1 while the cancelled cases answer 2, so a cancelled run that still stored
// its answers would show up as a changed choice.
Answer Ask(const std::string& input, int choice = 1, bool setAsDefault = false) {
  CHotSyncActionDlg dialog(nullptr);
  dialog.SetConduitText("VornSync");
  dialog.actionChoice = choice;
  dialog.setAsDefault = setAsDefault;
  std::istringstream in(input);
  std::ostringstream out;
  int result = AskActionDialog(dialog, in, out);
  return {result, dialog.actionChoice, dialog.setAsDefault, out.str()};
}

TEST(TerminalDialogTest, ShowsTheDialog) {
  Answer answer = Ask("");
  EXPECT_NE(answer.shown.find("HotSync action for VornSync"), std::string::npos);
  EXPECT_NE(answer.shown.find("(*) 1  Desktop overwrites handheld"), std::string::npos);
  EXPECT_NE(answer.shown.find("( ) 3  Do nothing"), std::string::npos);
  EXPECT_NE(answer.shown.find("[ ] Set as default"), std::string::npos);
}

TEST(TerminalDialogTest, PipedAnswers) {
  struct Case {
    const char* input;
    int result;
    int choice;
    bool setAsDefault;
  };
  const Case cases[] = {
      {"2\ny\no\n", CBaseDialog::kConfirmed, 2, true},
      {"\n\n\n", CBaseDialog::kConfirmed, 1, false},  // empty answers keep what is shown
      {"3\r\nn\r\nOK\r\n", CBaseDialog::kConfirmed, 3, false},
      {"9\nx\n0\nmaybe\nyes\no\n", CBaseDialog::kConfirmed, 0, true},  // asked again
      {"2\ny\nc\n", CBaseDialog::kCancelled, 1, false},  // cancelled: the dialog is unchanged
      {"2\n", CBaseDialog::kConfirmed, 2, false},        // the input ends: the defaults of the rest
      {"2\ny", CBaseDialog::kConfirmed, 2, true},
      {"", CBaseDialog::kConfirmed, 1, false},
      {"7\n7\n7\n7\n7\n7\n7\n", CBaseDialog::kCancelled, 1, false},  // never understood
  };
  for (const Case& c : cases) {
    Answer answer = Ask(c.input);
    EXPECT_EQ(answer.result, c.result) << c.input;
    EXPECT_EQ(answer.choice, c.choice) << c.input;
    EXPECT_EQ(answer.setAsDefault, c.setAsDefault) << c.input;
  }
}

TEST(TerminalDialogTest, EchoesAnswersThatATerminalDoesNotShow) {
  CHotSyncActionDlg dialog(nullptr);
  std::istringstream in("2\nn\no\n");
  std::ostringstream out;
  ASSERT_EQ(AskActionDialog(dialog, in, out, true), CBaseDialog::kConfirmed);
  EXPECT_NE(out.str().find("Action (0-3) [0]: 2\nSet as default (y/n) [n]: n\n"), std::string::npos)
      << out.str();
}

TEST(TerminalDialogTest, ShownTextIsMadeHarmless) {
  CHotSyncActionDlg dialog(nullptr);
  dialog.SetConduitText("Vorn\x1b[2JSync");
  std::istringstream in("");
  std::ostringstream out;
  AskActionDialog(dialog, in, out);
  // The raw escape byte must be gone, with the four visible characters \x1b in its place.
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
  EXPECT_NE(out.str().find("Vorn\\x1b[2JSync"), std::string::npos);
}

}  // namespace
}  // namespace hotsync::services
