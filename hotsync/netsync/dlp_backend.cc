#include "hotsync/netsync/dlp_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/dlp_system.h"

namespace hotsync::netsync {

using vornsync::Status;

namespace {

// The Sm name fields hold at most 32 bytes; a name without a terminator in them is cut there.
std::string BoundedName(const char* name, size_t room) {
  // The bound is tested before the byte is read, so a name that fills all 32 bytes never causes a
  // read of name[32].
  size_t length = 0;
  while (length < room && name[length] != '\0') ++length;
  return std::string(name, length);
}

// A date that cannot be expressed in Palm seconds becomes 0, so one such date does not make the
// whole database list fail.
uint32_t PalmSeconds(const DlpDate& date) {
  uint32_t seconds = 0;
  return DlpDateToPalmSeconds(date, &seconds) ? seconds : 0;
}

}  // namespace

std::string DlpFunctionName(uint8_t function) {
  switch (function) {
    case kDlpReadUserInfo:
      return "read user information";
    case kDlpWriteUserInfo:
      return "write user information";
    case kDlpReadSysInfo:
      return "read system information";
    case kDlpGetSysDateTime:
      return "read the clock";
    case kDlpSetSysDateTime:
      return "set the clock";
    case kDlpReadStorageInfo:
      return "read storage information";
    case kDlpReadDatabaseList:
      return "read the database list";
    case kDlpOpenDatabase:
      return "open database";
    case kDlpCreateDatabase:
      return "create database";
    case kDlpCloseDatabase:
      return "close database";
    case kDlpDeleteDatabase:
      return "delete database";
    case kDlpReadAppBlock:
      return "read application-info block";
    case kDlpWriteAppBlock:
      return "write application-info block";
    case kDlpReadSortBlock:
      return "read sort block";
    case kDlpWriteSortBlock:
      return "write sort block";
    case kDlpReadNextModifiedRecord:
      return "read next modified record";
    case kDlpReadRecord:
      return "read record";
    case kDlpWriteRecord:
      return "write record";
    case kDlpDeleteRecord:
      return "delete record";
    case kDlpCleanUpDatabase:
      return "clean up database";
    case kDlpResetSyncFlags:
      return "reset sync flags";
    case kDlpAddSyncLogEntry:
      return "add to the synchronization log";
    case kDlpReadOpenDatabaseInfo:
      return "read open database information";
    case kDlpOpenConduit:
      return "open conduit";
    case kDlpEndOfSync:
      return "end of sync";
    case kDlpResetRecordIndex:
      return "reset record index";
    case kDlpReadRecordIdList:
      return "read record id list";
    case kDlpReadNetSyncInfo:
      return "read Network HotSync information";
    case kDlpWriteNetSyncInfo:
      return "write Network HotSync information";
    case kDlpFindDatabase:
      return "find database";
  }
  char text[24];
  std::snprintf(text, sizeof text, "function 0x%02x", static_cast<unsigned>(function));
  return text;
}

// Setting failure_ is what makes connected() false. Nothing sets it back to kNone, so a loss lasts
// as long as the backend, and failureText_ is what later Exchange calls return.
void DlpBackend::Lose(LinkFailure failure, const std::string& why, uint8_t function) {
  failure_ = failure;
  failureText_ = why + " (waiting for the answer to " + DlpFunctionName(function) + ")";
  // A stream that failed once is of no further use; closing it also tells the handheld.
  link_->transport()->Close();
}

Status DlpBackend::Exchange(const DlpRequest& request, DlpAnswer* answer) {
  if (!connected()) return Status::IoError(failureText_);
  Bytes bytes;
  if (Status encoded = EncodeDlpRequest(request, &bytes); !encoded.ok()) return encoded;
  Bytes answerBytes;
  ++requests_;
  Status exchanged = link_->Exchange(bytes, &answerBytes);
  if (!exchanged.ok()) {
    // A wait that passed its deadline is TimedOut; a wrong transaction id is Corrupt.
    Lose(exchanged.IsTimedOut()                       ? LinkFailure::kTimedOut
         : exchanged.code() == Status::Code::kCorrupt ? LinkFailure::kUnreadable
                                                      : LinkFailure::kClosed,
         exchanged.message(), request.function);
    return exchanged.code() == Status::Code::kCorrupt ? Status::Corrupt(failureText_)
                                                      : Status::IoError(failureText_);
  }
  Status decoded = DecodeDlpAnswer(answerBytes.data(), answerBytes.size(), answer);
  if (decoded.ok() && answer->function != request.function) {
    decoded = Status::Corrupt("an answer to " + DlpFunctionName(answer->function));
  }
  if (!decoded.ok()) {
    Lose(LinkFailure::kUnreadable, "the handheld's answer cannot be read: " + decoded.message(),
         request.function);
    return Status::Corrupt(failureText_);
  }
  if (answer->error == kDlpErrSyncCancelled) {
    // The user cancelled on the handheld: nothing more is asked of it.
    failure_ = LinkFailure::kCancelled;
    failureText_ = "the synchronization was cancelled on the handheld (in its answer to " +
                   DlpFunctionName(request.function) + ")";
    link_->transport()->Close();
  }
  return Status::Ok();
}

int32_t DlpBackend::Call(const DlpRequest& request, DlpAnswer* answer) {
  if (!connected()) return kSmResultHandheldGone;
  Status status = Exchange(request, answer);
  // Exchange reports link and decoding failures as IoError or Corrupt, so kInvalid can only come
  // from encoding the request. The connection is still up then, and the caller gets an argument
  // error instead of a lost session.
  if (status.code() == Status::Code::kInvalid) return kSmErrBadArgument;  // not encodable
  if (!status.ok()) return kSmResultHandheldGone;
  return SmResultFromDlpError(answer->error);
}

// Exchange already ends the connection for answers that fail at the message layer. This does the
// same for the typed decoders, which run after Call has returned 0.
int32_t DlpBackend::Unreadable(const Status& decoded, uint8_t function) {
  Lose(LinkFailure::kUnreadable, "the handheld's answer cannot be read: " + decoded.message(),
       function);
  return kSmResultHandheldGone;
}

int32_t DlpBackend::CallWithoutAnswer(const DlpRequest& request, const char* what) {
  DlpAnswer answer;
  if (int32_t result = Call(request, &answer); result != 0) return result;
  Status decoded = DecodeEmptyAnswer(answer, request.function, what);
  return decoded.ok() ? 0 : Unreadable(decoded, request.function);
}

// Encodes a typed request; Invalid (what a request cannot carry) becomes kSmErrBadArgument.
#define DLP_ENCODE(typed, request) \
  DlpRequest request;              \
  if (!EncodeRequest(typed, &request).ok()) return kSmErrBadArgument

// *handle is written only on success; on a failure the caller's value stays as it was.
int32_t DlpBackend::OpenDatabase(const char* name, uint8_t card, uint8_t* handle, uint8_t mode) {
  if (name == nullptr || handle == nullptr) return kSmErrBadArgument;
  // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
  // At most 32 bytes of name are read, so it needs a terminator only when it is shorter than that.
  DLP_ENCODE((OpenDatabaseRequest{card, mode, BoundedName(name, 32)}), request);
  DlpAnswer answer;
  if (int32_t result = Call(request, &answer); result != 0) return result;
  DatabaseHandleAnswer opened;
  Status decoded = DecodeAnswer(answer, kDlpOpenDatabase, &opened);
  if (!decoded.ok()) return Unreadable(decoded, kDlpOpenDatabase);
  *handle = opened.handle;
  // Added only once the answer has been decoded, so open_ holds nothing but handles that the
  // handheld gave out. If decoding fails, the connection is gone and there is nothing left to
  // close.
  open_.insert(opened.handle);
  return 0;
}

int32_t DlpBackend::CreateDatabase(SmCreateRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  // The attributes travel in 2 bytes.
  if (request->flags > 0xFFFF) return kSmErrBadArgument;
  CreateDatabaseRequest create;
  create.creator = request->creator;
  create.type = request->type;
  create.card = request->card;
  create.attributes = static_cast<uint16_t>(request->flags);
  create.version = request->version;
  create.name = BoundedName(request->name, sizeof request->name);
  DLP_ENCODE(create, dlp);
  // A new database takes an index of the handheld's list: the places known are no more.
  listPlaces_.clear();
  DlpAnswer answer;
  if (int32_t result = Call(dlp, &answer); result != 0) return result;
  DatabaseHandleAnswer created;
  Status decoded = DecodeAnswer(answer, kDlpCreateDatabase, &created);
  if (!decoded.ok()) return Unreadable(decoded, kDlpCreateDatabase);
  request->handle = created.handle;
  open_.insert(created.handle);
  return 0;
}

int32_t DlpBackend::CloseDatabase(uint8_t handle) {
  DLP_ENCODE((CloseDatabaseRequest{handle, false}), request);
  DlpAnswer answer;
  // The result is kept instead of being returned at once, so that the erase below also runs after
  // an error. CloseAll takes the first handle each round and would otherwise repeat a refused
  // close without end.
  int32_t result = Call(request, &answer);
  // Whatever the handheld answers, the handle is not to be closed again at the end.
  open_.erase(handle);
  if (result != 0) return result;
  Status decoded = DecodeEmptyAnswer(answer, kDlpCloseDatabase, "close database");
  return decoded.ok() ? 0 : Unreadable(decoded, kDlpCloseDatabase);
}

// CloseDatabase erases the handle from open_, so the loop starts from the front each time instead
// of holding an iterator that the erase would invalidate.
void DlpBackend::CloseAll() {
  while (!open_.empty() && connected()) CloseDatabase(*open_.begin());
  // Handles are left here only when the connection was lost; no request can close them any more.
  open_.clear();
}

int32_t DlpBackend::ReadRecordByIndex(SmRecordRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  ReadRecordRequest read;
  read.byIndex = true;
  read.handle = request->handle;
  read.index = request->recordIndex;
  read.offset = 0;
  // Only what the buffer can take travels; the answer still gives the record's whole size.
  read.size = request->buffer == nullptr ? 0 : request->bufferSize;
  DLP_ENCODE(read, dlp);
  DlpAnswer answer;
  if (int32_t result = Call(dlp, &answer); result != 0) return result;
  RecordAnswer record;
  Status decoded = DecodeAnswer(answer, &record);
  if (!decoded.ok()) return Unreadable(decoded, kDlpReadRecord);
  request->recordId = record.recordId;
  request->attributes = record.attributes;
  request->category = record.category;
  // The caller detects a cut record by comparing dataLength with bufferSize. A 5,000-byte record
  // read into a 1,000-byte buffer gives dataLength 5,000 with 1,000 bytes copied. Taking the
  // larger value keeps dataLength from falling below the bytes that actually arrived.
  request->dataLength = std::max<uint32_t>(record.size, static_cast<uint32_t>(record.data.size()));
  if (request->buffer != nullptr) {
    // Limited again although the request asked for no more than this, because an answer with more
    // bytes than requested would overrun the buffer.
    size_t copied = std::min<size_t>(record.data.size(), request->bufferSize);
    // An empty vector may give a null data(), which memcpy must not receive even for 0 bytes.
    if (copied > 0) std::memcpy(request->buffer, record.data.data(), copied);
  }
  return 0;
}

int32_t DlpBackend::WriteRecord(SmRecordRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  // The bytes to send must be there; the category travels in one byte.
  if (request->dataLength > request->bufferSize ||
      (request->dataLength > 0 && request->buffer == nullptr)) {
    return kSmErrBadArgument;
  }
  // Without this check the cast below would silently file the record elsewhere: 256 would become
  // category 0 and -1 would become 255.
  if (request->category < 0 || request->category > 0xFF) return kSmErrBadArgument;
  WriteRecordRequest write;
  write.handle = request->handle;
  write.recordId = request->recordId;
  write.attributes = request->attributes;
  write.category = static_cast<uint8_t>(request->category);
  // With dataLength 0 the record is sent empty and the buffer, which may then be null, is not
  // used.
  if (request->dataLength > 0) {
    write.data.assign(request->buffer, request->buffer + request->dataLength);
  }
  DLP_ENCODE(write, dlp);
  DlpAnswer answer;
  int32_t result = Call(dlp, &answer);
  // The handheld's own code is tested as well as the result, so the extra request goes out only
  // for "limit exceeded".
  if (result == kSmErrRecordTooLarge && answer.error == kDlpErrLimitExceeded) {
    // The handheld says "limit exceeded" both for a record too large and for a database that
    // holds the most records it can; its record count tells them apart.
    DLP_ENCODE((DatabaseHandleRequest{kDlpReadOpenDatabaseInfo, request->handle}), info);
    DlpAnswer infoAnswer;
    int32_t asked = Call(info, &infoAnswer);
    // A connection lost during this second request outweighs the write's error, since later calls
    // will fail the same way.
    if (asked == kSmResultHandheldGone) return asked;
    ReadOpenDatabaseInfoAnswer count;
    // The count only refines an error that is already known. If the handheld refuses the question
    // or its answer does not decode, the write's own result is returned and the connection stays
    // up.
    if (asked == 0 && DecodeAnswer(infoAnswer, &count).ok() && count.recordCount >= kSmMaxRecords) {
      return kSmErrDatabaseFull;
    }
    return result;
  }
  if (result != 0) return result;
  WriteRecordAnswer written;
  Status decoded = DecodeAnswer(answer, &written);
  if (!decoded.ok()) return Unreadable(decoded, kDlpWriteRecord);
  // The id in the answer replaces the one passed in, so the caller can go on to address the record
  // as the handheld knows it.
  request->recordId = written.recordId;
  return 0;
}

// Of the request, only handle and recordId are used.
int32_t DlpBackend::DeleteRecord(SmRecordRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  DLP_ENCODE((DeleteRecordRequest{request->handle, kDeleteOneRecord, request->recordId}), dlp);
  return CallWithoutAnswer(dlp, "delete record");
}

int32_t DlpBackend::PurgeDeletedRecords(uint8_t handle) {
  // DatabaseHandleRequest serves functions whose one argument is a handle; its first field selects
  // the function.
  DLP_ENCODE((DatabaseHandleRequest{kDlpCleanUpDatabase, handle}), dlp);
  return CallWithoutAnswer(dlp, "clean up database");
}

// This does not close the database: the handle stays in open_ and still needs CloseDatabase or
// CloseAll.
int32_t DlpBackend::FinishDatabase(uint8_t handle) {
  DLP_ENCODE((DatabaseHandleRequest{kDlpResetSyncFlags, handle}), dlp);
  return CallWithoutAnswer(dlp, "reset sync flags");
}

int32_t DlpBackend::ReadDatabaseList(uint8_t card, uint16_t firstIndex, uint8_t flags,
                                     SmDatabaseListEntry* entries, uint16_t* count) {
  if (entries == nullptr || count == nullptr) return kSmErrBadArgument;
  const uint16_t room = *count;
  *count = 0;
  ReadDatabaseListRequest list;
  list.which =
      static_cast<uint8_t>(((flags & 1) ? kListRam : 0) | ((flags & 2) ? kListRom : 0) | kListMany);
  list.card = card;
  // firstIndex counts the databases of this listing given before; the handheld's indexes
  // count every database it has. The listing goes on from the nearest place known at or
  // before firstIndex (the start of the list, else), passing over the databases up to it.
  uint32_t given = 0;
  list.start = 0;
  auto known = listPlaces_.upper_bound(ListPlace{card, list.which, firstIndex});
  if (known != listPlaces_.begin()) {
    --known;
    if (known->first.card == card && known->first.which == list.which) {
      given = known->first.given;
      list.start = known->second;
    }
  }
  uint32_t toPass = firstIndex - given;
  uint16_t delivered = 0;
  while (true) {
    DLP_ENCODE(list, dlp);
    DlpAnswer answer;
    int32_t result = Call(dlp, &answer);
    // Past the last database the handheld answers "not found": the end of the list, after a
    // first page that delivered something.
    if (result != 0) {
      if (delivered > 0 && result == kSmErrNotFound) break;
      return result;
    }
    ReadDatabaseListAnswer page;
    Status decoded = DecodeAnswer(answer, &page);
    if (!decoded.ok()) return Unreadable(decoded, kDlpReadDatabaseList);
    // The entries' indexes tell where the list goes on after a page not taken whole, if they
    // rise from the start asked for to the page's last index.
    bool inOrder = true;
    bool taken = false;
    uint32_t lastTaken = 0;
    bool stoppedInPage = false;
    for (const DatabaseInfo& info : page.databases) {
      if (toPass == 0 && delivered == room) {
        stoppedInPage = true;
        break;
      }
      if (info.index < list.start || info.index > page.lastIndex ||
          (taken && info.index <= lastTaken)) {
        inOrder = false;
      }
      taken = true;
      lastTaken = info.index;
      ++given;
      if (toPass > 0) {
        --toPass;
        continue;
      }
      SmDatabaseListEntry& entry = entries[delivered++];
      std::memset(&entry, 0, sizeof entry);
      entry.attributes = info.attributes;
      entry.index = info.index;
      entry.card = card;
      entry.type = info.type;
      std::memcpy(entry.name, info.name.data(), std::min(info.name.size(), sizeof entry.name - 1));
      entry.creator = info.creator;
      entry.version = info.version;
      entry.modificationNumber = info.modificationNumber;
      entry.creationDate = PalmSeconds(info.created);
      entry.modificationDate = PalmSeconds(info.modified);
      entry.backupDate = PalmSeconds(info.backedUp);
    }
    if (stoppedInPage) {
      if (inOrder && taken) RememberListPlace(card, list.which, given, lastTaken + 1);
      break;
    }
    // Another page only when this one left room and the handheld has more, from after the last
    // index it gave (which only grows, so the pages end).
    const bool inRange = !page.databases.empty() && page.lastIndex >= list.start;
    const bool more = (page.flags & kListMoreFollow) != 0 && inRange && page.lastIndex < 0xFFFF;
    if (!more || (delivered == room && toPass == 0)) {
      if (inRange && inOrder) RememberListPlace(card, list.which, given, page.lastIndex + 1u);
      break;
    }
    list.start = static_cast<uint16_t>(page.lastIndex + 1);
  }
  // A first index past the databases the list holds, as over an image.
  if (delivered == 0 && room > 0) return kSmErrNotFound;
  *count = delivered;
  return 0;
}

void DlpBackend::RememberListPlace(uint8_t card, uint8_t which, uint32_t given, uint32_t start) {
  if (start > 0xFFFF) return;
  // The conduit lists page after page: a few places a listing; a bound all the same.
  if (listPlaces_.size() >= kMostListPlaces) listPlaces_.clear();
  listPlaces_[ListPlace{card, which, given}] = static_cast<uint16_t>(start);
}

int32_t DlpBackend::ReadAppInfoBlock(uint8_t handle, SmBlockRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  ReadBlockRequest read;
  read.handle = handle;
  read.offset = 0;
  // Without a buffer the request asks for 0 bytes, which still tells the caller the block's size
  // through dataLength.
  read.size = request->buffer == nullptr ? 0 : request->bufferSize;
  DLP_ENCODE(read, dlp);
  DlpAnswer answer;
  if (int32_t result = Call(dlp, &answer); result != 0) return result;
  ReadBlockAnswer block;
  Status decoded = DecodeAnswer(answer, &block);
  if (!decoded.ok()) return Unreadable(decoded, kDlpReadAppBlock);
  // dataLength has 16 bits, so the byte count is capped before the cast; 65,536 would otherwise
  // turn into 0. As with records, a value above bufferSize means that the copy was cut.
  request->dataLength = static_cast<uint16_t>(
      std::max<size_t>(block.blockSize, std::min<size_t>(block.data.size(), 0xFFFF)));
  if (request->buffer != nullptr) {
    size_t copied = std::min<size_t>(block.data.size(), request->bufferSize);
    if (copied > 0) std::memcpy(request->buffer, block.data.data(), copied);
  }
  return 0;
}

int32_t DlpBackend::WriteAppInfoBlock(uint8_t handle, const SmBlockRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  if (request->bufferSize > 0 && request->buffer == nullptr) return kSmErrBadArgument;
  // A write replaces the handheld's whole block: the bytes beyond the ones given are read first
  // and written back after them.
  WriteBlockRequest write;
  write.handle = handle;
  if (request->bufferSize > 0) {
    write.data.assign(request->buffer, request->buffer + request->bufferSize);
  }
  // Offset 0 with size 0xFFFF asks for the whole stored block. This must come before the write,
  // which would destroy the bytes to be kept.
  DLP_ENCODE((ReadBlockRequest{BlockKind::kAppInfo, handle, 0, 0xFFFF}), read);
  DlpAnswer readAnswer;
  int32_t result = Call(read, &readAnswer);
  if (result == 0) {
    ReadBlockAnswer stored;
    Status decoded = DecodeAnswer(readAnswer, &stored);
    if (!decoded.ok()) return Unreadable(decoded, kDlpReadAppBlock);
    // With 100 bytes given and 300 stored, stored bytes 100 to 299 are appended and 300 are sent.
    // When the new data is at least as long as the stored block, nothing is added, and with
    // bufferSize 0 the stored block is written back unchanged.
    if (stored.data.size() > write.data.size()) {
      write.data.insert(write.data.end(), stored.data.begin() + write.data.size(),
                        stored.data.end());
    }
  } else if (result != kSmErrNotFound) {  // no block yet: the bytes given are the block
    // Any other error stops here, before the write, because the stored bytes beyond the new ones
    // are unknown and would be lost.
    return result;
  }
  DLP_ENCODE(write, dlp);
  return CallWithoutAnswer(dlp, "write application-info block");
}

#undef DLP_ENCODE

}  // namespace hotsync::netsync
