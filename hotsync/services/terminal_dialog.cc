#include "hotsync/services/terminal_dialog.h"

#include <istream>
#include <ostream>
#include <string>

#include "hotsync/description/text_escape.h"

namespace hotsync::services {
namespace {

// Indexed by actionChoice, which is also the digit the user types, so the order of the names must
// not change.
constexpr const char* kActionNames[CHotSyncActionDlg::kActionCount] = {
    "Synchronize the files",
    "Desktop overwrites handheld",
    "Handheld overwrites desktop",
    "Do nothing",
};

// Answers that are not understood before the dialog gives up.
constexpr int kMaxBadAnswers = 5;

// The carriage return is stripped because getline leaves it on lines that end in \r\n: "3\r"
// becomes "3". Text of blanks alone becomes empty, which Ask takes as keeping the shown value.
std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// Asks until an answer is understood: *value gets it (or keeps its value for an empty answer,
// and at the end of the input, which answers every prompt left with its default). False after
// too many answers not understood.
template <typename Understand>
bool Ask(std::istream& in, std::ostream& out, bool echo, const std::string& prompt,
         const char* help, Understand understand) {
  for (int bad = 0; bad < kMaxBadAnswers; ++bad) {
    out << prompt << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) {
      out << "\n";
      return true;
    }
    answer = Trim(answer);
    if (echo) out << description::TerminalText(answer) << "\n";
    if (answer.empty() || understand(answer)) return true;
    out << "  " << help << "\n";
  }
  return false;
}

bool YesNo(const std::string& answer, bool* value) {
  if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes") {
    *value = true;
    return true;
  }
  if (answer == "n" || answer == "N" || answer == "no" || answer == "No") {
    *value = false;
    return true;
  }
  return false;
}

}  // namespace

int AskActionDialog(CHotSyncActionDlg& dialog, std::istream& in, std::ostream& out,
                    bool echoAnswers) {
  int choice = dialog.actionChoice;
  if (choice < 0 || choice >= CHotSyncActionDlg::kActionCount) choice = 0;
  bool setAsDefault = dialog.setAsDefault;

  out << "HotSync action for " << description::TerminalText(dialog.conduitText()) << "\n";
  for (int i = 0; i < CHotSyncActionDlg::kActionCount; ++i) {
    out << "  " << (i == choice ? "(*) " : "( ) ") << i << "  " << kActionNames[i] << "\n";
  }
  out << "  [" << (setAsDefault ? "x" : " ") << "] Set as default\n";

  bool ok = Ask(in, out, echoAnswers,
                "Action (0-3) [" + std::to_string(choice) + "]: ", "Answer 0, 1, 2 or 3.",
                [&](const std::string& answer) {
                  if (answer.size() != 1 || answer[0] < '0' || answer[0] > '3') return false;
                  choice = answer[0] - '0';
                  return true;
                });
  ok = ok && Ask(in, out, echoAnswers,
                 std::string("Set as default (y/n) [") + (setAsDefault ? "y" : "n") + "]: ",
                 "Answer y or n.",
                 [&](const std::string& answer) { return YesNo(answer, &setAsDefault); });
  bool confirmed = true;
  ok = ok && Ask(in, out, echoAnswers, "OK or Cancel (o/c) [o]: ", "Answer o (OK) or c (Cancel).",
                 [&](const std::string& answer) {
                   if (answer == "o" || answer == "O" || answer == "ok" || answer == "OK") {
                     confirmed = true;
                     return true;
                   }
                   if (answer == "c" || answer == "C" || answer == "cancel" || answer == "Cancel") {
                     confirmed = false;
                     return true;
                   }
                   return false;
                 });
  if (!ok || !confirmed) return CBaseDialog::kCancelled;
  dialog.actionChoice = choice;
  dialog.setAsDefault = setAsDefault;
  return CBaseDialog::kConfirmed;
}

}  // namespace hotsync::services
