#include "hotsync/session/store_backend.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hotsync/database/palm_time.h"
#include "hotsync/database/pdb_file.h"

namespace hotsync::session {
namespace {

constexpr uint32_t kMaxUniqueId = 0xFFFFFF;
constexpr uint32_t kMaxRecordSize = 0xFFFF;

// Bounded length of a name field; 32 when it holds no terminator.
size_t NameLength(const char* name, size_t room) {
  size_t length = 0;
  while (length < room && name[length] != '\0') ++length;
  return length;
}

}  // namespace

// Lookup, MarkChanged and NewUniqueId are inline: every record request goes through them.
inline StoreBackend::Opened* StoreBackend::Lookup(uint8_t handle) {
  if (handle == lastHandle_ && handle != 0) return last_;
  auto found = open_.find(handle);
  if (found == open_.end()) return nullptr;
  lastHandle_ = handle;
  last_ = &found->second;
  return last_;
}

int32_t StoreBackend::OpenUnderNewHandle(database::Database* database, uint8_t mode, bool created,
                                         uint8_t* handle) {
  for (auto& [h, open] : open_) {
    if (open.database == database) return kSmErrAlreadyOpen;
  }
  uint8_t free = 0;
  for (int candidate = 1; candidate <= 255; ++candidate) {
    if (open_.count(static_cast<uint8_t>(candidate)) == 0) {
      free = static_cast<uint8_t>(candidate);
      break;
    }
  }
  if (free == 0) return kSmErrTooManyOpen;
  Opened& open = open_[free];
  open.database = database;
  open.mode = mode;
  open.changed = created;
  open.records = std::make_unique<RecordTable>(std::move(database->records));
  database->records.clear();
  database->attributes |= database::kDbAttrOpen;
  *handle = free;
  return 0;
}

inline void StoreBackend::MarkChanged(Opened* open) {
  open->changed = true;
  open->database->modificationDate = database::PalmTimeNow();
}

// A new unique id from the database's seed, never one in use.
inline uint32_t StoreBackend::NewUniqueId(Opened* open) {
  uint32_t id = open->database->uniqueIdSeed;
  do {
    id = (id + 1) & kMaxUniqueId;
  } while (id == 0 || open->records->FindId(id) != nullptr);
  open->database->uniqueIdSeed = id;
  return id;
}

int32_t StoreBackend::OpenDatabase(const char* name, uint8_t card, uint8_t* handle, uint8_t mode) {
  if (name == nullptr || handle == nullptr) return kSmErrBadArgument;
  if (card != 0) return kSmErrNotFound;
  std::string key(name, NameLength(name, 32));
  database::Database* database = store_->Find(key);
  if (database == nullptr) return kSmErrNotFound;
  return OpenUnderNewHandle(database, mode, false, handle);
}

int32_t StoreBackend::CreateDatabase(SmCreateRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  size_t length = NameLength(request->name, sizeof request->name);
  if (length == 0 || length >= sizeof request->name) return kSmErrBadArgument;
  if (request->card != 0) return kSmErrBadArgument;
  database::Database database;
  database.name.assign(request->name, length);
  if (store_->Find(database.name) != nullptr) return kSmErrAlreadyExists;
  database.attributes = static_cast<uint16_t>(request->flags & ~uint32_t{database::kDbAttrOpen});
  database.version = request->version;
  database.creator = request->creator;
  database.type = request->type;
  database.creationDate = database.modificationDate = database::PalmTimeNow();
  int32_t added = store_->Create(database);
  if (added != 0) return added;
  database::Database* stored = store_->Find(database.name);
  if (stored == nullptr) return kSmErrStorage;
  uint8_t handle = 0;
  int32_t opened =
      OpenUnderNewHandle(stored, kSmOpenRead | kSmOpenWrite | kSmOpenExclusive, true, &handle);
  if (opened != 0) return opened;
  request->handle = handle;
  return 0;
}

int32_t StoreBackend::CloseDatabase(uint8_t handle) {
  auto found = open_.find(handle);
  if (found == open_.end()) return kSmErrBadArgument;
  Opened& db = found->second;
  db.database->records = db.records->Release();
  db.database->attributes &= static_cast<uint16_t>(~database::kDbAttrOpen);
  int32_t result = 0;
  if (db.changed) {
    ++db.database->modificationNumber;
    result = store_->Commit(db.database->name);
  }
  if (handle == lastHandle_) lastHandle_ = 0;
  open_.erase(found);
  return result;
}

void StoreBackend::CloseAll() {
  while (!open_.empty()) CloseDatabase(open_.begin()->first);
}

StoreBackend::~StoreBackend() { CloseAll(); }

void StoreBackend::DiscardAll() {
  for (auto& [handle, db] : open_) {
    db.database->records = db.records->Release();
    db.database->attributes &= static_cast<uint16_t>(~database::kDbAttrOpen);
  }
  lastHandle_ = 0;
  open_.clear();
}

const database::Database* StoreBackend::OpenedDatabase(uint8_t handle) const {
  auto found = open_.find(handle);
  return found == open_.end() ? nullptr : found->second.database;
}

size_t StoreBackend::OpenedRecordCount(uint8_t handle) const {
  auto found = open_.find(handle);
  return found == open_.end() ? 0 : found->second.records->size();
}

int32_t StoreBackend::ReadRecordByIndex(SmRecordRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  Opened* open = Lookup(request->handle);
  if (open == nullptr) return kSmErrBadArgument;
  database::Record* record = open->records->AtIndex(request->recordIndex);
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

int32_t StoreBackend::ReadRecordById(SmRecordRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  Opened* open = Lookup(request->handle);
  if (open == nullptr) return kSmErrBadArgument;
  size_t index = 0;
  if (!open->records->IndexOfId(request->recordId, &index) || index > 0xFFFF) {
    return kSmErrNotFound;
  }
  request->recordIndex = static_cast<uint16_t>(index);
  return ReadRecordByIndex(request);
}

int32_t StoreBackend::WriteRecord(SmRecordRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  Opened* open = Lookup(request->handle);
  if (open == nullptr) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  if (open->database->isResourceDatabase()) return kSmErrBadArgument;
  if (request->dataLength > kMaxRecordSize) return kSmErrRecordTooLarge;
  if (request->dataLength > request->bufferSize ||
      (request->dataLength > 0 && request->buffer == nullptr)) {
    return kSmErrBadArgument;
  }
  if (request->category < 0 || request->category > 15) return kSmErrBadArgument;
  if (request->recordId > kMaxUniqueId) return kSmErrBadArgument;

  database::Record* existing =
      request->recordId == 0 ? nullptr : open->records->FindId(request->recordId);
  if (existing == nullptr && open->records->size() >= kSmMaxRecords) return kSmErrDatabaseFull;

  database::RecordData data = open->records->CopyBytes(request->buffer, request->dataLength);
  if (existing != nullptr) {
    existing->attributes = request->attributes;
    existing->category = static_cast<uint8_t>(request->category);
    existing->data = std::move(data);
  } else {
    const uint32_t id = request->recordId != 0 ? request->recordId : NewUniqueId(open);
    request->recordId = id;
    open->records->Append(id, request->attributes, static_cast<uint8_t>(request->category),
                          std::move(data));
  }
  MarkChanged(open);
  return 0;
}

int32_t StoreBackend::DeleteRecord(SmRecordRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  Opened* open = Lookup(request->handle);
  if (open == nullptr) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  if (!open->records->EraseId(request->recordId)) return kSmErrNotFound;
  MarkChanged(open);
  return 0;
}

int32_t StoreBackend::PurgeDeletedRecords(uint8_t handle) {
  Opened* open = Lookup(handle);
  if (open == nullptr) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  size_t before = open->records->size();
  open->records->EraseIf([](const database::Record& record) {
    return (record.attributes & (kSmRecordDeleted | kSmRecordArchived)) != 0;
  });
  if (open->records->size() != before) MarkChanged(open);
  return 0;
}

int32_t StoreBackend::ReadDatabaseList(uint8_t card, uint16_t firstIndex, uint8_t flags,
                                       SmDatabaseListEntry* entries, uint16_t* count) {
  if (entries == nullptr || count == nullptr) return kSmErrBadArgument;
  uint16_t room = *count;
  *count = 0;
  if (card != 0 || (flags & 1) == 0) return kSmErrNotFound;
  // The header fields answer: no database's records are read for the list.
  std::vector<store::Store::Listing> all = store_->Catalog();
  if (firstIndex >= all.size()) return kSmErrNotFound;
  uint16_t delivered = 0;
  for (size_t i = firstIndex; i < all.size() && delivered < room; ++i, ++delivered) {
    const database::Database& database = *all[i].database;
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
    for (auto& [h, open] : open_) {
      if (open.database == all[i].database) records = open.records->size();
    }
    entry.recordCount = static_cast<uint32_t>(records);
  }
  *count = delivered;
  return 0;
}

int32_t StoreBackend::ReadAppInfoBlock(uint8_t handle, SmBlockRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  Opened* open = Lookup(handle);
  if (open == nullptr) return kSmErrBadArgument;
  if (!open->database->appInfo.has_value()) return kSmErrNotFound;
  const database::Bytes& block = *open->database->appInfo;
  request->dataLength = static_cast<uint16_t>(std::min<size_t>(block.size(), 0xFFFF));
  if (request->buffer != nullptr) {
    size_t copied = std::min<size_t>(block.size(), request->bufferSize);
    if (copied > 0) std::memcpy(request->buffer, block.data(), copied);
  }
  return 0;
}

int32_t StoreBackend::WriteAppInfoBlock(uint8_t handle, const SmBlockRequest* request) {
  if (request == nullptr) return kSmErrBadArgument;
  Opened* open = Lookup(handle);
  if (open == nullptr) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  if (request->bufferSize > 0 && request->buffer == nullptr) return kSmErrBadArgument;
  // The first bufferSize bytes are replaced; stored bytes beyond them stay.
  if (!open->database->appInfo.has_value()) open->database->appInfo.emplace();
  database::Bytes& block = *open->database->appInfo;
  if (block.size() < request->bufferSize) block.resize(request->bufferSize);
  if (request->bufferSize > 0) std::memcpy(block.data(), request->buffer, request->bufferSize);
  MarkChanged(open);
  return 0;
}

int32_t StoreBackend::ReplaceBlock(uint8_t handle, Block block,
                                   std::optional<database::Bytes> bytes) {
  Opened* open = Lookup(handle);
  if (open == nullptr) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  if (bytes.has_value() && bytes->size() > 0xFFFF) return kSmErrRecordTooLarge;
  std::optional<database::Bytes>& stored =
      block == Block::kAppInfo ? open->database->appInfo : open->database->sortInfo;
  stored = std::move(bytes);
  MarkChanged(open);
  return 0;
}

int32_t StoreBackend::WriteResource(uint8_t handle, uint32_t type, uint16_t id,
                                    database::Bytes bytes) {
  Opened* open = Lookup(handle);
  if (open == nullptr || !open->database->isResourceDatabase()) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  if (bytes.size() > 0xFFFF) return kSmErrRecordTooLarge;
  std::vector<database::Resource>& resources = open->database->resources;
  auto found = std::find_if(resources.begin(), resources.end(), [&](const database::Resource& r) {
    return r.type == type && r.id == id;
  });
  if (found != resources.end()) {
    found->data = std::move(bytes);
  } else {
    if (resources.size() >= database::kPdbMaxEntries) return kSmErrDatabaseFull;
    resources.push_back({type, id, std::move(bytes)});
  }
  MarkChanged(open);
  return 0;
}

int32_t StoreBackend::DeleteResources(uint8_t handle, bool all, uint32_t type, uint16_t id) {
  Opened* open = Lookup(handle);
  if (open == nullptr || !open->database->isResourceDatabase()) return kSmErrBadArgument;
  if ((open->mode & kSmOpenWrite) == 0) return kSmErrReadOnly;
  std::vector<database::Resource>& resources = open->database->resources;
  const size_t before = resources.size();
  if (all) {
    resources.clear();
  } else {
    std::erase_if(resources,
                  [&](const database::Resource& r) { return r.type == type && r.id == id; });
    if (resources.size() == before) return kSmErrNotFound;
  }
  if (resources.size() != before) MarkChanged(open);
  return 0;
}

int32_t StoreBackend::FinishDatabase(uint8_t handle) {
  Opened* open = Lookup(handle);
  if (open == nullptr) return kSmErrBadArgument;
  bool cleared = false;
  open->records->ForEach([&cleared](database::Record& record) {
    if (record.attributes & kSmRecordDirty) {
      record.attributes = static_cast<uint8_t>(record.attributes & ~kSmRecordDirty);
      cleared = true;
    }
  });
  if (cleared) MarkChanged(open);
  return 0;
}

}  // namespace hotsync::session
