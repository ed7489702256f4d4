// Points the log lines of the conduit's folders (util/log.h) at the host's log in a test
// program, as the conduit does as it is loaded: the tests read them from their host session.
#include <cstdint>

#include "host/hotsync_log.h"
#include "util/log.h"

namespace vornsync::testing {
namespace {

void AddToHostLog(const char* text, int32_t activityCode) { HsLogAdd(text, activityCode, 0); }

struct HostLog {
  HostLog() { SetLogSink(&AddToHostLog); }
};

const HostLog g_hostLog;

}  // namespace
}  // namespace vornsync::testing
