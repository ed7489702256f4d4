#include "hotsync/store/database_file_rest.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "hotsync/database/database_file_head.h"
#include "hotsync/database/pdb_file.h"

namespace hotsync::store {
namespace {

using vornsync::Status;
using vornsync::platform::ReadableFile;

// Reads the rest of a file whose first bytes *bytes holds, through file, and appends it: the
// file is known to hold at least lastOffset bytes, so it is read into one buffer of about its
// size in one read (and one more that finds the end). False, with *why set, when a read fails
// or the file has more than most bytes (it was checked to have no more when it was opened).
bool ReadRest(ReadableFile* file, uint64_t lastOffset, uint64_t most, database::SharedBytes* bytes,
              std::string* why) {
  size_t have = bytes->size();
  if (Status moved = file->Seek(have); !moved.ok()) {
    *why = "cannot read: " + database::FileCauseText(moved.cause());
    return false;
  }
  // Room for the item that starts at the last offset, as large as a handheld's can be, and one
  // byte more, for the read that finds the end (or shows a file grown past the most), so that
  // the room is made once.
  const uint64_t limit = std::min<uint64_t>(most + 1, std::numeric_limits<size_t>::max());
  size_t room = static_cast<size_t>(std::min<uint64_t>(
      std::max<uint64_t>(lastOffset, have) + database::kHandheldMaxItemBytes + 1, limit));
  for (;;) {
    if (bytes->size() < room) bytes->resize(room);
    size_t got = 0;
    if (Status read = file->Read(reinterpret_cast<char*>(bytes->mutable_data() + have),
                                 bytes->size() - have, &got);
        !read.ok()) {
      *why = "cannot read: " + database::FileCauseText(read.cause());
      return false;
    }
    if (got == 0) break;
    have += got;
    if (have > most) {
      *why = "cannot read: the file changed since it was opened (it has grown past " +
             std::to_string(most) + " bytes)";
      return false;
    }
    if (have == bytes->size()) {
      // Larger than its offsets said: more room, up to one byte beyond the most.
      room = static_cast<size_t>(std::min<uint64_t>(2 * uint64_t{room}, limit));
    }
  }
  bytes->resize(have);
  return true;
}

// Reads the rest of the file into *bytes (room made by SharedBytes::WithRoom): through the
// descriptor taken when the image was opened, after the first bytes read then; or, for a file
// to reopen, the whole file opened again by its name, which must begin with those bytes.
bool ReadFileRest(vornsync::platform::Env* env, const std::string& path,
                  const DatabaseFileRest& rest, database::SharedBytes* bytes, std::string* why) {
  std::unique_ptr<ReadableFile> reopened;
  ReadableFile* file = rest.file.get();
  if (rest.reopen) {
    if (Status opened = env->OpenForReading(path, &reopened); !opened.ok()) {
      *why = "cannot open: " + database::FileCauseText(opened.cause());
      return false;
    }
    file = reopened.get();
    bytes->resize(0);
  } else {
    bytes->resize(rest.fileBytes.size());
    std::memcpy(bytes->mutable_data(), rest.fileBytes.data(), rest.fileBytes.size());
  }
  if (!ReadRest(file, rest.lastOffset, rest.mostBytes, bytes, why)) return false;
  if (rest.reopen &&
      (bytes->size() < rest.fileBytes.size() ||
       std::memcmp(bytes->data(), rest.fileBytes.data(), rest.fileBytes.size()) != 0)) {
    *why = "cannot read: the file changed since it was opened";
    return false;
  }
  return true;
}

}  // namespace

bool ReadDatabaseFileRest(vornsync::platform::Env* env, const std::string& path,
                          DatabaseFileRest* rest, database::SharedBytes* file, std::string* why) {
  if (rest->whole) {
    *file = database::SharedBytes(std::move(rest->fileBytes));
    database::Bytes().swap(rest->fileBytes);
    return true;
  }
  // The rest is read after the first bytes into room of about the file's size.
  *file = database::SharedBytes::WithRoom(static_cast<size_t>(
      std::min<uint64_t>(std::max<uint64_t>(rest->lastOffset, rest->fileBytes.size()) +
                             database::kHandheldMaxItemBytes + 1,
                         rest->mostBytes + 1)));
  const bool read = ReadFileRest(env, path, *rest, file, why);
  rest->file.reset();
  database::Bytes().swap(rest->fileBytes);
  return read;
}

}  // namespace hotsync::store
