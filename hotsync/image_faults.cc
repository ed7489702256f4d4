#include "hotsync/image_faults.h"

#if !defined(_WIN32)

namespace hotsync {

void SetImageFaults(const std::vector<vornsync::platform::posix::InjectedFault>& faults) {
  vornsync::platform::posix::SetFaults(faults);
}

int ImageCallCount(vornsync::platform::posix::SystemCall call) {
  return vornsync::platform::posix::CallCount(call);
}

}  // namespace hotsync

#endif
