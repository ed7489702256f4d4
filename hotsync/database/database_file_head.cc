#include "hotsync/database/database_file_head.h"

#include <algorithm>

namespace hotsync::database {
namespace {

using vornsync::Status;
using vornsync::platform::ReadableFile;

// Offsets in a database file are 32 bits wide, so no valid file is larger.
constexpr uint64_t kMaxDatabaseFileSize = 0xFFFFFFFFu;

// Whether the file has a byte at offset, in *there; false when the file cannot be read.
bool HasByteAt(ReadableFile* file, uint64_t offset, bool* there, int* cause) {
  char byte = 0;
  size_t got = 0;
  Status read = file->Seek(offset);
  if (read.ok()) read = file->Read(&byte, 1, &got);
  if (!read.ok()) {
    *cause = read.cause();
    return false;
  }
  *there = got == 1;
  return true;
}

}  // namespace

Status ReadDatabaseFileHead(ReadableFile* file, size_t firstRead, Bytes* scratch,
                            DatabaseFileHead* head) {
  *head = DatabaseFileHead();
  int cause = vornsync::platform::kCauseNone;
  auto failed = [&cause] { return Status::IoError("cannot read: " + FileCauseText(cause)); };
  // The first read takes a small file whole, and of a larger one its header and the start of
  // its list; the rest of the list follows.
  Bytes& buffer = *scratch;
  if (buffer.size() < firstRead) buffer.resize(firstRead);
  size_t have = 0;
  size_t wanted = firstRead;
  for (;;) {
    size_t got = 0;
    if (Status read =
            file->Read(reinterpret_cast<char*>(buffer.data() + have), wanted - have, &got);
        !read.ok()) {
      cause = read.cause();
      return failed();
    }
    if (got == 0) {
      head->whole = true;
      break;
    }
    have += got;
    if (have < wanted) continue;
    const size_t headSize = DatabaseFileHeadSize(buffer.data(), have);
    if (headSize <= have) break;
    wanted = headSize;
    if (buffer.size() < wanted) buffer.resize(wanted);
  }
  // What was read, in storage of its size.
  head->bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(have));
  const uint8_t* bytes = head->bytes.data();
  if (head->whole) {
    head->leastSize = have;
    head->mostSize = have;
    head->check = SummarizeDatabaseFile(head->bytes, &head->summary);
    return Status::Ok();
  }

  // The file goes on past its whole head. What its size must be is asked of single bytes: one
  // past 32-bit offsets, one past what a handheld database of its entries can have, and the
  // last one that its largest offset needs.
  bool there = false;
  if (!HasByteAt(file, kMaxDatabaseFileSize, &there, &cause)) return failed();
  if (there)
    return Status::TooLarge("larger than " + std::to_string(kMaxDatabaseFileSize) + " bytes");
  const uint64_t most = std::min(DatabaseFileMostBytes(bytes, have), kMaxDatabaseFileSize);
  if (!HasByteAt(file, most, &there, &cause)) return failed();
  if (there) {
    // Any size beyond the most gives the same fault.
    head->leastSize = most + 1;
    head->check = SummarizeDatabaseHead(bytes, have, head->leastSize, &head->summary);
    return Status::Ok();
  }
  const uint64_t last = DatabaseFileLastOffset(bytes, have);
  bool reaches = last <= have;
  if (!reaches && !HasByteAt(file, last - 1, &reaches, &cause)) return failed();
  if (reaches) {
    head->leastSize = std::max<uint64_t>(have, last);
  } else {
    // An offset lies past the end: the fault tells the file's size, found by halving the range
    // between the bytes read, which are there, and the last offset, which is not.
    uint64_t low = have;       // the size is at least this
    uint64_t high = last - 1;  // and at most this
    while (low < high) {
      const uint64_t middle = low + (high - low) / 2;
      if (!HasByteAt(file, middle, &there, &cause)) return failed();
      if (there) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    head->leastSize = low;
  }
  head->mostSize = most;
  head->check = SummarizeDatabaseHead(bytes, have, head->leastSize, &head->summary);
  return Status::Ok();
}

std::string FileCauseText(int cause) {
  switch (cause) {
    case vornsync::platform::kCauseFileNotFound:
      return "No such file or directory";
    case vornsync::platform::kCauseBadPath:
      return "Invalid argument";
    case vornsync::platform::kCauseTooManyOpenFiles:
      return "Too many open files";
    case vornsync::platform::kCauseAccessDenied:
      return "Permission denied";
    case vornsync::platform::kCauseInvalidFile:
      return "Bad file descriptor";
    case vornsync::platform::kCauseBadSeek:
      return "Illegal seek";
    case vornsync::platform::kCauseHardIO:
      return "Input/output error";
    case vornsync::platform::kCauseSharingViolation:
      return "the file is in use by another program";
    case vornsync::platform::kCauseLockViolation:
      return "the file is locked";
    case vornsync::platform::kCauseDiskFull:
      return "No space left on device";
    case vornsync::platform::kCauseEndOfFile:
      return "unexpected end of file";
    default:
      return "error " + std::to_string(cause);
  }
}

}  // namespace hotsync::database
