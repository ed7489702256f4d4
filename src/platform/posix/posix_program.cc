// The host program's other services of POSIX systems (see env.h).
#include <dlfcn.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/env.h"

namespace vornsync::platform {
namespace {

class PosixSharedLibrary : public SharedLibrary {
 public:
  explicit PosixSharedLibrary(void* handle) : handle_(handle) {}
  ~PosixSharedLibrary() override { dlclose(handle_); }

  void* Symbol(const char* name) override {
    dlerror();
    return dlsym(handle_, name);
  }

 private:
  void* handle_;
};

}  // namespace

std::string UserHomeFolder() {
  const char* home = getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr) home = entry->pw_dir;
  }
  return home != nullptr ? home : "";
}

std::string RunningProgramFile() {
  std::error_code code;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
  return code ? "" : self.string();
}

std::string ConduitLibraryBeside(const std::string& programFolder) {
  std::error_code code;
  std::filesystem::path path = std::filesystem::weakly_canonical(
      std::filesystem::path(programFolder) / ".." / "lib" / "libvornsync.so", code);
  if (code) return programFolder + "/../lib/libvornsync.so";
  return path.string();
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void UseUtf8Terminal() {}

int StandardOutputColumns() {
  winsize size{};
  if (isatty(STDOUT_FILENO) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void SetProcessVariable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& path, std::string* why) {
  // A path without a slash would make dlopen search the library path; the library is always
  // the file named, so such a path is taken relative to the current directory.
  std::string named = path.find('/') == std::string::npos ? "./" + path : path;
  // Kept mapped after dlclose: the library's code stays there for the process's end (its
  // static objects, reports of the memory checkers).
  int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(RTLD_NODELETE)
  flags |= RTLD_NODELETE;
#endif
  void* handle = dlopen(named.c_str(), flags);
  if (handle == nullptr) {
    const char* text = dlerror();
    *why = text != nullptr ? text : "dlopen failed";
    return nullptr;
  }
  return std::make_unique<PosixSharedLibrary>(handle);
}

}  // namespace vornsync::platform
