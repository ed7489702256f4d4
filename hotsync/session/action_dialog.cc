// The dialog library of the host: the action dialog asks the user through the dialog driver
// that the host program (or a test) installed.
#include "host/action_dialog.h"

#include <cstring>
#include <utility>

#include "hotsync/session/host_session.h"

namespace hotsync::session {
namespace {
DialogDriver& Driver() {
  static DialogDriver driver;
  return driver;
}
bool g_tables = false;
bool g_dialogs = false;
}  // namespace

void SetDialogDriver(DialogDriver driver) { Driver() = std::move(driver); }
bool TablesInitialized() { return g_tables; }
bool DialogsInitialized() { return g_dialogs; }

}  // namespace hotsync::session

extern "C" int32_t InitTables5DLL(void) {
  hotsync::session::g_tables = true;
  return 0;
}

extern "C" int32_t InitPdcmn5DLL(void) {
  hotsync::session::g_dialogs = true;
  return 0;
}

CBaseDialog::CBaseDialog(void* parentWindow) : parentWindow_(parentWindow) {}
CBaseDialog::~CBaseDialog() = default;
int CBaseDialog::DoModal() { return kCancelled; }

CHotSyncActionDlg::CHotSyncActionDlg(void* parentWindow) : CBaseDialog(parentWindow) {}
CHotSyncActionDlg::~CHotSyncActionDlg() = default;

void CHotSyncActionDlg::SetConduitText(const char* text) {
  std::memset(conduitText_, 0, sizeof conduitText_);
  if (text == nullptr) return;
  size_t length = 0;
  while (length < sizeof conduitText_ - 1 && text[length] != '\0') ++length;
  std::memcpy(conduitText_, text, length);
}

int CHotSyncActionDlg::DoModal() {
  const hotsync::session::DialogDriver& driver = hotsync::session::Driver();
  if (!driver) return kCancelled;
  int result = driver(*this);
  if (actionChoice < 0 || actionChoice >= kActionCount) actionChoice = 0;
  return result == kConfirmed ? kConfirmed : kCancelled;
}
