// The action dialog in a terminal: the four actions, the set-as-default check box, and
// confirm or cancel, read line by line (so answers may be piped in).
#ifndef VORNSYNC_HOTSYNC_SERVICES_TERMINAL_DIALOG_H_
#define VORNSYNC_HOTSYNC_SERVICES_TERMINAL_DIALOG_H_

#include <iosfwd>

#include "host/action_dialog.h"

namespace hotsync::services {

// Shows the dialog on out and reads the answers from in. An empty answer keeps what the
// dialog shows, and so does the end of the input for every prompt left (OK among them); too
// many answers that are not understood cancel.
// Returns CBaseDialog::kConfirmed after setting the dialog's actionChoice and setAsDefault,
// else CBaseDialog::kCancelled with the dialog unchanged. echoAnswers writes each answer after
// its prompt, for input that does not come from a terminal (which echoes it itself).
int AskActionDialog(CHotSyncActionDlg& dialog, std::istream& in, std::ostream& out,
                    bool echoAnswers = false);

}  // namespace hotsync::services

#endif  // VORNSYNC_HOTSYNC_SERVICES_TERMINAL_DIALOG_H_
