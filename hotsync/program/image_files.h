// What the commands that move whole database files in and out of a handheld image share
// (install, backup, restore, fetch): reading a folder's database files as they are, without
// the image's lock; the folder of the image a command works on; and the system's reason of a
// failure, as a message says it.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_IMAGE_FILES_H_
#define VORNSYNC_HOTSYNC_PROGRAM_IMAGE_FILES_H_

#include <functional>
#include <map>
#include <string>

#include "hotsync/database.h"
#include "hotsync/pdb_file.h"
#include "hotsync/program/commands.h"
#include "platform/env.h"
#include "util/status.h"

namespace hotsync::program {

// Offsets in a database file are 32 bits wide, so no well-formed file is larger.
inline constexpr uint64_t kMaxDatabaseFileBytes = 0xFFFFFFFFu;

// One database file of a folder, read once and whole.
struct DatabaseFileRead {
  std::string fileName;         // its name in the folder
  Bytes bytes;                  // every byte of the file
  vornsync::Status check;       // SummarizeDatabaseFile's result: Corrupt for a malformed file
  DatabaseFileSummary summary;  // when check is ok
  // The database name that the header begins with (also of a malformed file), or "".
  std::string headerName;
};

// Reads every database file of folder (a name IsDatabaseFileName accepts, other than the
// temporary files of a write in progress) in name order, each once and whole, and hands it to
// visit; stops at the first failure visit returns. Takes no lock and writes nothing: a file
// that a synchronization replaces meanwhile (by renaming a whole new file over it) is read
// whole as it was before or after, one removed since the listing is left out. An entry that
// is not a regular file is handed over with check Corrupt ("not a regular file"). Fails
// ("cannot read FOLDER: REASON") when the folder cannot be listed, or a file cannot be read
// ("cannot read PATH: REASON"; "... is larger than ..." for a file beyond 32-bit offsets).
vornsync::Status ReadDatabaseFiles(vornsync::platform::Env* env, const std::string& folder,
                                   const std::function<vornsync::Status(DatabaseFileRead&)>& visit);

// The database name a file's header begins with, or "" when its first 32 bytes hold no
// terminated name.
std::string HeaderName(const Bytes& bytes);

// The system's reason of a failure, to end a message: the failure's message without the step
// that the caller names itself ("cannot open: ", "cannot read: ", "cannot list it: "), with a
// first capital lowered when the next letter is small ("Permission denied" becomes
// "permission denied"; "EIO" stays).
std::string SystemReason(const vornsync::Status& failure);

// The folder of the handheld image a command works on: --handheld, else the home's
// handheld/. *isHomeImage tells which. The failure of PrepareHome when there is no home.
vornsync::Status ImageFolder(const GlobalOptions& global, const CommandLine& line,
                             std::string* folder, bool* isHomeImage);

// Removes folder and the files in it (a folder that a command made and filled itself); fails,
// leaving the rest, at the first entry that cannot be removed ("cannot remove PATH: REASON").
vornsync::Status RemoveFolderOfFiles(vornsync::platform::Env* env, const std::string& folder);

// The folder that path lies in ("." for a bare name) and its last component.
void SplitPath(const std::string& path, std::string* folder, std::string* name);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_IMAGE_FILES_H_
