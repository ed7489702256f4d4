// What the commands that move whole database files in and out of a handheld image share
// (install, backup, restore, fetch): reading a folder's database files as they are, without
// the image's lock; the folder of the image a command works on; and the system's reason of a
// failure, as a message says it.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_IMAGE_FILES_H_
#define VORNSYNC_HOTSYNC_PROGRAM_IMAGE_FILES_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "hotsync/database/database.h"
#include "hotsync/database/database_file_head.h"
#include "hotsync/database/pdb_file.h"
#include "hotsync/program/commands.h"
#include "platform/env.h"
#include "util/status.h"

namespace hotsync::program {

// Offsets in a database file are 32 bits wide, so no well-formed file is larger.
inline constexpr uint64_t kMaxDatabaseFileBytes = 0xFFFFFFFFu;

// The bytes of a checked database file, read in pieces through the file that was checked.
class DatabaseFileSource {
 public:
  DatabaseFileSource(vornsync::platform::ReadableFile* file, std::string path,
                     const database::DatabaseFileHead* head)
      : file_(file), path_(std::move(path)), head_(head) {}

  // Hands every byte of the file, from its first, to put in pieces of at most 64 KiB, and
  // their number to *copied. The first failure that put returns ends the copy and is returned
  // as put gave it. Fails with IoError ("cannot read PATH: REASON") when a read fails, and with
  // Corrupt ("PATH changed while it was read") when the file is no longer the one checked: its
  // head differs, or its size is no longer one that the head allows.
  vornsync::Status CopyTo(const std::function<vornsync::Status(std::string_view)>& put,
                          uint64_t* copied);

 private:
  vornsync::platform::ReadableFile* file_;
  std::string path_;
  const database::DatabaseFileHead* head_;
};

// The same bytes as WriteFileAtomically takes them; the failure of a read, if one failed, in
// readFailure() (the write then fails with it).
class DatabaseFileContent : public vornsync::platform::FileContent {
 public:
  explicit DatabaseFileContent(DatabaseFileSource* source) : source_(source) {}
  vornsync::Status WriteTo(vornsync::platform::WritableFile* file) override;
  const vornsync::Status& readFailure() const { return readFailure_; }
  uint64_t copied() const { return copied_; }

 private:
  DatabaseFileSource* source_;
  vornsync::Status readFailure_;
  uint64_t copied_ = 0;
};

// One database file of a folder, checked from its head (database_file_head.h).
struct DatabaseFileRead {
  std::string fileName;    // its name in the folder
  vornsync::Status check;  // SummarizeDatabaseFile's result: Corrupt for a malformed file
  database::DatabaseFileSummary summary;  // when check is ok
  // The database name that the header begins with (also of a malformed file), or "".
  std::string headerName;
  // When check is ok: with FileBytes::kWhole every byte of the file; with kInPieces, empty, and
  // source gives them (valid during the visit).
  database::Bytes bytes;
  DatabaseFileSource* source = nullptr;
};

// How ReadDatabaseFiles gives each well-formed file's bytes: read whole before the visit, or
// left in the file for the visit to read in pieces (or not at all).
enum class FileBytes { kWhole, kInPieces };

// Checks every database file of folder (a name IsDatabaseFileName accepts, other than the
// temporary files of a write in progress) in name order, each from its head, and hands it to
// visit; stops at the first failure visit returns. A file larger than a handheld database of its
// entries can be is malformed, and is never read beyond its head. Takes no lock and writes
// nothing: a file that a synchronization replaces meanwhile (by renaming a whole new file over
// it) is read as it was before or after, one removed since the listing is left out. An entry
// that is not a regular file is handed over with check Corrupt ("not a regular file"). Fails
// ("cannot read FOLDER: REASON") when the folder cannot be listed, or a file cannot be read
// ("cannot read PATH: REASON"; "... is larger than ..." for a file beyond 32-bit offsets).
vornsync::Status ReadDatabaseFiles(vornsync::platform::Env* env, const std::string& folder,
                                   const std::function<vornsync::Status(DatabaseFileRead&)>& visit,
                                   FileBytes bytes = FileBytes::kWhole);

// The database name a file's header begins with, or "" when its first 32 bytes hold no
// terminated name.
std::string HeaderName(const database::Bytes& bytes);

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
// Never through a link: Env::RemoveFolderWithFiles.
vornsync::Status RemoveFolderOfFiles(vornsync::platform::Env* env, const std::string& folder);

// The folder that path lies in ("." for a bare name) and its last component.
void SplitPath(const std::string& path, std::string* folder, std::string* name);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_IMAGE_FILES_H_
