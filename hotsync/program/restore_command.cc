// hotsync restore: the handheld image's databases replaced by those of a backup folder, all
// at once: the new image is made whole in a folder beside the image and the two folders are
// swapped by renames.
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/image_files.h"
#include "hotsync/services/home.h"
#include "hotsync/store/image_file_name.h"
#include "hotsync/store/image_store.h"

namespace hotsync::program {
namespace {

using vornsync::Status;
using vornsync::platform::Env;
using vornsync::platform::FolderEntry;
using vornsync::platform::RenameMode;
using vornsync::platform::WriteMode;

constexpr char kCommand[] = "restore";

// The folder names and exit statuses told here are spelled out again in the code: the -new and
// -old names in FoldersFor, the statuses at each Fail call of RunRestore. A change in one place
// has to be made in the other.
constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] restore [--handheld DIR] [--create] DIR\n"
    "\n"
    "Replaces the databases of the handheld image with the database files (.pdb, .prc) of\n"
    "the folder DIR, a backup that 'hotsync backup DIR' made (or any folder of database\n"
    "files), byte for byte and under the same file names. Databases of the image that DIR\n"
    "does not hold are gone afterwards; files of the image folder that are not database\n"
    "files stay. Before anything changes, every database file of DIR is read and checked:\n"
    "a malformed file, two files of one database name or a folder without database files\n"
    "refuse the whole restore.\n"
    "\n"
    "The image is locked as a synchronization locks it: while one runs, restore is refused.\n"
    "The new image is written whole into the folder .hotsync-restore-NAME-new beside the\n"
    "image (NAME is the image folder's name), each file flushed to the disk; the image\n"
    "folder is then renamed to .hotsync-restore-NAME-old, the new folder to the image's\n"
    "name, and the old folder removed. A restore that is killed leaves the image as it was\n"
    "or as restored; the next restore finishes or clears what the killed one left (killed\n"
    "between the two renames, the image folder is missing until then: its old state is in\n"
    "the -old folder, its new one in the -new folder).\n"
    "\n"
    "Options:\n"
    "  --handheld DIR  the handheld image (default: HOME/handheld, created when missing)\n"
    "  --create        make a new handheld image when the folder of --handheld does not\n"
    "                  exist (without it, a missing folder is refused)\n"
    "\n"
    "Exit status: 0 on success; 1 when DIR cannot be read or holds a file that is not a\n"
    "well-formed database (nothing is changed then); 2 for a usage error; 3 when the image\n"
    "cannot be read or is in use by a synchronization; 4 when the new image could not be\n"
    "written or put in place (the image is then as it was).\n";

std::string_view AsText(const database::Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The folders a restore of the image folder works with, beside it.
struct RestoreFolders {
  std::string image;   // the image folder, links resolved
  std::string parent;  // the folder it is in
  std::string fresh;   // the new image, until it is renamed to image
  std::string old;     // the image before, from its rename until it is removed
};

RestoreFolders FoldersFor(Env* env, const std::string& image) {
  RestoreFolders folders;
  std::error_code code;
  // A link to the image's folder: the folder it leads to is replaced.
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(services::AbsolutePath(image), code);
  folders.image = code ? services::AbsolutePath(image) : resolved.string();
  std::string name;
  SplitPath(folders.image, &folders.parent, &name);
  folders.fresh = env->JoinPath(folders.parent, ".hotsync-restore-" + name + "-new");
  folders.old = env->JoinPath(folders.parent, ".hotsync-restore-" + name + "-old");
  return folders;
}

// What a killed restore of the same image left, as the restore's steps leave it. The -new and
// -old folders are a restore's only when they are folders themselves: a link (or anything else)
// under their names was put there by someone else, and nothing is removed or renamed through
// it.
Status Leftover(Env* env, const RestoreFolders& folders, bool* image, bool* fresh, bool* old) {
  *image = env->EntryExists(folders.image);
  *fresh = env->EntryExists(folders.fresh);
  *old = env->EntryExists(folders.old);
  for (const std::string* folder : {&folders.fresh, &folders.old}) {
    if (env->EntryExists(*folder) &&
        env->QueryEntry(*folder) != vornsync::platform::PathStatus::kDirectory) {
      return Status::Exists(*folder +
                            " is not a folder that a restore made (a link or a file has its "
                            "name); look at it and remove it");
    }
  }
  const bool known =
      (!*fresh && !*old) || (*image && *fresh != *old) || (!*image && *fresh && *old);
  if (known) return Status::Ok();
  return Status::Exists("a restore that was stopped left " +
                        std::string(*old ? folders.old : folders.fresh) +
                        (*old && *fresh ? " and " + folders.fresh : "") +
                        ", and the image folder is not as a restore leaves it; look at them and "
                        "remove what is not needed");
}

// Killed between the two renames, a restore left the image's name free, the image before it
// in the -old folder and the new one, whole, in the -new folder: the new one takes the name
// (no lock can be taken before, since the lock file is in the image folder).
Status FinishSwap(Env* env, const RestoreFolders& folders, ProgramIo io) {
  io.err << "hotsync: finishing a restore that was stopped: "
         << description::TerminalText(folders.fresh) << " becomes "
         << description::TerminalText(folders.image) << "\n";
  if (Status renamed = env->Rename(folders.fresh, folders.image, RenameMode::kNeverReplace);
      !renamed.ok()) {
    return Status::IoError("cannot rename " + folders.fresh + " to " + folders.image + ": " +
                           SystemReason(renamed));
  }
  if (Status flushed = env->SyncFolder(folders.parent); !flushed.ok()) {
    return Status::IoError("cannot flush " + folders.parent + ": " + SystemReason(flushed));
  }
  return Status::Ok();
}

// Under the image's lock (no other restore of it is writing): clears the unfinished new image
// of a restore killed before its renames, or the old image of one killed after them.
Status ClearLeftover(Env* env, const RestoreFolders& folders, ProgramIo io) {
  if (env->EntryExists(folders.fresh)) {
    io.err << "hotsync: removing the unfinished new image of a restore that was stopped: "
           << description::TerminalText(folders.fresh) << "\n";
    if (Status removed = RemoveFolderOfFiles(env, folders.fresh); !removed.ok()) return removed;
  }
  if (env->EntryExists(folders.old)) {
    io.err << "hotsync: removing the image before a restore that was stopped: "
           << description::TerminalText(folders.old) << "\n";
    if (Status removed = RemoveFolderOfFiles(env, folders.old); !removed.ok()) return removed;
  }
  return Status::Ok();
}

// What a restore has found and made so far, passed from step to step.
struct Restore {
  Env* env = nullptr;
  ProgramIo* io = nullptr;
  std::string backup;  // the backup folder
  RestoreFolders folders;
  std::vector<std::string> kept;  // the image folder's files that are not databases
  size_t restored = 0;            // the databases written into the new image
};

// Settles what a stopped restore left and whether there is an image to restore into.
// kExitSuccess to go on, else the exit status (said).
int SettleImage(const Restore& restore, const std::string& image, bool homeImage, bool create) {
  Env* env = restore.env;
  ProgramIo& io = *restore.io;
  const RestoreFolders& folders = restore.folders;
  bool imageThere = false, freshThere = false, oldThere = false;
  if (Status left = Leftover(env, folders, &imageThere, &freshThere, &oldThere); !left.ok()) {
    return Fail(io, kExitFailed,
                description::TerminalText(left.message()) + "; nothing was restored");
  }
  if (!imageThere && freshThere && oldThere) {
    if (Status finished = FinishSwap(env, folders, io); !finished.ok()) {
      return Fail(io, kExitImageNotWritten,
                  description::TerminalText(finished.message()) + "; nothing was restored");
    }
  } else if (!homeImage && !imageThere && !create) {
    // As for sync: a mistyped --handheld must not become a new image.
    return Fail(io, kExitUsage,
                "no handheld image at " + description::TerminalText(image) +
                    " (give --create to make a new one)");
  }
  return kExitSuccess;
}

// Finds the files of the image folder other than databases, which stay; a folder in it cannot
// be kept. kExitSuccess to go on, else the exit status (said).
int FindKeptFiles(Restore* restore) {
  ProgramIo& io = *restore->io;
  const RestoreFolders& folders = restore->folders;
  std::vector<FolderEntry> imageEntries;
  if (Status listed = restore->env->ListFolder(folders.image, &imageEntries); !listed.ok()) {
    return Fail(io, kExitCannotLoad,
                "cannot read " + description::TerminalText(folders.image) + ": " +
                    description::TerminalText(SystemReason(listed)));
  }
  for (const FolderEntry& entry : imageEntries) {
    if (store::IsDatabaseFileName(entry.name) ||
        vornsync::platform::IsTemporaryFileName(entry.name)) {
      continue;
    }
    if (!entry.regularFile) {
      return Fail(io, kExitFailed,
                  "cannot restore into " + description::TerminalText(folders.image) +
                      ": it holds " + description::TerminalText(entry.name) +
                      ", which is not a file and would not be kept; move it out first");
    }
    restore->kept.push_back(entry.name);
  }
  return kExitSuccess;
}

// What writing the new image came to: a failure to read or write (writeFailed: of a write),
// or the faults of the backup's files, which refuse the restore.
struct Staging {
  Status status;
  bool writeFailed = false;
  std::vector<std::string> faults;
};

// Checks every database file of the backup and writes each into the new image, as long as
// none was refused.
void WriteBackupDatabases(Restore* restore, Staging* staging) {
  Env* env = restore->env;
  const std::string& fresh = restore->folders.fresh;
  std::map<std::string, std::string> names;  // database name, file
  staging->status = ReadDatabaseFiles(env, restore->backup, [&](DatabaseFileRead& file) {
    if (!file.check.ok()) {
      staging->faults.push_back(file.fileName +
                                ": not a well-formed database file: " + file.check.message());
      return Status::Ok();
    }
    const auto [first, added] = names.emplace(file.summary.header.name, file.fileName);
    if (!added) {
      staging->faults.push_back(file.fileName + ": the database \"" + file.summary.header.name +
                                "\" is in " + first->second + " already");
      return Status::Ok();
    }
    if (!staging->faults.empty()) return Status::Ok();  // only checked from here on
    Status written = env->WriteFileAtomically(fresh, file.fileName, AsText(file.bytes),
                                              WriteMode::kNeverReplace);
    if (!written.ok()) {
      staging->writeFailed = true;
      return Status::IoError("cannot write " + env->JoinPath(fresh, file.fileName) + ": " +
                             SystemReason(written));
    }
    ++restore->restored;
    return Status::Ok();
  });
  if (staging->status.ok() && staging->faults.empty() && names.empty()) {
    staging->faults.push_back("it holds no database file");
  }
}

// Copies the kept files into the new image and flushes it, once the databases are written.
void WriteKeptFiles(const Restore& restore, Staging* staging) {
  Env* env = restore.env;
  const RestoreFolders& folders = restore.folders;
  for (size_t i = 0; staging->status.ok() && staging->faults.empty() && i < restore.kept.size();
       ++i) {
    database::Bytes bytes;
    const std::string& name = restore.kept[i];
    const std::string path = env->JoinPath(folders.image, name);
    Status copied = env->ReadWholeFile(path, kMaxDatabaseFileBytes, &bytes);
    if (!copied.ok()) {
      staging->status = Status::IoError("cannot read " + path + ": " + SystemReason(copied));
    } else if (copied = env->WriteFileAtomically(folders.fresh, name, AsText(bytes),
                                                 WriteMode::kNeverReplace);
               !copied.ok()) {
      staging->writeFailed = true;
      staging->status = Status::IoError("cannot write " + env->JoinPath(folders.fresh, name) +
                                        ": " + SystemReason(copied));
    }
  }
  if (staging->status.ok() && staging->faults.empty()) {
    if (Status flushed = env->SyncFolder(folders.fresh); !flushed.ok()) {
      staging->writeFailed = true;
      staging->status =
          Status::IoError("cannot flush " + folders.fresh + ": " + SystemReason(flushed));
    }
  }
}

// Makes the new image whole before the image changes, in a folder that this restore makes
// (never one that is there, nor one that a link leads to); a refused or failed one is removed.
// kExitSuccess to go on, else the exit status (said).
int StageNewImage(Restore* restore) {
  Env* env = restore->env;
  ProgramIo& io = *restore->io;
  const RestoreFolders& folders = restore->folders;
  if (Status made = env->CreateNewFolder(folders.fresh); !made.ok()) {
    return Fail(io, kExitImageNotWritten,
                "cannot create " + description::TerminalText(folders.fresh) + ": " +
                    description::TerminalText(SystemReason(made)) + "; nothing was restored");
  }
  Staging staging;
  WriteBackupDatabases(restore, &staging);
  WriteKeptFiles(*restore, &staging);
  if (staging.status.ok() && staging.faults.empty()) return kExitSuccess;
  Status removed = RemoveFolderOfFiles(env, folders.fresh);
  const std::string leftover =
      removed.ok() ? "" : " (" + description::TerminalText(removed.message()) + ")";
  if (!staging.status.ok()) {
    return Fail(
        io, staging.writeFailed ? kExitImageNotWritten : kExitFailed,
        description::TerminalText(staging.status.message()) + "; nothing was restored" + leftover);
  }
  for (const std::string& fault : staging.faults) {
    io.err << "hotsync: refused, in the backup " << description::TerminalText(restore->backup)
           << ": " << description::TerminalText(fault) << "\n";
  }
  return Fail(io, kExitFailed,
              "nothing was restored: the handheld image " +
                  description::TerminalText(folders.image) + " is as it was" + leftover);
}

// Swaps the new image in by two renames (between them the image's name is free; the next
// restore finishes it) and removes the old one. The exit status (said when not a success).
int SwapInNewImage(const Restore& restore) {
  Env* env = restore.env;
  ProgramIo& io = *restore.io;
  const RestoreFolders& folders = restore.folders;
  if (Status renamed = env->Rename(folders.image, folders.old, RenameMode::kNeverReplace);
      !renamed.ok()) {
    RemoveFolderOfFiles(env, folders.fresh);
    return Fail(io, kExitImageNotWritten,
                "cannot rename " + description::TerminalText(folders.image) + " to " +
                    description::TerminalText(folders.old) + ": " +
                    description::TerminalText(SystemReason(renamed)) + "; nothing was restored");
  }
  if (Status renamed = env->Rename(folders.fresh, folders.image, RenameMode::kNeverReplace);
      !renamed.ok()) {
    Status back = env->Rename(folders.old, folders.image, RenameMode::kNeverReplace);
    if (back.ok()) RemoveFolderOfFiles(env, folders.fresh);
    return Fail(
        io, kExitImageNotWritten,
        "cannot rename " + description::TerminalText(folders.fresh) + " to " +
            description::TerminalText(folders.image) + ": " +
            description::TerminalText(SystemReason(renamed)) +
            (back.ok() ? "; nothing was restored"
                       : "; the image before the restore is in " +
                             description::TerminalText(folders.old) + " and the restored one in " +
                             description::TerminalText(folders.fresh)));
  }
  int status = kExitSuccess;
  if (Status flushed = env->SyncFolder(folders.parent); !flushed.ok()) {
    status = Fail(io, kExitImageNotWritten,
                  "the image is restored, but its new name may not survive a crash: cannot flush " +
                      description::TerminalText(folders.parent) + ": " +
                      description::TerminalText(SystemReason(flushed)));
  }
  if (Status removed = RemoveFolderOfFiles(env, folders.old); !removed.ok()) {
    io.err << "hotsync: the image before the restore is left in "
           << description::TerminalText(folders.old) << " ("
           << description::TerminalText(removed.message()) << "); the next restore removes it\n";
  }
  return status;
}

}  // namespace

int RunRestore(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit = ReadCommandLine(args, {{"--handheld", true}, {"--create", false}},
                                                1, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  if (line.positionals.empty()) return UsageError(io, kCommand, "from which backup folder?");
  Restore restore;
  restore.backup = line.positionals[0];
  std::string image;
  bool homeImage = false;
  if (Status found = ImageFolder(global, line, &image, &homeImage); !found.ok()) {
    return Fail(io, kExitCannotLoad, found.message());
  }
  restore.env = vornsync::platform::CurrentEnv();
  restore.io = &io;
  if (!services::IsDirectory(restore.backup)) {
    return Fail(
        io, kExitFailed,
        "cannot read the backup " + description::TerminalText(restore.backup) +
            (services::Exists(restore.backup) ? ": it is not a folder" : ": no such folder"));
  }
  restore.folders = FoldersFor(restore.env, image);
  if (int status = SettleImage(restore, image, homeImage, line.Has("--create"));
      status != kExitSuccess) {
    return status;
  }
  // Locked as a synchronization locks it, until the old image is gone.
  std::unique_ptr<store::ImageStore> store;
  if (Status opened = store::ImageStore::Open(restore.folders.image, &store); !opened.ok()) {
    return Fail(io, kExitCannotLoad,
                description::TerminalText(opened.message()) +
                    (opened.IsBusy() ? "; nothing was restored" : ""));
  }
  if (Status cleared = ClearLeftover(restore.env, restore.folders, io); !cleared.ok()) {
    return Fail(io, kExitImageNotWritten,
                description::TerminalText(cleared.message()) + "; nothing was restored");
  }
  if (int status = FindKeptFiles(&restore); status != kExitSuccess) return status;
  if (int status = StageNewImage(&restore); status != kExitSuccess) return status;
  const int status = SwapInNewImage(restore);
  store.reset();
  io.out << "Restored " << restore.restored << (restore.restored == 1 ? " database" : " databases")
         << " from " << description::TerminalText(restore.backup) << " into "
         << description::TerminalText(restore.folders.image) << ".\n";
  return status;
}

}  // namespace hotsync::program
