// The played handheld's answers to the requests about databases: the list, finding, opening,
// creating, closing and deleting one, its blocks, and the requests on an open database's
// handle.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "host/sync_manager.h"
#include "hotsync/netsync/dlp_databases.h"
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
using played::InfoOf;
using played::IsRom;
using played::SmAnswer;
using played::UndecodedAnswer;

// How the recorded handheld counts a database's bytes: 84 besides its records, and 20 for a
// record besides its data; its blocks do not count.
constexpr uint32_t kDatabaseBytes = 84;
constexpr uint32_t kRecordBytes = 20;

// The search flag of a find by type and creator that starts a new search.
constexpr uint8_t kSearchNew = 0x80;

}  // namespace

DlpAnswer PlayedHandheld::ReadDatabaseList(const DlpRequest& request) {
  ReadDatabaseListRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
  const std::vector<store::Store::Listing> catalog = store_->Catalog();
  if (decoded.start >= catalog.size()) return ErrorAnswer(request.function, kDlpErrNotFound);
  // The Sync Manager's list gives each database's record count as it is now, also of one open.
  uint16_t count = static_cast<uint16_t>(std::min<size_t>(catalog.size() - decoded.start, 0xFFFF));
  std::vector<SmDatabaseListEntry> entries(count);
  int32_t listed = backend_.ReadDatabaseList(0, decoded.start, 1, entries.data(), &count);
  if (listed != 0) return SmAnswer(request.function, listed);
  const size_t most = (decoded.which & kListMany) != 0 ? kPlayedListEntries : 1;
  ReadDatabaseListAnswer answer;
  for (uint16_t i = 0; i < count; ++i) {
    const database::Database& database = *catalog[entries[i].index].database;
    const bool wanted =
        IsRom(database) ? (decoded.which & kListRom) != 0 : (decoded.which & kListRam) != 0;
    if (!wanted) continue;
    if (answer.databases.size() == most) {
      answer.flags = kListMoreFollow;
      break;
    }
    DatabaseInfo info = InfoOf(database, entries[i].index);
    answer.lastIndex = entries[i].index;
    answer.databases.push_back(std::move(info));
  }
  if (answer.databases.empty()) return ErrorAnswer(request.function, kDlpErrNotFound);
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::FindDatabase(const DlpRequest& request) {
  FindDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  const std::vector<store::Store::Listing> catalog = store_->Catalog();
  size_t found = catalog.size();
  uint8_t handle = 0;
  switch (decoded.by) {
    case FindDatabaseRequest::kByName:
      if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
      for (size_t i = 0; i < catalog.size(); ++i) {
        if (catalog[i].database->name == decoded.name) found = i;
      }
      break;
    case FindDatabaseRequest::kByHandle: {
      const database::Database* database = backend_.OpenedDatabase(decoded.handle);
      if (database == nullptr) return ErrorAnswer(request.function, kDlpErrNoneOpen);
      for (size_t i = 0; i < catalog.size(); ++i) {
        if (catalog[i].database == database) found = i;
      }
      handle = decoded.handle;
      break;
    }
    case FindDatabaseRequest::kByTypeCreator:
      if ((decoded.searchFlags & kSearchNew) != 0) searchNext_ = 0;
      for (size_t i = searchNext_; i < catalog.size(); ++i) {
        const database::Database& database = *catalog[i].database;
        if ((decoded.type == 0 || database.type == decoded.type) &&
            (decoded.creator == 0 || database.creator == decoded.creator)) {
          found = i;
          break;
        }
      }
      searchNext_ = found == catalog.size() ? catalog.size() : found + 1;
      break;
  }
  if (found == catalog.size()) return ErrorAnswer(request.function, kDlpErrNotFound);
  const database::Database& database = *catalog[found].database;
  if (handle == 0) {
    for (const auto& [h, open] : open_) {
      if (open.name == database.name) handle = h;
    }
  }
  FindDatabaseAnswer answer;
  answer.card = 0;
  answer.localId = static_cast<uint32_t>(found + 1);
  answer.openReference = handle;
  // Found by its handle, the recorded handheld gives no index.
  answer.info = InfoOf(database, decoded.by == FindDatabaseRequest::kByHandle
                                     ? uint16_t{0xFFFF}
                                     : static_cast<uint16_t>(std::min<size_t>(found, 0xFFFF)));
  if ((decoded.options & kFindSizes) != 0) {
    // The records' sizes: of the open database from its records as they are now, else from
    // the store's (which reads the database's file for them).
    uint64_t count = 0;
    uint64_t data = 0;
    uint32_t largest = 0;
    const database::Database* whole =
        handle != 0 ? backend_.OpenedDatabase(handle) : store_->Find(database.name);
    if (whole == nullptr) return SmAnswer(request.function, kSmErrStorage);
    auto add = [&](size_t size) {
      ++count;
      data += size;
      largest = std::max(largest, static_cast<uint32_t>(size));
    };
    if (whole->isResourceDatabase()) {
      for (const database::Resource& resource : whole->resources) add(resource.data.size());
    } else if (handle != 0) {
      for (size_t i = 0; i < backend_.OpenedRecordCount(handle); ++i) {
        SmRecordRequest read{};
        read.handle = handle;
        read.recordIndex = static_cast<uint16_t>(i);
        if (backend_.ReadRecordByIndex(&read) == 0) add(read.dataLength);
      }
    } else {
      for (const database::Record& record : whole->records) add(record.data.size());
    }
    answer.hasSizes = true;
    answer.recordCount = static_cast<uint32_t>(count);
    answer.dataBytes = static_cast<uint32_t>(std::min<uint64_t>(data, 0xFFFFFFFFu));
    answer.totalBytes = static_cast<uint32_t>(
        std::min<uint64_t>(kDatabaseBytes + kRecordBytes * count + data, 0xFFFFFFFFu));
    answer.appBlockSize = whole->appInfo ? static_cast<uint32_t>(whole->appInfo->size()) : 0;
    answer.sortBlockSize = whole->sortInfo ? static_cast<uint32_t>(whole->sortInfo->size()) : 0;
    if ((decoded.options & kFindMaxRecordSize) != 0) answer.maxRecordSize = largest;
  }
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::OpenDb(const DlpRequest& request) {
  OpenDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
  const database::Database* rom = nullptr;
  for (const store::Store::Listing& listing : store_->Catalog()) {
    if (listing.database->name == decoded.name && IsRom(*listing.database)) rom = listing.database;
  }
  if (rom != nullptr && (decoded.mode & kSmOpenWrite) != 0) {
    return ErrorAnswer(request.function, kDlpErrReadOnly);
  }
  uint8_t handle = 0;
  int32_t opened = backend_.OpenDatabase(decoded.name.c_str(), 0, &handle, decoded.mode);
  if (opened != 0) return SmAnswer(request.function, opened);
  const database::Database* database = backend_.OpenedDatabase(handle);
  open_[handle] = {decoded.mode, 0, database->name, database->modificationNumber, false};
  return Encoded(request.function, [&](DlpAnswer* out) {
    return EncodeAnswer(kDlpOpenDatabase, DatabaseHandleAnswer{handle}, out);
  });
}

DlpAnswer PlayedHandheld::CreateDatabase(const DlpRequest& request) {
  CreateDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  SmCreateRequest create;
  std::memset(&create, 0, sizeof create);
  if (decoded.name.empty() || decoded.name.size() >= sizeof create.name) {
    return ErrorAnswer(request.function, kDlpErrParameter);
  }
  if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
  size_t inRam = 0;
  bool exists = false;
  for (const store::Store::Listing& listing : store_->Catalog()) {
    if (!IsRom(*listing.database)) ++inRam;
    if (listing.database->name == decoded.name) exists = true;
  }
  // A database of the name is refused as existing (by the backend), also when the RAM is full.
  if (!exists && inRam >= kPlayedMaxRamDatabases) {
    return ErrorAnswer(request.function, kDlpErrNotEnoughSpace);
  }
  create.creator = decoded.creator;
  create.type = decoded.type;
  // The recorded handheld marks every database made over the connection for backup.
  create.flags = uint32_t{decoded.attributes} | database::kDbAttrBackup;
  create.version = decoded.version;
  std::memcpy(create.name, decoded.name.data(), decoded.name.size());
  int32_t created = backend_.CreateDatabase(&create);
  if (created != 0) return SmAnswer(request.function, created);
  const database::Database* database = backend_.OpenedDatabase(create.handle);
  open_[create.handle] = {kSmOpenRead | kSmOpenWrite | kSmOpenExclusive, 0, database->name,
                          database->modificationNumber, true};
  Note(database->name, "created");
  return Encoded(request.function, [&](DlpAnswer* out) {
    return EncodeAnswer(kDlpCreateDatabase, DatabaseHandleAnswer{create.handle}, out);
  });
}

int32_t PlayedHandheld::CloseHandle(uint8_t handle) {
  auto found = open_.find(handle);
  if (found == open_.end()) return kSmErrBadArgument;
  const OpenDatabase open = found->second;
  open_.erase(found);
  const database::Database* database = backend_.OpenedDatabase(handle);  // stays the store's
  const int32_t closed = backend_.CloseDatabase(handle);
  if (database != nullptr && !open.created && closed == 0 &&
      database->modificationNumber != open.modificationNumber) {
    Note(open.name, "changed");
  }
  if (closed != 0) Note(open.name, "not written");
  return closed;
}

int32_t PlayedHandheld::CloseEverything() {
  int32_t first = 0;
  while (!open_.empty()) {
    const int32_t closed = CloseHandle(open_.begin()->first);
    if (first == 0) first = closed;
  }
  return first;
}

DlpAnswer PlayedHandheld::CloseDatabase(const DlpRequest& request) {
  CloseDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.all) return SmAnswer(request.function, CloseEverything());
  if (open_.count(decoded.handle) == 0) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  return SmAnswer(request.function, CloseHandle(decoded.handle));
}

DlpAnswer PlayedHandheld::DeleteDatabase(const DlpRequest& request) {
  DeleteDatabaseRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (decoded.card != 0) return ErrorAnswer(request.function, kDlpErrNotFound);
  for (const auto& [handle, open] : open_) {
    if (open.name == decoded.name) return ErrorAnswer(request.function, kDlpErrDatabaseOpen);
  }
  const database::Database* database = nullptr;
  for (const store::Store::Listing& listing : store_->Catalog()) {
    if (listing.database->name == decoded.name) database = listing.database;
  }
  if (database == nullptr) return ErrorAnswer(request.function, kDlpErrNotFound);
  if (IsRom(*database)) return ErrorAnswer(request.function, kDlpErrReadOnly);
  const int32_t removed = store_->Remove(decoded.name);
  if (removed == 0) Note(decoded.name, "deleted");
  return SmAnswer(request.function, removed);
}

DlpAnswer PlayedHandheld::ReadBlock(const DlpRequest& request) {
  ReadBlockRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  const database::Database* database = backend_.OpenedDatabase(decoded.handle);
  if (database == nullptr) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  const std::optional<Bytes>& block =
      decoded.kind == BlockKind::kAppInfo ? database->appInfo : database->sortInfo;
  if (!block.has_value()) return ErrorAnswer(request.function, kDlpErrNotFound);
  if (decoded.offset > block->size()) return ErrorAnswer(request.function, kDlpErrParameter);
  ReadBlockAnswer answer;
  answer.kind = decoded.kind;
  answer.blockSize = static_cast<uint16_t>(std::min<size_t>(block->size(), 0xFFFF));
  const size_t length = std::min<size_t>(block->size() - decoded.offset, decoded.size);
  answer.data.assign(block->begin() + decoded.offset, block->begin() + decoded.offset + length);
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

DlpAnswer PlayedHandheld::WriteBlock(const DlpRequest& request) {
  WriteBlockRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (open_.count(decoded.handle) == 0) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  // A block of no bytes removes the block, as on the handheld.
  std::optional<Bytes> bytes;
  if (!decoded.data.empty()) bytes = std::move(decoded.data);
  return SmAnswer(request.function,
                  backend_.ReplaceBlock(decoded.handle,
                                        decoded.kind == BlockKind::kAppInfo
                                            ? session::StoreBackend::Block::kAppInfo
                                            : session::StoreBackend::Block::kSortInfo,
                                        std::move(bytes)));
}

DlpAnswer PlayedHandheld::HandleRequest(const DlpRequest& request) {
  DatabaseHandleRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  auto found = open_.find(decoded.handle);
  if (found == open_.end()) return ErrorAnswer(request.function, kDlpErrNoneOpen);
  OpenDatabase& open = found->second;
  const uint8_t handle = decoded.handle;
  switch (decoded.function) {
    case kDlpCleanUpDatabase:
      return SmAnswer(request.function, backend_.PurgeDeletedRecords(handle));
    case kDlpResetSyncFlags:
      // Clearing the dirty bits writes the database: a handheld refuses it without write
      // access, and so for every database of its ROM.
      if ((open.mode & kSmOpenWrite) == 0 || IsRom(*backend_.OpenedDatabase(handle))) {
        return ErrorAnswer(request.function, kDlpErrReadOnly);
      }
      return SmAnswer(request.function, backend_.FinishDatabase(handle));
    case kDlpResetRecordIndex:
      open.nextModified = 0;
      return EmptyAnswer(request.function);
    case kDlpReadOpenDatabaseInfo: {
      // Of a resource database, its resources, as a handheld counts them.
      const database::Database* database = backend_.OpenedDatabase(handle);
      const size_t count = database->isResourceDatabase() ? database->resources.size()
                                                          : backend_.OpenedRecordCount(handle);
      ReadOpenDatabaseInfoAnswer answer{static_cast<uint16_t>(std::min<size_t>(count, 0xFFFF))};
      return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
    }
    case kDlpReadNextModifiedRecord: {
      const database::Database* database = backend_.OpenedDatabase(handle);
      if (database->isResourceDatabase()) {
        return ErrorAnswer(request.function, kDlpErrNotSupported);
      }
      const size_t count = backend_.OpenedRecordCount(handle);
      for (size_t i = open.nextModified; i < count; ++i) {
        SmRecordRequest read{};
        read.handle = handle;
        read.recordIndex = static_cast<uint16_t>(i);
        if (backend_.ReadRecordByIndex(&read) != 0) break;
        // A record deleted or archived is a change the desktop has to learn of too.
        if ((read.attributes & (kSmRecordDirty | kSmRecordDeleted | kSmRecordArchived)) != 0) {
          open.nextModified = i + 1;
          return RecordAt(kDlpReadNextModifiedRecord, handle, i, 0, 0xFFFF);
        }
      }
      open.nextModified = count;
      return ErrorAnswer(request.function, kDlpErrNotFound);
    }
    default:
      return ErrorAnswer(request.function, kDlpErrIllegalRequest);
  }
}

}  // namespace hotsync::netsync
