// The fault switch of the handheld image's file calls (open, read, write, flush, rename, link,
// remove), for tests: libhotsync reaches the image's files through its own copy of the
// switchable system calls, which only these functions reach from outside the library. A
// process may also set it through VORNSYNC_FAULTS with the layer "image" (see
// platform/posix/system_calls.h). POSIX only.
#ifndef VORNSYNC_HOTSYNC_IMAGE_FAULTS_H_
#define VORNSYNC_HOTSYNC_IMAGE_FAULTS_H_

#include <vector>

#include "host/host_export.h"
#include "platform/posix/system_calls.h"

namespace hotsync {

// Replaces the image's faults in force and sets its call counts to 0.
HOTSYNC_API void SetImageFaults(const std::vector<vornsync::platform::posix::InjectedFault>& faults);
// The image's calls of a kind since the last SetImageFaults.
HOTSYNC_API int ImageCallCount(vornsync::platform::posix::SystemCall call);

}  // namespace hotsync

#endif  // VORNSYNC_HOTSYNC_IMAGE_FAULTS_H_
