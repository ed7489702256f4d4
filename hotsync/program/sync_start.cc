#include "hotsync/program/sync_start.h"

#include <ostream>

#include "host/host_records.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/program/listen_sync.h"
#include "hotsync/program/setup_typos.h"
#include "hotsync/services/conduit_registration.h"
#include "hotsync/services/program_state.h"
#include "util/status.h"

namespace hotsync::program {

int CheckDesktopFolder(const std::string& desktop, std::string* desktopFolder, ProgramIo io) {
  *desktopFolder = services::WithTrailingSeparator(desktop);
  constexpr size_t kFieldSize = sizeof(SyncProperties::desktopFolder);
  if (desktopFolder->size() >= kFieldSize) {
    return UsageError(io, "sync",
                      "the desktop folder's path has more than " + std::to_string(kFieldSize - 1) +
                          " bytes; the host record cannot hold it");
  }
  return kExitSuccess;
}

namespace {

// Takes the lock file name in folder (what: "the home", "the desktop folder") for the
// synchronization's whole run. kExitSuccess, else kExitCannotLoad with the refusal written: a
// lock that another process holds names the folder and that process.
int LockForSynchronization(const std::string& what, const std::string& folder, const char* name,
                           ProgramIo io, std::unique_ptr<vornsync::platform::FileLock>* lock) {
  vornsync::platform::Env* env = vornsync::platform::CurrentEnv();
  const std::string path = env->JoinPath(folder, name);
  const vornsync::Status locked = env->LockExclusively(path, lock);
  if (locked.ok()) return kExitSuccess;
  if (locked.IsBusy()) {
    const unsigned long holder = env->LockHolder(path);
    return Fail(io, kExitCannotLoad,
                what + " " + description::TerminalText(folder) +
                    " is in use by another synchronization" +
                    (holder != 0 ? " (process " + std::to_string(holder) + ")" : "") +
                    "; nothing was synchronized");
  }
  return Fail(io, kExitCannotLoad,
              "cannot lock " + what + " " + description::TerminalText(folder) + ": " +
                  description::TerminalText(locked.message()));
}

}  // namespace

int StartSynchronization(const services::HomePaths& paths, const std::string& desktop,
                         const CommandLine& line, const ImageToSync& image, bool typeGiven,
                         int32_t* syncType, ProgramIo io, ConduitSetup* setup, SyncLocks* locks) {
  vornsync::Status made = services::MakeDirectories(paths.home);
  if (made.ok() && !line.Has("--desktop")) made = services::MakeDirectories(desktop);
  if (!made.ok()) return Fail(io, kExitCannotLoad, made.message());
  // Before anything of the home is read: the state and the registry are this run's until it
  // ends. A desktop folder that is not there holds nothing to lock (the conduit makes none).
  if (int status = LockForSynchronization("the home", paths.home, services::kHomeLockFileName, io,
                                          &locks->home);
      status != kExitSuccess) {
    return status;
  }
  if (services::IsDirectory(desktop)) {
    if (int status = LockForSynchronization("the desktop folder", desktop,
                                            services::kDesktopLockFileName, io, &locks->desktop);
        status != kExitSuccess) {
      return status;
    }
  }

  if (int status = SetUpConduit(paths, line, io, setup); status != kExitSuccess) return status;
  const services::ProgramState& state = setup->state;
  if (!typeGiven) *syncType = state.TypeInForce();
  io.err << "hotsync: synchronization type: " << services::SyncTypeName(*syncType) << " ("
         << TypeSource(typeGiven, state) << ")\n";
  if (image.directory != nullptr) {
    io.err << "hotsync: handheld image: " << description::TerminalText(*image.directory) << "\n";
  }
  io.err << "hotsync: desktop folder: " << description::TerminalText(desktop) << "\n";
  if (image.directory != nullptr && image.created) {
    io.err << "hotsync: creating a new handheld image in "
           << description::TerminalText(*image.directory) << "\n";
  }
  for (const std::string& mistyped :
       services::MistypedSettings(setup->registry.file, setup->registry.entry)) {
    io.err << "hotsync: setting " << description::TerminalText(mistyped) << "\n";
  }
  for (const std::vector<std::string>& lines :
       {UnknownSettingNames(setup->registry), HiddenEntryKeys(setup->registry),
        ListFileCaseMistakes(setup->registry, desktop)}) {
    for (const std::string& text : lines) io.err << "hotsync: " << text << "\n";
  }
  return kExitSuccess;
}

}  // namespace hotsync::program
