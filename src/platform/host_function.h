// Functions that a host may or may not provide, found as the conduit runs rather than imported,
// so that a host without one still loads the conduit and the conduit's imports stay as they
// are.
#ifndef VORNSYNC_PLATFORM_HOST_FUNCTION_H_
#define VORNSYNC_PLATFORM_HOST_FUNCTION_H_

namespace vornsync::platform {

// The address of the function that the module (shared library, DLL or program) holding the
// code at knownFunction exports as name; null when that module exports no such function or
// cannot be told.
void* FindFunctionBeside(const void* knownFunction, const char* name);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_HOST_FUNCTION_H_
