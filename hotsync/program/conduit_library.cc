/*
 * Loads a conduit from a shared library and binds its entry points to the members of a
 * ConduitLibrary. Three small functions hide the difference between Windows and dlopen, so that
 * Load and the destructor are the same on both. Load returns either an object with all its entry
 * points bound or null with the reason in error, and the object owns the library handle until it
 * is destroyed.
 */
#include "hotsync/program/conduit_library.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "hotsync/program/text_escape.h"

namespace hotsync::program {
namespace {

#if defined(_WIN32)
void* OpenLibrary(const std::string& path, std::string* why) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) *why = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}
void* FindSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
// RTLD_NOW makes an unresolved function fail here, where it can be reported, and not at its first
// call. RTLD_LOCAL keeps the conduit's symbols from serving libraries loaded later.
void* OpenLibrary(const std::string& path, std::string* why) {
  // A path without a slash would make dlopen search the library path; the conduit is always
  // the file named, so such a path is taken relative to the current directory.
  std::string named = path.find('/') == std::string::npos ? "./" + path : path;
  // Kept mapped after dlclose: the conduit's code stays there for the process's end (its
  // static objects, reports of the memory checkers).
  int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(RTLD_NODELETE)
  flags |= RTLD_NODELETE;
#endif
  void* handle = dlopen(named.c_str(), flags);
  if (handle == nullptr) {
    // Reading dlerror also clears it, so its one result is kept and tested.
    const char* text = dlerror();
    *why = text != nullptr ? text : "dlopen failed";
  }
  return handle;
}
void* FindSymbol(void* handle, const char* name) {
  dlerror();
  return dlsym(handle, name);
}
void CloseLibrary(void* handle) { dlclose(handle); }
#endif

}  // namespace

std::unique_ptr<ConduitLibrary> ConduitLibrary::Load(const std::string& path, std::string* error) {
  std::string shown = TerminalText(path);
  std::error_code code;
  // The form with an error code does not throw; a status that cannot be determined counts as not
  // existing.
  auto status = std::filesystem::status(path, code);
  if (!std::filesystem::exists(status)) {
    *error = "cannot load the conduit " + shown + ": no such file";
    return nullptr;
  }
  if (std::filesystem::is_directory(status)) {
    *error = "cannot load the conduit " + shown + ": it is a directory";
    return nullptr;
  }
  std::string why;
  void* handle = OpenLibrary(path, &why);
  if (handle == nullptr) {
    *error = "cannot load the conduit " + shown + ": " + TerminalText(why);
    return nullptr;
  }
  std::unique_ptr<ConduitLibrary> library(new ConduitLibrary());
  library->path_ = path;
  // Stored before the lookups, so that the early return for a missing entry point closes the
  // library through the destructor.
  library->handle_ = handle;

  struct EntryPoint {
    const char* name;
    void** slot;
  };
  const EntryPoint entryPoints[] = {
      {"OpenConduit", reinterpret_cast<void**>(&library->OpenConduit)},
      {"GetConduitName", reinterpret_cast<void**>(&library->GetConduitName)},
      {"GetConduitVersion", reinterpret_cast<void**>(&library->GetConduitVersion)},
      {"GetConduitInfo", reinterpret_cast<void**>(&library->GetConduitInfo)},
      {"CfgConduit", reinterpret_cast<void**>(&library->CfgConduit)},
      {"ConfigureConduit", reinterpret_cast<void**>(&library->ConfigureConduit)},
  };
  // One missing entry point refuses the whole conduit, so callers need no null test before a call.
  // A new entry point needs a line in the table above to be bound.
  for (const EntryPoint& entry : entryPoints) {
    *entry.slot = FindSymbol(handle, entry.name);
    if (*entry.slot == nullptr) {
      *error = "cannot use the conduit " + shown + ": it has no entry point " + entry.name;
      return nullptr;
    }
  }
  return library;
}

// The entry points lead into the library closed here, so the object must outlive every call made
// through them.
ConduitLibrary::~ConduitLibrary() {
  if (handle_ != nullptr) CloseLibrary(handle_);
}

}  // namespace hotsync::program
