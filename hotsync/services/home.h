// The program's home and the paths that default to it, and where the installed conduit is.
#ifndef VORNSYNC_HOTSYNC_SERVICES_HOME_H_
#define VORNSYNC_HOTSYNC_SERVICES_HOME_H_

#include <string>

#include "util/status.h"

namespace hotsync::services {

// The lock files of a synchronization, one in the home and one in the desktop folder (the
// image's is its own, ".hotsync.lock"): each names the process that holds it while it does.
// They stay, empty, when the synchronization ends; they are never list files, reports or files
// of the user's, and a copy or a comparison of the folders leaves them out.
inline constexpr char kHomeLockFileName[] = ".hotsync-home.lock";
inline constexpr char kDesktopLockFileName[] = ".hotsync-desktop.lock";

// The home directory into *home: homeOption when given, else $VORNSYNC_HOME, else ~/.vornsync
// (%APPDATA%\VornSync on Windows), with the platform's separators (NativePath). NotFound when
// none can be found (no home directory of the user).
vornsync::Status ResolveHome(const std::string& homeOption, std::string* home);

// The home's folders and files, each the home, the platform's separator and its name.
struct HomePaths {
  std::string home;
  std::string handheld() const;
  std::string desktop() const;
  // HOME/registry.reg; "" where the program keeps its settings in the system's registry
  // (Windows), which then has no file in the home.
  std::string registry() const;
  std::string state() const;
};

// The path with the platform's separator alone: on Windows every '/' becomes '\\'; on POSIX the
// path as it is.
std::string NativePath(const std::string& path);

// The directory of the running program, or "" when it cannot be found.
std::string ProgramDirectory();
// The conduit installed beside the program: ../lib/libvornsync.so on POSIX (the build's
// layout), VornSync.dll in the program's directory on Windows.
std::string InstalledConduitPath();

// The path with one trailing path separator.
std::string WithTrailingSeparator(const std::string& path);
// The path made absolute against the current directory (not resolving links).
std::string AbsolutePath(const std::string& path);
// Creates the directory and its parents; "cannot create the directory X: why" when it cannot.
vornsync::Status MakeDirectories(const std::string& path);
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);

}  // namespace hotsync::services

#endif  // VORNSYNC_HOTSYNC_SERVICES_HOME_H_
