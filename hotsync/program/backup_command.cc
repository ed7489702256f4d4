// hotsync backup: every database file of the handheld image copied, byte for byte, into a new
// folder, also while a synchronization runs.
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/image_files.h"
#include "hotsync/services/home.h"

namespace hotsync::program {
namespace {

using vornsync::Status;
using vornsync::platform::Env;
using vornsync::platform::FolderEntry;
using vornsync::platform::RenameMode;
using vornsync::platform::WriteMode;

constexpr char kCommand[] = "backup";

// RunBackup keeps the promises of this text, its exit statuses included, so a change there has to
// be made here too.
constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] backup [--handheld DIR] DIR\n"
    "\n"
    "Copies every database file of the handheld image into the new folder DIR, byte for\n"
    "byte and under the same file names; 'hotsync restore DIR' puts them back. The image\n"
    "is read as list reads it: without its lock and writing nothing, so a backup also runs\n"
    "while a synchronization holds the image, and holds each database whole, as it was\n"
    "before or after that synchronization wrote it.\n"
    "\n"
    "DIR must not exist, or be an empty folder: a backup never mixes with other files. The\n"
    "files are written into a temporary folder beside DIR (.hotsync-backup-NAME-...), each\n"
    "flushed to the disk, and the folder is then renamed to DIR: DIR appears whole or not at\n"
    "all. A malformed file of the image is left out of the backup and named (restore would\n"
    "refuse it); so is a second file of a database name that an earlier file holds. Files\n"
    "of the image folder that are not database files are not copied.\n"
    "\n"
    "Options:\n"
    "  --handheld DIR  the handheld image (default: HOME/handheld)\n"
    "\n"
    "Exit status: 0 on success; 1 when DIR is not new or empty, cannot be written, or a\n"
    "file of the image was left out (the backup of the other databases is made); 2 for a\n"
    "usage error; 3 when the handheld image cannot be read.\n";

// Makes the folder the backup is written into, beside target, under a name that nothing had:
// a folder made by this call and no other's (never one that was there, nor one that a link
// leads to).
Status MakeStagingFolder(Env* env, const std::string& target, std::string* staging) {
  std::string parent, name;
  SplitPath(target, &parent, &name);
  // The folder that the user names the backup in is made as the user's other folders are.
  if (Status made = env->CreateFolders(parent); !made.ok()) return made;
  return env->CreateFolderWithNewName(
      parent, ".hotsync-backup-" + name + "-" + std::to_string(env->ProcessId()), staging);
}

// Whether target may take the backup: a new name, or an empty folder (replaced by the rename
// as a whole); anything else is refused. kExitSuccess to go on, else the exit status (said).
int CheckTarget(Env* env, const std::string& target, ProgramIo io, bool* emptyFolder) {
  const std::string shownTarget = description::TerminalText(target);
  *emptyFolder = false;
  if (!env->EntryExists(target)) return kExitSuccess;
  std::vector<FolderEntry> entries;
  if (!services::IsDirectory(target)) {
    return Fail(io, kExitFailed,
                "cannot back up into " + shownTarget + ": it exists and is not a folder");
  }
  if (Status listed = env->ListFolder(target, &entries); !listed.ok()) {
    return Fail(
        io, kExitFailed,
        "cannot read " + shownTarget + ": " + description::TerminalText(SystemReason(listed)));
  }
  if (!entries.empty()) {
    return Fail(io, kExitFailed,
                "cannot back up into " + shownTarget +
                    ": the folder is not empty (give a new folder, or an empty one)");
  }
  *emptyFolder = true;
  return kExitSuccess;
}

// What copying the image's databases came to.
struct BackupCopy {
  std::vector<std::string> leftOut;  // the files left out, each with the reason
  size_t copied = 0;
  bool writeFailed = false;  // the failure was of a write into the staging folder
};

// Copies every well-formed database file of the image (the first of each database name) into
// staging, each flushed; the first failure to read or write.
Status CopyDatabases(Env* env, const std::string& image, const std::string& staging,
                     BackupCopy* copy) {
  std::map<std::string, std::string> names;  // database name, file
  return ReadDatabaseFiles(
      env, image,
      [&](DatabaseFileRead& file) {
        if (!file.check.ok()) {
          copy->leftOut.push_back(file.fileName + ": " + file.check.message());
          return Status::Ok();
        }
        const std::string& name = file.summary.header.name;
        const auto [first, added] = names.emplace(name, file.fileName);
        if (!added) {
          copy->leftOut.push_back(file.fileName + ": the database \"" + name + "\" is in " +
                                  first->second + " already");
          return Status::Ok();
        }
        // Copied in pieces from the file that was checked.
        DatabaseFileContent content(file.source);
        Status written =
            env->WriteFileAtomically(staging, file.fileName, &content, WriteMode::kNeverReplace);
        if (!content.readFailure().ok()) return content.readFailure();
        if (!written.ok()) {
          copy->writeFailed = true;
          return Status::IoError("cannot write " + env->JoinPath(staging, file.fileName) + ": " +
                                 SystemReason(written));
        }
        ++copy->copied;
        return Status::Ok();
      },
      FileBytes::kInPieces);
}

// Flushes the staging folder and renames it to target; on a failure (done's, or of these
// steps) the staging folder is removed. kExitSuccess, else the exit status (said).
int PutInPlace(Env* env, Status done, bool writeFailed, const std::string& staging,
               const std::string& target, bool targetIsEmptyFolder, ProgramIo io) {
  int readStatus = kExitFailed;
  if (done.ok()) {
    done = env->SyncFolder(staging);
    if (!done.ok()) done = done.WithContext("cannot flush " + staging + ": ");
  } else if (!writeFailed) {
    readStatus = kExitCannotLoad;  // the image, not the backup, could not be read
  }
  if (done.ok()) {
    Status renamed = env->Rename(
        staging, target, targetIsEmptyFolder ? RenameMode::kReplace : RenameMode::kNeverReplace);
    if (!renamed.ok()) {
      done = Status::IoError("cannot rename " + staging + " to " + target + ": " +
                             SystemReason(renamed));
    }
  }
  if (done.ok()) return kExitSuccess;
  Status removed = RemoveFolderOfFiles(env, staging);
  Fail(io, readStatus,
       description::TerminalText(done.message()) + "; no backup was made" +
           (removed.ok() ? "" : " (" + description::TerminalText(removed.message()) + ")"));
  return readStatus;
}

}  // namespace

