/*
 * Prepares a synchronization up to the point where the handheld is needed, then tells the user on
 * stderr what is about to happen. CheckDesktopFolder is a separate step that its caller can run
 * before StartSynchronization creates folders.
 */
#include "hotsync/program/sync_start.h"

#include <ostream>

#include "host/host_records.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/program/listen_sync.h"
#include "hotsync/services/program_state.h"
#include "hotsync/services/registry_file.h"
#include "util/status.h"

namespace hotsync::program {

int CheckDesktopFolder(const std::string& desktop, std::string* desktopFolder, ProgramIo io) {
  *desktopFolder = WithTrailingSeparator(desktop);
  constexpr size_t kFieldSize = sizeof(SyncProperties::desktopFolder);
  // The size includes the added separator, and one byte is kept for the terminator: a path that
  // fills the field exactly is refused.
  if (desktopFolder->size() >= kFieldSize) {
    return UsageError(io, "sync",
                      "the desktop folder's path has more than " +
                          std::to_string(kFieldSize - 1) +
                          " bytes; the host record cannot hold it");
  }
  return kExitSuccess;
}

int StartSynchronization(const HomePaths& paths, const std::string& desktop,
                         const CommandLine& line, const ImageToSync& image, bool typeGiven,
                         int32_t* syncType, ProgramIo io, ConduitSetup* setup) {
  vornsync::Status made = MakeDirectories(paths.home);
  // A folder named with --desktop is not created here, so a mistyped one does not appear as a new
  // empty folder.
  if (made.ok() && !line.Has("--desktop")) made = MakeDirectories(desktop);
  if (!made.ok()) return Fail(io, kExitCannotLoad, made.message());

  if (int status = SetUpConduit(paths, line, io, setup); status != kExitSuccess) return status;
  const ProgramState& state = setup->state;
  // Has to follow SetUpConduit, which fills the state.
  if (!typeGiven) *syncType = state.TypeInForce();
  io.err << "hotsync: synchronization type: " << SyncTypeName(*syncType) << " ("
         << TypeSource(typeGiven, state) << ")\n";
  if (image.directory != nullptr) {
    io.err << "hotsync: handheld image: " << TerminalText(*image.directory) << "\n";
  }
  io.err << "hotsync: desktop folder: " << TerminalText(desktop) << "\n";
  if (image.directory != nullptr && image.created) {
    io.err << "hotsync: creating a new handheld image in " << TerminalText(*image.directory)
           << "\n";
  }
  // Mistyped settings are reported and do not stop the run.
  for (const std::string& mistyped :
       MistypedSettings(setup->registry.file, setup->registry.entry)) {
    io.err << "hotsync: setting " << TerminalText(mistyped) << "\n";
  }
  return kExitSuccess;
}

}  // namespace hotsync::program
