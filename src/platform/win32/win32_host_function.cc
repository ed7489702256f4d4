#include <windows.h>

#include "platform/host_function.h"

namespace vornsync::platform {

void* FindFunctionBeside(const void* knownFunction, const char* name) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(knownFunction), &module)) {
    return nullptr;
  }
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

}  // namespace vornsync::platform
