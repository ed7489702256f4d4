// The library's application object: when the host loads the library it prepares the desktop
// software's table and dialog libraries. The start always succeeds.
#include "host/action_dialog.h"

namespace vornsync {
namespace {

struct ConduitApplication {
  ConduitApplication() {
    InitTables5DLL();
    InitPdcmn5DLL();
  }
};

const ConduitApplication g_application;

}  // namespace
}  // namespace vornsync
