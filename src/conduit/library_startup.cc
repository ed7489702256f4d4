// The library's application object: when the host loads the library it points the log lines at
// the host's log and prepares the desktop software's table and dialog libraries. The start
// always succeeds.
#include <algorithm>
#include <cstdint>

#include "host/action_dialog.h"
#include "host/hotsync_log.h"
#include "platform/host_function.h"
#include "util/log.h"

namespace vornsync {
namespace {

void AddToHostLog(const char* text, int32_t activityCode) { HsLogAdd(text, activityCode, 0); }

// The host's detail function, looked up at the first detail (not as the library loads, when the
// loader may not be called into) in the module that provides HsLogAdd; a host without it gets
// the log lines alone.
void AddDetailToHostLog(const char* file, uint64_t line, const char* text) {
  static const HsLogDetailFunction hostDetail = reinterpret_cast<HsLogDetailFunction>(
      platform::FindFunctionBeside(reinterpret_cast<const void*>(&HsLogAdd), "HsLogDetail"));
  if (hostDetail == nullptr) return;
  hostDetail(file, static_cast<uint32_t>(std::min<uint64_t>(line, UINT32_MAX)), text);
}

struct ConduitApplication {
  ConduitApplication() {
    SetLogSink(&AddToHostLog);
    SetLogDetailSink(&AddDetailToHostLog);
    InitTables5DLL();
    InitPdcmn5DLL();
  }
};

const ConduitApplication g_application;

}  // namespace
}  // namespace vornsync
