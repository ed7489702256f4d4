// A handheld image: a directory of Palm database files (.pdb, .prc, any case). Databases are
// found by the name in their file header. When the image is opened every file is opened and
// checked from its header and its record list alone (all that Catalog() needs; a small file is
// read whole at once; see database_file_head.h), and the file stays open (the first 64 of them;
// later ones are opened again by name): the rest of it is read through that same open file,
// once, when its database is first found or listed, and only then are its records, resources
// and blocks made. A file larger than a handheld database of its entries can be is malformed
// (DatabaseFileMostBytes) and is never read beyond its head. A database's changes reach its file
// when it is committed, atomically (new file, flushed, renamed over the old); a database made by
// Create gets its file at its first commit. The image is locked for the store's lifetime, so two
// synchronizations never overlap. A file that cannot be opened or whose head cannot be read refuses
// the whole image; one whose rest cannot be read later is named in writeFailures(), and its
// database is then not found (and none of its name is made). A malformed file is reported in
// problems() with its name and the fault, is never touched, and no second database of the name its
// header gives is made.
#ifndef VORNSYNC_HOTSYNC_STORE_IMAGE_STORE_H_
#define VORNSYNC_HOTSYNC_STORE_IMAGE_STORE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_export.h"
#include "hotsync/store/store.h"
#include "platform/env.h"
#include "util/status.h"

namespace hotsync::store {

class HOTSYNC_API ImageStore : public Store {
 public:
  // Opens (creating the directory when it does not exist) and locks the image into *store;
  // Busy when another synchronization holds the lock, another failure when it cannot be opened
  // (*store untouched then). The image's files are reached through env (the operating system's
  // when null), which must outlive the store.
  static vornsync::Status Open(const std::string& directory, std::unique_ptr<ImageStore>* store,
                               vornsync::platform::Env* env = nullptr);
  // Opens the image in directory to read it alone, while a synchronization may hold it: takes
  // no lock, creates and writes nothing, and leaves the temporary files (those of a running
  // synchronization) and the lock file alone. Each database file is read once, whole, through
  // the file opened with the image (its header then, the rest when it is first needed): since
  // a synchronization replaces a file by renaming a whole new one over it, and the open file
  // stays the one that was opened, each database is as the file was either before or after
  // that synchronization's commit of it. A file replaced between the listing of the directory
  // and its opening is read as whichever whole version the open finds; a file removed in
  // between is simply absent. Add, Create and Commit on
  // such a store fail with kSmErrReadOnly, and it is never handed to a conduit. Fails when the
  // directory does not exist or cannot be listed (*store untouched then).
  static vornsync::Status OpenForReading(const std::string& directory,
                                         std::unique_ptr<ImageStore>* store,
                                         vornsync::platform::Env* env = nullptr);
  ~ImageStore() override;

  // One line per malformed file, skipped and left as it is: "<file>: <fault>".
  virtual const std::vector<std::string>& problems() const = 0;
  // One line per file whose databases were mended as they were read (records given new ids
  // because theirs was 0 or repeated): "<file>: <what was done>".
  virtual const std::vector<std::string>& notices() const = 0;
  // Every failure to write a database's file, in the order they happened. The Sync Manager
  // call that committed the database returned kSmErrStorage for each. A database file whose
  // rest could not be read when it was first needed is named here too ("cannot read: ...").
  struct WriteFailure {
    std::string path;
    std::string reason;  // "<what failed>: <the system's reason>"
    std::string Describe() const { return path + ": " + reason; }
  };
  virtual const std::vector<WriteFailure>& writeFailures() const = 0;
  // The file that holds the database of that name, or "" when none.
  virtual std::string FileOf(const std::string& name) const = 0;
  // Why no database of that name can be read although a file claims it: "<file>: <fault>" of a
  // malformed file whose header gives the name (the first of them), or of the database's file
  // whose rest could not be read when it was first needed; "" otherwise.
  virtual std::string ProblemOf(const std::string& name) const = 0;
  // Removes the database of that name and then its file, durably (the folder is flushed);
  // kSmErrNotFound when there is none, kSmErrReadOnly for a store opened for reading,
  // kSmErrStorage when the file cannot be removed (noted in writeFailures(); the database
  // stays). The removed database's model stays valid, unlisted, until the store is destroyed.
  // REQUIRES: the database is not open.
  virtual int32_t Remove(const std::string& name) = 0;

  // Files of the image's folder that hold no database (names that IsDatabaseFileName refuses),
  // such as those in which a played handheld keeps what is not in its databases. The store
  // never lists them. Invalid for a name that is a database file's, a path, or begins with '.'.
  //
  // Reads the file name whole into *bytes; NotFound when there is none, TooLarge above maxSize.
  virtual vornsync::Status ReadOwnFile(const std::string& name, uint64_t maxSize,
                                       std::vector<uint8_t>* bytes) = 0;
  // Writes the file name whole and durably (a new file, flushed and renamed over the old);
  // Invalid on a store opened for reading.
  virtual vornsync::Status WriteOwnFile(const std::string& name, std::string_view bytes) = 0;
  // The path of the file name of the image's folder.
  virtual std::string PathOf(const std::string& name) const = 0;

 protected:
  ImageStore() = default;
};

}  // namespace hotsync::store

#endif  // VORNSYNC_HOTSYNC_STORE_IMAGE_STORE_H_
