// The played handheld's answers to the requests about the records of an open database:
// reading one (by index, by id, or the next modified one), writing and deleting them, and the
// list of their ids.
#include <algorithm>
#include <vector>

#include "host/sync_manager.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/played_answers.h"
#include "hotsync/netsync/played_handheld.h"

namespace hotsync::netsync {
namespace {

using played::Encoded;
using played::ErrorAnswer;
using played::SmAnswer;
using played::UndecodedAnswer;

constexpr uint32_t kMaxUniqueId = 0xFFFFFF;

}  // namespace

DlpAnswer PlayedHandheld::RecordAt(uint8_t function, uint8_t handle, size_t index, uint16_t offset,
                                   uint16_t size) {
  SmRecordRequest read{};
  read.handle = handle;
  read.recordIndex = static_cast<uint16_t>(index);
  if (index > 0xFFFF) return ErrorAnswer(function, kDlpErrNotFound);
  int32_t result = backend_.ReadRecordByIndex(&read);
  if (result != 0) return SmAnswer(function, result);
  Bytes data(read.dataLength);
  read.buffer = data.data();
  read.bufferSize = static_cast<uint16_t>(std::min<size_t>(data.size(), 0xFFFF));
  result = backend_.ReadRecordByIndex(&read);
  if (result != 0) return SmAnswer(function, result);
  if (offset > data.size()) return ErrorAnswer(function, kDlpErrParameter);
  RecordAnswer answer;
  answer.function = function;
  answer.recordId = read.recordId;
  answer.index = read.recordIndex;
  answer.size = static_cast<uint16_t>(std::min<size_t>(data.size(), 0xFFFF));
  answer.attributes = read.attributes;
  answer.category = static_cast<uint8_t>(read.category);
  const size_t length = std::min<size_t>(data.size() - offset, size);
  answer.data.assign(data.begin() + offset, data.begin() + offset + length);
  return Encoded(function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::ReadRecord(const DlpRequest& request) {
  ReadRecordRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  const database::Database* database = backend_.OpenedDatabase(decoded.handle);
  if (database == nullptr || open_.count(decoded.handle) == 0) {
    return ErrorAnswer(request.function, kDlpErrNoneOpen);
  }
  if (database->isResourceDatabase()) return ErrorAnswer(request.function, kDlpErrNotSupported);
  size_t index = decoded.index;
  if (!decoded.byIndex) {
    SmRecordRequest find{};
    find.handle = decoded.handle;
    find.recordId = decoded.recordId;
    const int32_t result = backend_.ReadRecordById(&find);
    if (result != 0) return SmAnswer(request.function, result);
    index = find.recordIndex;
  }
  return RecordAt(kDlpReadRecord, decoded.handle, index, decoded.offset, decoded.size);
}

uint16_t PlayedHandheld::RecordsCannotChange(uint8_t handle) const {
  auto found = open_.find(handle);
  if (found == open_.end()) return kDlpErrNoneOpen;
  if (backend_.OpenedDatabase(handle)->isResourceDatabase()) return kDlpErrNotSupported;
  if ((found->second.mode & kSmOpenWrite) == 0) return kDlpErrReadOnly;
  return 0;
}

DlpAnswer PlayedHandheld::WriteRecord(const DlpRequest& request) {
  WriteRecordRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (uint16_t refused = RecordsCannotChange(decoded.handle); refused != 0) {
    return ErrorAnswer(request.function, refused);
  }
  if (decoded.category > 15 || decoded.recordId > kMaxUniqueId) {
    return ErrorAnswer(request.function, kDlpErrParameter);
  }
  if (decoded.data.size() > kPlayedMaxRecordSize) {
    return SmAnswer(request.function, kSmErrRecordTooLarge);
  }
  SmRecordRequest write{};
  write.handle = decoded.handle;
  write.recordId = decoded.recordId;
  // The handheld keeps no record busy once it is written.
  write.attributes = static_cast<uint8_t>(decoded.attributes & ~kSmRecordBusy);
  write.category = decoded.category;
  write.dataLength = static_cast<uint32_t>(decoded.data.size());
  write.bufferSize = static_cast<uint16_t>(decoded.data.size());
  write.buffer = decoded.data.data();
  const int32_t written = backend_.WriteRecord(&write);
  if (written != 0) return SmAnswer(request.function, written);
  return Encoded(request.function, [&](DlpAnswer* out) {
    return EncodeAnswer(WriteRecordAnswer{write.recordId}, out);
  });
}

DlpAnswer PlayedHandheld::DeleteRecord(const DlpRequest& request) {
  DeleteRecordRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (uint16_t refused = RecordsCannotChange(decoded.handle); refused != 0) {
    return ErrorAnswer(request.function, refused);
  }
  const uint8_t handle = decoded.handle;
  if ((decoded.flags & (kDeleteAllRecords | kDeleteCategory)) == 0) {
    SmRecordRequest remove{};
    remove.handle = handle;
    remove.recordId = decoded.recordId;
    return SmAnswer(request.function, backend_.DeleteRecord(&remove));
  }
  const bool all = (decoded.flags & kDeleteAllRecords) != 0;
  const uint32_t category = decoded.recordId & 0xFF;
  if (!all && category > 15) return ErrorAnswer(request.function, kDlpErrParameter);
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < backend_.OpenedRecordCount(handle); ++i) {
    SmRecordRequest read{};
    read.handle = handle;
    read.recordIndex = static_cast<uint16_t>(i);
    if (backend_.ReadRecordByIndex(&read) != 0) break;
    // Copied out of the packed request: a reference to its field would be misaligned.
    const uint32_t id = read.recordId;
    if (all || static_cast<uint32_t>(read.category) == category) ids.push_back(id);
  }
  for (uint32_t id : ids) {
    SmRecordRequest remove{};
    remove.handle = handle;
    remove.recordId = id;
    const int32_t removed = backend_.DeleteRecord(&remove);
    if (removed != 0) return SmAnswer(request.function, removed);
  }
  return EmptyAnswer(request.function);
}

DlpAnswer PlayedHandheld::ReadRecordIdList(const DlpRequest& request) {
  ReadRecordIdListRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (open_.count(decoded.handle) == 0) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  if (backend_.OpenedDatabase(decoded.handle)->isResourceDatabase()) {
    return ErrorAnswer(request.function, kDlpErrNotSupported);
  }
  ReadRecordIdListAnswer answer;
  const size_t count = backend_.OpenedRecordCount(decoded.handle);
  for (size_t i = decoded.start; i < count && answer.recordIds.size() < decoded.most; ++i) {
    SmRecordRequest read{};
    read.handle = decoded.handle;
    read.recordIndex = static_cast<uint16_t>(i);
    if (backend_.ReadRecordByIndex(&read) != 0) break;
    const uint32_t id = read.recordId;  // not a reference into the packed request
    answer.recordIds.push_back(id);
  }
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

}  // namespace hotsync::netsync
