/*
 * Works out where the program keeps its data and where its conduit library lies, and wraps a few
 * std::filesystem calls for paths and directories. ProgramDirectory feeds InstalledConduitPath,
 * which falls back to a relative location when the executable cannot be found. The filesystem
 * calls here take an error_code, so a failure comes back as an empty string, false or a fallback
 * path instead of an exception.
 */
#include "hotsync/program/home.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "hotsync/program/program_state.h"
#include "hotsync/program/text_escape.h"

namespace hotsync::program {

namespace fs = std::filesystem;

// The first non-empty source wins: the option, VORNSYNC_HOME, then the user's own directory. Only
// the last gets a suffix, so HOME=/home/u yields /home/u/.vornsync. *error is written only when
// the result is empty.
std::string ResolveHome(const std::string& homeOption, std::string* error) {
  if (!homeOption.empty()) return homeOption;
  const char* home = std::getenv("VORNSYNC_HOME");
  if (home != nullptr && *home != '\0') return home;
  const char* user = std::getenv("HOME");
#if defined(_WIN32)
  if (user == nullptr || *user == '\0') user = std::getenv("USERPROFILE");
#else
  if (user == nullptr || *user == '\0') {
    // The entry belongs to the C library and a later lookup may overwrite it; the string built at
    // the end copies the path.
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr) user = entry->pw_dir;
  }
#endif
  if (user == nullptr || *user == '\0') {
    *error = "no home directory: give --home DIR or set VORNSYNC_HOME";
    return "";
  }
  return std::string(user) + "/.vornsync";
}

std::string HomePaths::state() const { return home + "/" + kStateFileName; }

std::string ProgramDirectory() {
  std::error_code code;
#if defined(_WIN32)
  char buffer[MAX_PATH];
  DWORD size = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A size equal to the buffer means the path was cut short.
  if (size == 0 || size >= MAX_PATH) return "";
  return fs::path(std::string(buffer, size)).parent_path().string();
#else
  fs::path self = fs::read_symlink("/proc/self/exe", code);
  if (code) return "";
  return self.parent_path().string();
#endif
}

std::string InstalledConduitPath() {
  std::string directory = ProgramDirectory();
  if (directory.empty()) directory = ".";
#if defined(_WIN32)
  return directory + "\\VornSync.dll";
#else
  std::error_code code;
  // Resolves links and the "..", so /opt/x/bin gives /opt/x/lib/libvornsync.so, and tolerates a
  // library that does not exist.
  fs::path path = fs::weakly_canonical(fs::path(directory) / ".." / "lib" / "libvornsync.so", code);
  if (code) return directory + "/../lib/libvornsync.so";
  return path.string();
#endif
}

std::string WithTrailingSeparator(const std::string& path) {
#if defined(_WIN32)
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path;
  return path + "\\";
#else
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
#endif
}

std::string AbsolutePath(const std::string& path) {
  std::error_code code;
  fs::path absolute = fs::absolute(path, code);
  // Normalizing is purely textual: /a/b/../c becomes /a/c even if b is a symbolic link.
  return code ? path : absolute.lexically_normal().string();
}

bool MakeDirectories(const std::string& path, std::string* error) {
  std::error_code code;
  fs::create_directories(path, code);
  // The second check reuses code, which later decides whether the message carries a system error
  // or says that something else occupies the path.
  if (code || !fs::is_directory(path, code)) {
    *error = "cannot create the directory " + TerminalText(path) +
             (code ? ": " + code.message() : ": something else is there");
    return false;
  }
  return true;
}

bool IsDirectory(const std::string& path) {
  std::error_code code;
  return fs::is_directory(path, code);
}

bool Exists(const std::string& path) {
  std::error_code code;
  // Looks at the link itself, so a dangling symbolic link still counts as existing.
  return fs::exists(fs::symlink_status(path, code));
}

}  // namespace hotsync::program
