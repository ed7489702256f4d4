// hotsync sync --dry-run: one synchronization over scratch copies of what it can touch, in a
// private folder of the system's temporary folder that is removed at the end, also when the run
// is ended by a signal: the image's database files, the list files of the input folder (with
// the names beside them), the names of the output folder's files, the registry file and the
// program's state. The log and the program's lines are shown with the copies' paths turned back
// into the real ones, and then what the synchronization changed in the copies: the databases
// added, changed and removed (with their records added, changed and deleted) and the files
// created, renamed and removed. Nothing of the real image, folders, registry file or state is
// written.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_DRY_RUN_H_
#define VORNSYNC_HOTSYNC_PROGRAM_DRY_RUN_H_

#include <string>

#include "hotsync/program/command_line.h"
#include "hotsync/program/program.h"

namespace hotsync::program {

// What sync settled before it hands over to the dry run.
struct DryRunRequest {
  std::string home;                   // the home's directory (it need not exist)
  std::string handheld;               // the image's folder, as the synchronization would use it
  std::string desktop;                // the user's desktop folder, likewise
  const CommandLine* line = nullptr;  // sync's options (--desktop, --registry, --conduit, ...)
};

// Runs the dry run; the exit status is the one the synchronization of the copies gave.
int RunDryRun(const DryRunRequest& request, ProgramIo io);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_DRY_RUN_H_
