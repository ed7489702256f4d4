// The lazy reading of an image's database files: when the image is opened only a file's head is
// read (all that the catalog needs; a small file is read whole at once), and its rest once, when
// its database is first found or listed, through the same open file, whatever has been renamed
// over its name since. Once many files are held open, a file's descriptor is closed after its
// head: the file is opened again by its name for the rest, and read only when it begins with
// the same head.
#ifndef VORNSYNC_HOTSYNC_STORE_DATABASE_FILE_REST_H_
#define VORNSYNC_HOTSYNC_STORE_DATABASE_FILE_REST_H_

#include <cstdint>
#include <memory>
#include <string>

#include "hotsync/database/database.h"
#include "platform/env.h"

namespace hotsync::store {

// What is known of a database file whose rest is not read yet.
struct DatabaseFileRest {
  database::Bytes fileBytes;  // the file's first bytes (the whole file when whole)
  bool whole = false;
  // The descriptor taken when the image was opened, through which the rest is read; null when
  // the file is to be opened again by its name (reopen).
  std::unique_ptr<vornsync::platform::ReadableFile> file;
  bool reopen = false;
  uint64_t lastOffset = 0;  // the file holds at least this many bytes
  uint64_t mostBytes = 0;   // and at most this many (DatabaseFileMostBytes)
};

// The whole file of rest into *file, made once in room of about the file's size; rest is spent
// (its bytes and descriptor released) either way. False, with *why set ("cannot read: ..."),
// when the file cannot be opened or read, or it is no longer the file whose head was read.
// path is the file's, to open it again. Throws std::bad_alloc when there is no memory.
bool ReadDatabaseFileRest(vornsync::platform::Env* env, const std::string& path,
                          DatabaseFileRest* rest, database::SharedBytes* file, std::string* why);

}  // namespace hotsync::store

#endif  // VORNSYNC_HOTSYNC_STORE_DATABASE_FILE_REST_H_
