// The name of the fault switch's layer in the library or program that links this object:
// src/platform/CMakeLists.txt builds it once for each layer, VORNSYNC_FAULT_LAYER naming it
// ("desktop" for the conduit and the tests, "image" for libhotsync, "program" for the program).
#include "platform/fault_switch.h"

#ifndef VORNSYNC_FAULT_LAYER
#error "VORNSYNC_FAULT_LAYER names the layer of this object"
#endif

namespace vornsync::platform {

const char* FaultSwitch::Layer() { return VORNSYNC_FAULT_LAYER; }

}  // namespace vornsync::platform
