// A folder for one run's scratch files: made in the system's temporary folder, its owner's alone
// from the moment it exists, and removed with everything in it when the run ends, also when the
// run is ended by the user (Ctrl-C), the system or the terminal going away. Compiled into the
// host program alone (posix/posix_scratch_folder_program.cc,
// win32/win32_scratch_folder_program.cc).
#ifndef VORNSYNC_PLATFORM_SCRATCH_FOLDER_H_
#define VORNSYNC_PLATFORM_SCRATCH_FOLDER_H_

#include <memory>
#include <string>

#include "util/status.h"

namespace vornsync::platform {

class ScratchFolder {
 public:
  // Removes the folder and everything in it (RemoveFolderTree).
  virtual ~ScratchFolder() = default;
  // The folder's path.
  virtual const std::string& path() const = 0;
};

// Makes a new folder in the system's temporary folder ($TMPDIR, else /tmp; on Windows the user's
// temporary folder) whose name is namePrefix followed by characters that make it new. No one but
// its owner has any right to it from the moment it exists, whatever the umask.
//
// While the object lives, a signal that ends the program (POSIX: SIGINT, SIGTERM, SIGHUP;
// Windows: Ctrl-C, Ctrl-Break, closing the console, logging off, shutting down) first removes
// the folder and everything in it; the program then ends as that signal ends a program (POSIX:
// killed by the signal, which a shell shows as status 128 + its number, 130 for Ctrl-C;
// Windows: the system's default end). A signal that the program was started with ignored (as
// nohup starts it) stays ignored. The removal runs on a thread of its own while the program
// goes on: what the program writes into the folder meanwhile is removed too, as far as a few
// passes over the folder catch it.
//
// REQUIRES (POSIX): called on the program's main thread before it starts any other thread, which
// would otherwise receive those signals itself; threads started later inherit the right mask.
// One ScratchFolder at a time.
Status MakeScratchFolder(const std::string& namePrefix, std::unique_ptr<ScratchFolder>* folder);

// Removes path and, when it is a folder, everything in it. Symbolic links are removed, never
// followed; a folder in it that its owner may not read or enter (a copy of an unreadable one)
// and a read-only file (Windows) are given their owner's rights first. What cannot be removed
// is left.
void RemoveFolderTree(const std::string& path);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_SCRATCH_FOLDER_H_