int RunBackup(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit =
          ReadCommandLine(args, {{"--handheld", true}}, 1, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  if (line.positionals.empty()) return UsageError(io, kCommand, "into which folder?");
  const std::string target = line.positionals[0];
  std::string image;
  bool homeImage = false;
  if (Status found = ImageFolder(global, line, &image, &homeImage); !found.ok()) {
    return Fail(io, kExitCannotLoad, found.message());
  }
  if (!services::IsDirectory(image)) {
    return NoImageAt(io, image);
  }
  Env* env = vornsync::platform::CurrentEnv();
  const std::string shownTarget = description::TerminalText(target);
  bool targetIsEmptyFolder = false;
  if (int status = CheckTarget(env, target, io, &targetIsEmptyFolder); status != kExitSuccess) {
    return status;
  }
  std::string staging;
  if (Status made = MakeStagingFolder(env, target, &staging); !made.ok()) {
    return Fail(io, kExitFailed,
                "cannot create a folder beside " + shownTarget +
                    " for the backup: " + description::TerminalText(SystemReason(made)));
  }
  BackupCopy copy;
  const Status done = CopyDatabases(env, image, staging, &copy);
  if (int status =
          PutInPlace(env, done, copy.writeFailed, staging, target, targetIsEmptyFolder, io);
      status != kExitSuccess) {
    return status;
  }
  std::string parent, name;
  SplitPath(target, &parent, &name);
  if (Status flushed = env->SyncFolder(parent); !flushed.ok()) {
    return Fail(io, kExitFailed,
                "the backup is in " + shownTarget + ", but the name may not survive a crash: " +
                    description::TerminalText(SystemReason(flushed)));
  }
  for (const std::string& file : copy.leftOut) {
    io.err << "hotsync: left out of the backup, a file of the handheld image: "
           << description::TerminalText(file) << "\n";
  }
  io.out << "Backed up " << copy.copied << (copy.copied == 1 ? " database" : " databases") << " of "
         << description::TerminalText(image) << " to " << shownTarget << ".\n";
  if (!copy.leftOut.empty()) {
    return Fail(
        io, kExitFailed,
        std::to_string(copy.leftOut.size()) +
            (copy.leftOut.size() == 1 ? " file of the image was" : " files of the image were") +
            " left out of the backup");
  }
  return kExitSuccess;
}

}  // namespace hotsync::program
