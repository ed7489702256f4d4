// The library's application object: when the host loads the library it points the log lines at
// the host's log and prepares the desktop software's table and dialog libraries. The start
// always succeeds.
#include <cstdint>

#include "host/action_dialog.h"
#include "host/hotsync_log.h"
#include "util/log.h"

namespace vornsync {
namespace {

void AddToHostLog(const char* text, int32_t activityCode) { HsLogAdd(text, activityCode, 0); }

struct ConduitApplication {
  ConduitApplication() {
    SetLogSink(&AddToHostLog);
    InitTables5DLL();
    InitPdcmn5DLL();
  }
};

const ConduitApplication g_application;

}  // namespace
}  // namespace vornsync
