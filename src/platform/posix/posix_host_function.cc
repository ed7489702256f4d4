#include <dlfcn.h>

#include "platform/host_function.h"

namespace vornsync::platform {

void* FindFunctionBeside(const void* knownFunction, const char* name) {
  Dl_info known{};
  if (dladdr(knownFunction, &known) == 0 || known.dli_fbase == nullptr) return nullptr;
  // The global scope holds the host's library and the program; a function of that name found
  // there is taken only when it lies in the same module as the known one.
  void* found = dlsym(RTLD_DEFAULT, name);
  if (found == nullptr) {
    // A host library loaded with local scope is searched by its own handle.
    if (void* module = dlopen(known.dli_fname, RTLD_LAZY | RTLD_NOLOAD); module != nullptr) {
      found = dlsym(module, name);
      dlclose(module);
    }
  }
  Dl_info where{};
  if (found == nullptr || dladdr(found, &where) == 0 || where.dli_fbase != known.dli_fbase) {
    return nullptr;
  }
  return found;
}

}  // namespace vornsync::platform
