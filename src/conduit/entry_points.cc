// The exported entry points: each makes the library's module context current for the call and
// keeps every exception inside.
#include <exception>

#include "conduit/conduit_api.h"
#include "conduit/conduit_info.h"
#include "conduit/sync_driver.h"
#include "platform/env.h"
#include "util/log.h"

namespace {

// Runs body with the library's module context; an exception becomes fallback.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body body) {
  vornsync::platform::ModuleContextGuard context;
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

// Configuration results when something broke inside: the record stays as it was.
constexpr int32_t kCancelled = -1;

}  // namespace

extern "C" {

CONDUIT_API int32_t OpenConduit(void* hostValue, const SyncProperties* properties) {
  (void)hostValue;
  return Guarded<int32_t>(1, [&]() -> int32_t {
    if (properties == nullptr) {
      vornsync::LogText("  VornSync Error: the host gave no synchronization properties.",
                        vornsync::activity::kFailure);
      return 1;
    }
    return vornsync::RunSynchronization(*properties);
  });
}

CONDUIT_API int32_t GetConduitName(char* buffer, uint16_t length) {
  return Guarded<int32_t>(0, [&] { return vornsync::ConduitName(buffer, length); });
}

CONDUIT_API uint32_t GetConduitVersion(void) {
  return Guarded<uint32_t>(kConduitInterfaceVersion,
                           [] { return uint32_t{kConduitInterfaceVersion}; });
}

CONDUIT_API int32_t GetConduitInfo(int32_t infoType, void* input, void* output, uint32_t* size) {
  return Guarded<int32_t>(kConduitErrBadInfoType,
                          [&] { return vornsync::ConduitInfo(infoType, input, output, size); });
}

CONDUIT_API int32_t CfgConduit(int32_t kind, void* record, uint32_t* size) {
  return Guarded<int32_t>(kCancelled,
                          [&] { return vornsync::ConfigureFromConfigRecord(kind, record, size); });
}

CONDUIT_API int32_t ConfigureConduit(ConduitPreferenceRecord* record) {
  return Guarded<int32_t>(kCancelled,
                          [&] { return vornsync::ConfigureFromPreferenceRecord(record); });
}

}  // extern "C"
