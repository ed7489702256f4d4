// The Sync Manager operations over the active session's store. Every operation counts itself
// for the fault switch first, then checks its request, then works on the open database's
// RecordTable. A database's changes go to the store when it is closed.
#include <algorithm>
#include <cstring>
#include <string>

#include "host/sync_manager.h"
#include "hotsync/palm_time.h"
#include "hotsync/session_state.h"

namespace hotsync {
namespace {

constexpr uint32_t kMaxUniqueId = 0xFFFFFF;
constexpr uint32_t kMaxRecordSize = 0xFFFF;

// Bounded length of a name field; 32 when it holds no terminator.
size_t NameLength(const char* name, size_t room) {
  size_t length = 0;
  while (length < room && name[length] != '\0') ++length;
  return length;
}

struct Call {
  HostSession::State* state = nullptr;
  int32_t result = 0;
};

// Starts an operation: the active session, or the error code to return.
Call Begin(const char* operation) {
  Call call;
  call.state = ActiveState();
  if (call.state == nullptr) {
    call.result = kSmErrNoSession;
    return call;
  }
  call.result = call.state->Enter(operation);
  return call;
}

OpenDatabase* Lookup(HostSession::State* state, uint8_t handle) {
  auto found = state->open.find(handle);
  return found == state->open.end() ? nullptr : &found->second;
}

int32_t OpenUnderNewHandle(HostSession::State* state, Database* database, uint8_t mode,
                           bool created, uint8_t* handle) {
  for (auto& [h, open] : state->open) {
    if (open.database == database) return kSmErrAlreadyOpen;
  }
  uint8_t free = 0;
  for (int candidate = 1; candidate <= 255; ++candidate) {
    if (state->open.count(static_cast<uint8_t>(candidate)) == 0) {
      free = static_cast<uint8_t>(candidate);
      break;
    }
  }
  if (free == 0) return kSmErrTooManyOpen;
  OpenDatabase& open = state->open[free];
  open.database = database;
  open.mode = mode;
  open.changed = created;
  open.records = std::make_unique<RecordTable>(std::move(database->records));
  database->records.clear();
  database->attributes |= kDbAttrOpen;
  *handle = free;
  return 0;
}

void MarkChanged(OpenDatabase* open) {
  open->changed = true;
  open->database->modificationDate = PalmTimeNow();
}

// A new unique id from the database's seed, never one in use.
uint32_t NewUniqueId(OpenDatabase* open) {
  uint32_t id = open->database->uniqueIdSeed;
  do {
    id = (id + 1) & kMaxUniqueId;
  } while (id == 0 || open->records->FindId(id) != nullptr);
  open->database->uniqueIdSeed = id;
  return id;
}

}  // namespace
}  // namespace hotsync

using hotsync::Begin;
using hotsync::Call;
using hotsync::Database;
using hotsync::OpenDatabase;
using hotsync::Record;

