#include "hotsync/store/image_faults.h"

namespace hotsync::store {

void SetImageFaults(const std::vector<vornsync::platform::InjectedFault>& faults) {
  vornsync::platform::SetFaults(faults);
}

int ImageCallCount(vornsync::platform::SystemCall call) {
  return vornsync::platform::CallCount(call);
}

}  // namespace hotsync::store
