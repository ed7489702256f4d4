// One synchronization, from the start line to the end line.
#ifndef VORNSYNC_CONDUIT_SYNC_DRIVER_H_
#define VORNSYNC_CONDUIT_SYNC_DRIVER_H_

#include <cstdint>

#include "host/host_records.h"

namespace vornsync {

inline constexpr char kStartLine[] = "VornSync Conduit 2.3.3 Begin:";
inline constexpr char kEndLine[] = "VornSync Conduit End";
inline constexpr char kFailedLine[] = "VornSync Conduit Failed";
inline constexpr char kDoNothingLine[] = "VornSync - sync configured to Do Nothing.";
inline constexpr char kOldFormatLine[] =
    "  Could not import lists to the PalmPilot because the TiklaPro, PurselPro, or LedgrioPro "
    "data is an old format. It must be updated first.";

// Runs the synchronization the properties record describes; 0 when it ran or was set to do
// nothing, 1 when the handheld data was of an old format or the run broke off. Never throws.
int32_t RunSynchronization(const SyncProperties& properties);

}  // namespace vornsync

#endif  // VORNSYNC_CONDUIT_SYNC_DRIVER_H_
