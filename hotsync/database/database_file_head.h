// A database file checked from its head, through a file open for reading: its header and its
// list of records or resources are read, and what the head needs of the file's size is asked of
// the file by reading single bytes at the offsets that matter, never by reading the rest. The
// image store checks each file of an image so when it opens the image, and the program's
// commands that copy whole database files check each file so before they copy it: a file of
// gigabytes costs them its head.
#ifndef VORNSYNC_HOTSYNC_DATABASE_DATABASE_FILE_HEAD_H_
#define VORNSYNC_HOTSYNC_DATABASE_DATABASE_FILE_HEAD_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_export.h"
#include "hotsync/database/database.h"
#include "hotsync/database/pdb_file.h"
#include "platform/env.h"
#include "util/status.h"

namespace hotsync::database {

// The first bytes read of a database file, and what they tell of it.
struct DatabaseFileHead {
  // The file's first bytes: the whole file when whole, else at least its whole head.
  Bytes bytes;
  bool whole = false;
  // The file has at least this many bytes: its size when whole (or when a fault had to say it),
  // else the larger of the bytes read and the largest offset the head gives.
  uint64_t leastSize = 0;
  // When check is ok: the file has at most this many bytes (DatabaseFileMostBytes of its head).
  uint64_t mostSize = 0;
  // What SummarizeDatabaseFile of the whole file gives, and the summary when it is ok.
  vornsync::Status check;
  DatabaseFileSummary summary;
};

// Reads the head of the database file open in file, from its start: at most firstRead bytes at
// first (a file no larger is read whole; REQUIRES: firstRead >= kPdbHeaderSize), then the rest of
// its head. scratch is room that callers reading many files keep for it. Fails only when a read
// fails (IoError "cannot read: REASON") or the file is larger than 32-bit offsets reach
// (TooLarge "larger than 4294967295 bytes"); every other verdict on the file is head->check.
HOTSYNC_API vornsync::Status ReadDatabaseFileHead(vornsync::platform::ReadableFile* file,
                                                  size_t firstRead, Bytes* scratch,
                                                  DatabaseFileHead* head);

// The reason that a failed file call gave as its cause (platform::FileCause), in the system's
// words: "Permission denied", "Input/output error".
HOTSYNC_API std::string FileCauseText(int cause);

}  // namespace hotsync::database

#endif  // VORNSYNC_HOTSYNC_DATABASE_DATABASE_FILE_HEAD_H_
