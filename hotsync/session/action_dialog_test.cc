// The action dialog of the host's dialog library: it asks the user through the dialog driver.
#include "host/action_dialog.h"

#include <gtest/gtest.h>

#include "hotsync/session/host_session.h"

namespace hotsync::session {
namespace {

TEST(ActionDialogTest, DriverAnswersAndWithoutOneTheDialogIsCancelled) {
  CHotSyncActionDlg dialog(nullptr);
  dialog.SetConduitText("VornSync");
  SetDialogDriver(nullptr);
  EXPECT_EQ(dialog.DoModal(), CBaseDialog::kCancelled);
  SetDialogDriver([](CHotSyncActionDlg& d) {
    EXPECT_STREQ(d.conduitText(), "VornSync");
    d.actionChoice = 2;
    d.setAsDefault = true;
    return CBaseDialog::kConfirmed;
  });
  EXPECT_EQ(dialog.DoModal(), CBaseDialog::kConfirmed);
  EXPECT_EQ(dialog.actionChoice, 2);
  SetDialogDriver(nullptr);
}

}  // namespace
}  // namespace hotsync::session
