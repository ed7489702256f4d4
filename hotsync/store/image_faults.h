// The fault switch of the handheld image's file calls (open, read, write, flush, rename, link,
// remove), for tests: libhotsync reaches the image's files through its own copy of the platform
// Env and its switch (layer "image"), which only these functions reach from outside the library.
// A process may also set it through VORNSYNC_FAULTS (see platform/fault_switch.h).
#ifndef VORNSYNC_HOTSYNC_STORE_IMAGE_FAULTS_H_
#define VORNSYNC_HOTSYNC_STORE_IMAGE_FAULTS_H_

#include <vector>

#include "host/host_export.h"
#include "platform/fault_switch.h"

namespace hotsync::store {

// Replaces the image's faults in force and sets its call counts to 0.
HOTSYNC_API void SetImageFaults(const std::vector<vornsync::platform::InjectedFault>& faults);
// The image's calls of a kind since the last SetImageFaults.
HOTSYNC_API int ImageCallCount(vornsync::platform::SystemCall call);

}  // namespace hotsync::store

#endif  // VORNSYNC_HOTSYNC_STORE_IMAGE_FAULTS_H_
