#include "hotsync/program/change_recorder.h"

#include <algorithm>
#include <cstring>

#include "hotsync/program/command_line.h"
#include "platform/env.h"

namespace hotsync::program {
namespace {

// The record the request holds: its buffer's bytes (as many of dataLength as it has room for)
// and its attributes and category.
RecordState StateOf(const SmRecordRequest& request) {
  RecordState state;
  const size_t size =
      request.buffer == nullptr ? 0 : std::min<size_t>(request.dataLength, request.bufferSize);
  state.data.assign(request.buffer, request.buffer + size);
  state.attributes = request.attributes;
  state.category = request.category;
  return state;
}

}  // namespace

bool ReportsChanges(const CommandLine& line) {
  return line.Has("--changes") || line.Has("--log") ||
         vornsync::platform::StandardErrorIsTerminal();
}

const std::string* ChangeRecorder::DatabaseOf(uint8_t handle) const {
  auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

int32_t ChangeRecorder::OpenDatabase(const char* name, uint8_t card, uint8_t* handle,
                                     uint8_t mode) {
  const int32_t result = inner_->OpenDatabase(name, card, handle, mode);
  if (result == 0 && name != nullptr && handle != nullptr) {
    open_[*handle] = std::string(name, strnlen(name, 32));
  }
  return result;
}

int32_t ChangeRecorder::CreateDatabase(SmCreateRequest* request) {
  const int32_t result = inner_->CreateDatabase(request);
  if (result == 0 && request != nullptr) {
    open_[request->handle] =
        std::string(request->name, strnlen(request->name, sizeof request->name));
  }
  return result;
}

int32_t ChangeRecorder::CloseDatabase(uint8_t handle) {
  const int32_t result = inner_->CloseDatabase(handle);
  if (result == 0) open_.erase(handle);
  return result;
}

int32_t ChangeRecorder::ReadRecordByIndex(SmRecordRequest* request) {
  const int32_t result = inner_->ReadRecordByIndex(request);
  if (result != 0 || request == nullptr) return result;
  if (const std::string* database = DatabaseOf(request->handle); database != nullptr) {
    read_[*database][request->recordId] = StateOf(*request);
  }
  return result;
}

int32_t ChangeRecorder::WriteRecord(SmRecordRequest* request) {
  const uint32_t idGiven = request == nullptr ? 0 : request->recordId;
  const int32_t result = inner_->WriteRecord(request);
  if (result != 0 || request == nullptr) return result;
  const std::string* database = DatabaseOf(request->handle);
  if (database == nullptr) return result;
  RecordChange change;
  change.database = *database;
  change.recordId = request->recordId;
  std::unordered_map<uint32_t, RecordState>& read = read_[*database];
  if (idGiven != 0) {
    if (auto seen = read.find(idGiven); seen != read.end()) change.before = seen->second;
  }
  // The record's bytes are the whole dataLength given.
  if (request->buffer != nullptr) {
    change.after.data.assign(request->buffer, request->buffer + request->dataLength);
  }
  change.after.attributes = request->attributes;
  change.after.category = request->category;
  read[request->recordId] = change.after;
  changes_.push_back(std::move(change));
  return result;
}

int32_t ChangeRecorder::DeleteRecord(SmRecordRequest* request) {
  const int32_t result = inner_->DeleteRecord(request);
  if (result != 0 || request == nullptr) return result;
  const std::string* database = DatabaseOf(request->handle);
  if (database == nullptr) return result;
  RecordChange change;
  change.kind = RecordChange::Kind::kDeleted;
  change.database = *database;
  change.recordId = request->recordId;
  std::unordered_map<uint32_t, RecordState>& read = read_[*database];
  if (auto seen = read.find(request->recordId); seen != read.end()) {
    change.before = std::move(seen->second);
    read.erase(seen);
  }
  changes_.push_back(std::move(change));
  return result;
}

int32_t ChangeRecorder::PurgeDeletedRecords(uint8_t handle) {
  return inner_->PurgeDeletedRecords(handle);
}

int32_t ChangeRecorder::ReadDatabaseList(uint8_t card, uint16_t firstIndex, uint8_t flags,
                                         SmDatabaseListEntry* entries, uint16_t* count) {
  return inner_->ReadDatabaseList(card, firstIndex, flags, entries, count);
}

int32_t ChangeRecorder::ReadAppInfoBlock(uint8_t handle, SmBlockRequest* request) {
  return inner_->ReadAppInfoBlock(handle, request);
}

int32_t ChangeRecorder::WriteAppInfoBlock(uint8_t handle, const SmBlockRequest* request) {
  return inner_->WriteAppInfoBlock(handle, request);
}

int32_t ChangeRecorder::FinishDatabase(uint8_t handle) { return inner_->FinishDatabase(handle); }

void ChangeRecorder::CloseAll() {
  inner_->CloseAll();
  open_.clear();
}

}  // namespace hotsync::program