extern "C" {

int32_t SmOpenDatabase(const char* name, uint8_t card, uint8_t* handle, uint8_t mode) {
  Call call = Begin("SmOpenDatabase");
  if (call.result != 0) return call.result;
  if (name == nullptr || handle == nullptr) return kSmErrBadArgument;
  if (card != 0) return kSmErrNotFound;
  std::string key(name, hotsync::NameLength(name, 32));
  Database* database = call.state->store->Find(key);
  if (database == nullptr) return kSmErrNotFound;
  return hotsync::OpenUnderNewHandle(call.state, database, mode, false, handle);
}

int32_t SmCreateDatabase(SmCreateRequest* request) {
  Call call = Begin("SmCreateDatabase");
  if (call.result != 0) return call.result;
  if (request == nullptr) return kSmErrBadArgument;
  size_t length = hotsync::NameLength(request->name, sizeof request->name);
  if (length == 0 || length >= sizeof request->name) return kSmErrBadArgument;
  if (request->card != 0) return kSmErrBadArgument;
  Database database;
  database.name.assign(request->name, length);
  if (call.state->store->Find(database.name) != nullptr) return kSmErrAlreadyExists;
  database.attributes = static_cast<uint16_t>(request->flags & ~uint32_t{hotsync::kDbAttrOpen});
  database.version = request->version;
  database.creator = request->creator;
  database.type = request->type;
  database.creationDate = database.modificationDate = hotsync::PalmTimeNow();
  int32_t added = call.state->store->Create(database);
  if (added != 0) return added;
  Database* stored = call.state->store->Find(database.name);
  if (stored == nullptr) return kSmErrStorage;
  uint8_t handle = 0;
  int32_t opened = hotsync::OpenUnderNewHandle(call.state, stored,
                                               kSmOpenRead | kSmOpenWrite | kSmOpenExclusive,
                                               true, &handle);
  if (opened != 0) return opened;
  request->handle = handle;
  return 0;
}

int32_t SmCloseDatabase(uint8_t handle) {
  Call call = Begin("SmCloseDatabase");
  if (call.result != 0) return call.result;
  return call.state->Close(handle);
}

int32_t SmReadRecordByIndex(SmRecordRequest* request) {
  Call call = Begin("SmReadRecordByIndex");
  if (call.result != 0) return call.result;
  if (request == nullptr) return kSmErrBadArgument;
  OpenDatabase* open = hotsync::Lookup(call.state, request->handle);
  if (open == nullptr) return kSmErrBadArgument;
  Record* record = open->records->AtIndex(request->recordIndex);
  if (record == nullptr) return kSmErrNotFound;
  request->recordId = record->uniqueId;
  request->attributes = record->attributes;
  request->category = record->category;
  request->dataLength = static_cast<uint32_t>(record->data.size());
  if (request->buffer != nullptr) {
    size_t copied = std::min<size_t>(record->data.size(), request->bufferSize);
    if (copied > 0) std::memcpy(request->buffer, record->data.data(), copied);
  }
  return 0;
}

int32_t SmWriteRecord(SmRecordRequest* request) {
  Call call = Begin("SmWriteRecord");
  if (call.result != 0) return call.result;
  if (request == nullptr) return kSmErrBadArgument;
  OpenDatabase* open = hotsync::Lookup(call.state, request->handle);
  if (open == nullptr) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  if (open->database->isResourceDatabase()) return kSmErrBadArgument;
  if (request->dataLength > hotsync::kMaxRecordSize) return kSmErrRecordTooLarge;
  if (request->dataLength > request->bufferSize ||
      (request->dataLength > 0 && request->buffer == nullptr)) {
    return kSmErrBadArgument;
  }
  if (request->category < 0 || request->category > 15) return kSmErrBadArgument;
  if (request->recordId > hotsync::kMaxUniqueId) return kSmErrBadArgument;

  Record* existing = request->recordId == 0 ? nullptr : open->records->FindId(request->recordId);
  if (existing == nullptr && open->records->size() >= kSmMaxRecords) return kSmErrDatabaseFull;

  hotsync::Bytes data(request->buffer, request->buffer + request->dataLength);
  if (existing != nullptr) {
    existing->attributes = request->attributes;
    existing->category = static_cast<uint8_t>(request->category);
    existing->data = std::move(data);
  } else {
    Record record;
    record.uniqueId = request->recordId != 0 ? request->recordId : hotsync::NewUniqueId(open);
    record.attributes = request->attributes;
    record.category = static_cast<uint8_t>(request->category);
    record.data = std::move(data);
    request->recordId = record.uniqueId;
    open->records->Append(std::move(record));
  }
  hotsync::MarkChanged(open);
  return 0;
}

int32_t SmDeleteRecord(SmRecordRequest* request) {
  Call call = Begin("SmDeleteRecord");
  if (call.result != 0) return call.result;
  if (request == nullptr) return kSmErrBadArgument;
  OpenDatabase* open = hotsync::Lookup(call.state, request->handle);
  if (open == nullptr) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  if (!open->records->EraseId(request->recordId)) return kSmErrNotFound;
  hotsync::MarkChanged(open);
  return 0;
}

int32_t SmPurgeDeletedRecords(uint8_t handle) {
  Call call = Begin("SmPurgeDeletedRecords");
  if (call.result != 0) return call.result;
  OpenDatabase* open = hotsync::Lookup(call.state, handle);
  if (open == nullptr) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  size_t before = open->records->size();
  open->records->EraseIf([](const Record& record) {
    return (record.attributes & (kSmRecordDeleted | kSmRecordArchived)) != 0;
  });
  if (open->records->size() != before) hotsync::MarkChanged(open);
  return 0;
}

int32_t SmReadDatabaseList(uint8_t card, uint16_t firstIndex, uint8_t flags,
                           SmDatabaseListEntry* entries, uint16_t* count) {
  Call call = Begin("SmReadDatabaseList");
  if (call.result != 0) return call.result;
  if (entries == nullptr || count == nullptr) return kSmErrBadArgument;
  uint16_t room = *count;
  *count = 0;
  if (card != 0 || (flags & 1) == 0) return kSmErrNotFound;
  // The header fields answer: no database's records are read for the list.
  std::vector<hotsync::Store::Listing> all = call.state->store->Catalog();
  if (firstIndex >= all.size()) return kSmErrNotFound;
  uint16_t delivered = 0;
  for (size_t i = firstIndex; i < all.size() && delivered < room; ++i, ++delivered) {
    const Database& database = *all[i].database;
    SmDatabaseListEntry& entry = entries[delivered];
    std::memset(&entry, 0, sizeof entry);
    entry.attributes = database.attributes;
    entry.index = static_cast<uint16_t>(i);
    entry.card = 0;
    entry.type = database.type;
    std::memcpy(entry.name, database.name.data(),
                std::min(database.name.size(), sizeof entry.name - 1));
    entry.creator = database.creator;
    entry.version = database.version;
    entry.modificationNumber = database.modificationNumber;
    entry.creationDate = database.creationDate;
    entry.modificationDate = database.modificationDate;
    entry.backupDate = database.backupDate;
    size_t records = all[i].entries;
    for (auto& [h, open] : call.state->open) {
      if (open.database == all[i].database) records = open.records->size();
    }
    entry.recordCount = static_cast<uint32_t>(records);
  }
  *count = delivered;
  return 0;
}

int32_t SmReadAppInfoBlock(uint8_t handle, SmBlockRequest* request) {
  Call call = Begin("SmReadAppInfoBlock");
  if (call.result != 0) return call.result;
  if (request == nullptr) return kSmErrBadArgument;
  OpenDatabase* open = hotsync::Lookup(call.state, handle);
  if (open == nullptr) return kSmErrBadArgument;
  if (!open->database->appInfo.has_value()) return kSmErrNotFound;
  const hotsync::Bytes& block = *open->database->appInfo;
  request->dataLength = static_cast<uint16_t>(std::min<size_t>(block.size(), 0xFFFF));
  if (request->buffer != nullptr) {
    size_t copied = std::min<size_t>(block.size(), request->bufferSize);
    if (copied > 0) std::memcpy(request->buffer, block.data(), copied);
  }
  return 0;
}

int32_t SmWriteAppInfoBlock(uint8_t handle, const SmBlockRequest* request) {
  Call call = Begin("SmWriteAppInfoBlock");
  if (call.result != 0) return call.result;
  if (request == nullptr) return kSmErrBadArgument;
  OpenDatabase* open = hotsync::Lookup(call.state, handle);
  if (open == nullptr) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  if (request->bufferSize > 0 && request->buffer == nullptr) return kSmErrBadArgument;
  // The first bufferSize bytes are replaced; stored bytes beyond them stay.
  if (!open->database->appInfo.has_value()) open->database->appInfo.emplace();
  hotsync::Bytes& block = *open->database->appInfo;
  if (block.size() < request->bufferSize) block.resize(request->bufferSize);
  if (request->bufferSize > 0) std::memcpy(block.data(), request->buffer, request->bufferSize);
  hotsync::MarkChanged(open);
  return 0;
}

int32_t SmFinishDatabase(uint8_t handle) {
  Call call = Begin("SmFinishDatabase");
  if (call.result != 0) return call.result;
  OpenDatabase* open = hotsync::Lookup(call.state, handle);
  if (open == nullptr) return kSmErrBadArgument;
  bool cleared = false;
  open->records->ForEach([&cleared](Record& record) {
    if (record.attributes & kSmRecordDirty) {
      record.attributes = static_cast<uint8_t>(record.attributes & ~kSmRecordDirty);
      cleared = true;
    }
  });
  if (cleared) hotsync::MarkChanged(open);
  return 0;
}

}  // extern "C"
