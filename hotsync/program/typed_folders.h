// The folders that a user names on the command line of a synchronization and may have
// mistyped: a --home or --desktop folder that does not exist is refused, before anything is
// made or run, rather than made anew (which would leave the real one's lists and reports
// aside). The home that no option names is made on first use.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_TYPED_FOLDERS_H_
#define VORNSYNC_HOTSYNC_PROGRAM_TYPED_FOLDERS_H_

#include <string>

#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/program.h"

namespace hotsync::program {

// kExitSuccess, else kExitUsage with the refusal written to io.err: "no home at DIR (no such
// directory; give --create to make it)" for a --home that is not there without --create (with
// --listen, which takes no --create: "make it first"); "no desktop folder at DIR (no such
// directory)" for a --desktop that is not a folder.
int CheckTypedFolders(const GlobalOptions& global, const std::string& home, const CommandLine& line,
                      ProgramIo io);

// The home's part of CheckTypedFolders, for a command that makes the home (configure): create
// is whether the user asked for it to be made.
int CheckTypedHome(const GlobalOptions& global, const std::string& home, bool create,
                   const std::string& howToCreate, ProgramIo io);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_TYPED_FOLDERS_H_
