// The steps a synchronization takes before it reaches the handheld, the same over an image and
// with a handheld over the network: the desktop folder's check, the folders, the conduit, the
// type in force and the lines that say what the synchronization is about to do.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_SYNC_START_H_
#define VORNSYNC_HOTSYNC_PROGRAM_SYNC_START_H_

#include <cstdint>
#include <memory>
#include <string>

#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/program.h"
#include "hotsync/services/home.h"
#include "platform/env.h"

namespace hotsync::program {

// The desktop folder with a trailing separator into *desktopFolder. kExitSuccess, else
// kExitUsage (written as UsageError does) when the host record cannot hold that path.
int CheckDesktopFolder(const std::string& desktop, std::string* desktopFolder, ProgramIo io);

// What StartSynchronization says about the handheld image; empty for a handheld over the
// network.
struct ImageToSync {
  const std::string* directory = nullptr;  // null: no image
  bool created = false;                    // the image is made new
};

// The locks that a synchronization holds for its whole run, besides the image's: one
// synchronization of a home, and of a desktop folder, at a time.
struct SyncLocks {
  std::unique_ptr<vornsync::platform::FileLock> home;     // HOME/.hotsync-home.lock
  std::unique_ptr<vornsync::platform::FileLock> desktop;  // DESKTOP/.hotsync-desktop.lock
};

// Makes the home's directory and, without --desktop, the desktop folder; locks the home and
// the desktop folder (when it is there) into *locks; sets up the conduit into *setup
// (SetUpConduit); sets *syncType to the type in force unless typeGiven. Then writes to io.err
// the type and where it comes from, the image (unless none), the desktop folder, that the
// image is created, and the conduit's mistyped settings. kExitSuccess, else the exit status
// with what failed written to io.err: kExitCannotLoad for a home or desktop folder that another
// synchronization holds ("the desktop folder DIR is in use by another synchronization (process
// N); nothing was synchronized") or whose lock cannot be taken.
int StartSynchronization(const services::HomePaths& paths, const std::string& desktop,
                         const CommandLine& line, const ImageToSync& image, bool typeGiven,
                         int32_t* syncType, ProgramIo io, ConduitSetup* setup, SyncLocks* locks);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_SYNC_START_H_
