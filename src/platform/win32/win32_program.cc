// The host program's other services of Windows (see env.h).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/program_settings.h"

namespace vornsync::platform {
namespace {

// Owns the loaded module. The destructor gives the module back, so a pointer got from Symbol must
// not be used after this object is gone.
class Win32SharedLibrary : public SharedLibrary {
 public:
  explicit Win32SharedLibrary(HMODULE module) : module_(module) {}
  ~Win32SharedLibrary() override { FreeLibrary(module_); }

  // The result is null when the module exports no such name, so the caller has to check before
  // calling through it.
  void* Symbol(const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};

}  // namespace

std::string UserHomeFolder() {
  const char* home = getenv("HOME");
  // An empty HOME counts as unset, so the Windows profile folder is used then too.
  if (home == nullptr || *home == '\0') home = getenv("USERPROFILE");
  return home != nullptr ? home : "";
}

// The roaming application data folder of the user, where programs keep their settings.
std::string DefaultProgramHome() {
  char buffer[MAX_PATH];
  DWORD size = GetEnvironmentVariableA("APPDATA", buffer, MAX_PATH);
  // 0 means unset or empty, and a value that does not fit gives the size it would need. Both end
  // here, which also keeps back() below from running on an empty text.
  if (size == 0 || size >= MAX_PATH) return "";
  std::string folder(buffer, size);
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + "VornSync";
}

std::string RunningProgramFile() {
  char buffer[MAX_PATH];
  DWORD size = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A path too long for the buffer comes back cut, with the buffer's size as result; an empty text
  // is returned instead of the cut path.
  if (size == 0 || size >= MAX_PATH) return "";
  return std::string(buffer, size);
}

std::string ConduitLibraryBeside(const std::string& programFolder) {
  return programFolder + "\\VornSync.dll";
}

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

void UseUtf8Terminal() { SetConsoleOutputCP(CP_UTF8); }

int StandardOutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (_isatty(_fileno(stdout)) == 0 ||
      !GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    return 0;
  }
  // Both edges are inside the window: Left 0 and Right 79 make 80 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void SetProcessVariable(const std::string& name, const std::string& value) {
  // An empty value removes the variable from the environment instead of setting it to an empty
  // text.
  _putenv_s(name.c_str(), value.c_str());
}

// On failure the result is null and *why is written, so why must point to a string; on success
// *why is left as it was.
std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& path, std::string* why) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *why = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return nullptr;
  }
  return std::make_unique<Win32SharedLibrary>(module);
}

}  // namespace vornsync::platform
