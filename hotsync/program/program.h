// The hotsync program: a host that loads the conduit library at run time and runs its
// synchronization over a handheld image, shows and saves the log, lets the user configure
// the conduit, and shows the handheld's databases.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_PROGRAM_H_
#define VORNSYNC_HOTSYNC_PROGRAM_PROGRAM_H_

#include <iosfwd>
#include <string>
#include <vector>

namespace hotsync::program {

// Exit status of the program.
enum ExitStatus : int {
  kExitSuccess = 0,          // also the conduit's result 0 for sync
  kExitFailed = 1,           // the conduit's result 1 for sync, or a command that failed
  kExitUsage = 2,            // a usage error
  kExitCannotLoad = 3,       // the conduit cannot be loaded, or the image or registry not read
  kExitImageNotWritten = 4,  // sync: the handheld image could not be written
  kExitStrictErrors = 5,     // sync --strict: the conduit logged an error
  kExitCancelled = 6,        // sync --listen: the synchronization was cancelled on the handheld
};

struct ProgramIo {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Runs `hotsync ARGS...` (args without the program's name) and returns its exit status.
int RunProgram(const std::vector<std::string>& args, ProgramIo io);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_PROGRAM_H_
