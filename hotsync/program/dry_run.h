// hotsync sync --dry-run: one synchronization over scratch copies of the handheld image, the
// desktop folder, the input and output folders of the conduit's settings, the registry file and
// the program's state, in a folder of the system's temporary folder that is removed at the end.
// The log and the program's lines are shown with the copies' paths turned back into the real
// ones, and then what the synchronization changed in the copies: the databases added, changed
// and removed (with their records added, changed and deleted) and the files created, renamed
// and removed. Nothing of the real image, folders, registry file or state is written.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_DRY_RUN_H_
#define VORNSYNC_HOTSYNC_PROGRAM_DRY_RUN_H_

#include <cstddef>
#include <compare>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hotsync/program/command_line.h"
#include "hotsync/program/program.h"

namespace hotsync::program {

// What sync settled before it hands over to the dry run.
struct DryRunRequest {
  std::string home;      // the home's directory (it need not exist)
  std::string handheld;  // the image's folder, as the synchronization would use it
  std::string desktop;   // the user's desktop folder, likewise
  const CommandLine* line = nullptr;  // sync's options (--desktop, --registry, --conduit, ...)
};

// Runs the dry run; the exit status is the one the synchronization of the copies gave.
int RunDryRun(const DryRunRequest& request, ProgramIo io);

// One change to a folder's files, found by comparing the files before and after.
struct FileChange {
  enum class Kind { kCreated, kChanged, kRemoved, kRenamed };
  Kind kind = Kind::kCreated;
  std::string path;      // relative to the folder; for kRenamed the new name
  std::string from;      // kRenamed: the old name
  bool replaced = false;  // kRenamed: an earlier file of the new name was replaced
};
// A file's size and a hash of its bytes, by its path relative to the folder.
struct FileSignature {
  uint64_t size = 0;
  size_t hash = 0;
  auto operator<=>(const FileSignature&) const = default;
};
using FolderFiles = std::vector<std::pair<std::string, FileSignature>>;  // sorted by path
// The changes from before to after, in path order; a file that disappears while another
// appears (or is replaced) with the same bytes counts as renamed.
std::vector<FileChange> CompareFolderFiles(const FolderFiles& before, const FolderFiles& after);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_DRY_RUN_H_
