// The desktop software's dialog library, as a conduit sees it: the action dialog in which the
// user chooses what the conduit does at the next synchronizations, and the start-up
// initializers of the dialog and table libraries.
#ifndef VORNSYNC_HOST_ACTION_DIALOG_H_
#define VORNSYNC_HOST_ACTION_DIALOG_H_

#include <stdint.h>

#include "host/host_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Prepare the table and the dialog library; called once when a conduit library is loaded.
HOTSYNC_API int32_t InitTables5DLL(void);
HOTSYNC_API int32_t InitPdcmn5DLL(void);

#ifdef __cplusplus
}

// A modal dialog of the desktop software.
class HOTSYNC_API CBaseDialog {
 public:
  // Result of DoModal when the user confirmed.
  static constexpr int kConfirmed = 1;
  static constexpr int kCancelled = 2;

  explicit CBaseDialog(void* parentWindow);
  virtual ~CBaseDialog();
  CBaseDialog(const CBaseDialog&) = delete;
  CBaseDialog& operator=(const CBaseDialog&) = delete;

  // Shows the dialog and waits for the user; kConfirmed when the user confirmed.
  virtual int DoModal();

  void* parentWindow() const { return parentWindow_; }

 private:
  void* parentWindow_;
};

// The action dialog: four actions (0 synchronize, 1 desktop overwrites handheld, 2 handheld
// overwrites desktop, 3 do nothing) and a check box that makes the choice the default.
class HOTSYNC_API CHotSyncActionDlg : public CBaseDialog {
 public:
  static constexpr int kActionCount = 4;
  static constexpr int kTextSize = 256;

  explicit CHotSyncActionDlg(void* parentWindow);
  ~CHotSyncActionDlg() override;

  int DoModal() override;

  // The text that names the conduit; copied, cut to kTextSize - 1 bytes.
  void SetConduitText(const char* text);
  const char* conduitText() const { return conduitText_; }

  int actionChoice = 0;       // 0 to 3
  bool setAsDefault = false;  // the check box

 private:
  char conduitText_[kTextSize] = {};
};

#endif  // __cplusplus

#endif  // VORNSYNC_HOST_ACTION_DIALOG_H_
