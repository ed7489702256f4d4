#include "handheld/list_synchronizer.h"

#include <cstring>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>

#include "handheld/database_access.h"
#include "handheld/layouts.h"
#include "handheld/list_settling.h"
#include "util/byte_order.h"
#include "util/log.h"

namespace vornsync {
namespace {

// Record indexes are 16-bit: a database that answered beyond the last of them would make the
// index wrap and the reading start over.
constexpr uint32_t kLastRecordIndex = 0xFFFF;
// Every read either moves to the next index or deletes a record; a database holds at most
// kSmMaxRecords records, so a sound host never needs more reads than this. The bound keeps a
// host that reports deletes it does not carry out from holding the reading for ever.
constexpr uint32_t kMostReads = 2 * (kLastRecordIndex + 1);

// Record buffers up to this size are put on the stack for a write.
constexpr size_t kStackRecordBufferSize = 256;

// The origin marker of a project record ends here (layouts.h).
constexpr size_t kOriginMarkerEnd = kProjectOriginOffset + 4;

}  // namespace

CListSynchronizer::CListSynchronizer(std::string listLabel, std::string listDatabaseName,
                                     uint32_t listCreator, uint32_t listType, uint16_t listVersion)
    : label(std::move(listLabel)),
      databaseName(std::move(listDatabaseName)),
      creator(listCreator),
      type(listType),
      version(listVersion) {}

CListSynchronizer::~CListSynchronizer() = default;

RecordBuffer CListSynchronizer::PrepareRequest(SmRecordRequest* request) const {
  std::memset(request, 0, sizeof *request);
  request->handle = handle;
  request->recordIndex = 0;
  return RecordBuffer(request, RecordBufferSize());
}

bool CListSynchronizer::WriteList(ItemList& desktop, bool replaceLists, bool retainChanges) {
  int created = 0;
  int32_t result =
      OpenOrCreateDatabase(&handle, databaseName.c_str(), creator, type, version, &created);
  if (result != 0) {
    LogText(Format("  Error opening %s database on handheld. (%d).", label.c_str(),
                   static_cast<int>(result)),
            activity::kListAdd);
    return false;
  }

  bool complete = Reconcile(desktop, replaceLists, retainChanges);

  int added = 0;
  int updated = 0;
  for (const auto& item : desktop) {
    if (item->recordId == 0 && readFailed) continue;  // complete is false already
    if (item->recordId != 0) {
      result = WriteRecord(*item);
      if (result != 0) {
        LogText(Format("  Error updating %s record on handheld. (%d).", label.c_str(),
                       static_cast<int>(result)),
                activity::kListUpdate);
        complete = false;
        break;
      }
      ++updated;
    } else {
      result = WriteRecord(*item);
      if (result != 0) {
        LogText(Format("  Error adding %s record on handheld. (%d).", label.c_str(),
                       static_cast<int>(result)),
                activity::kListAdd);
        complete = false;
        break;
      }
      ++added;
    }
  }
  if (added != 0) LogText(Format("  Added %d %s to the handheld.", added, label.c_str()));
  if (updated != 0) LogText(Format("  Updated %d %s on the handheld.", updated, label.c_str()));

  if (handle != 0) {
    // Until the close succeeds, the host may not have put the changes on the handheld.
    result = CloseDatabase(handle);
    handle = 0;
    if (result != 0) {
      LogText(Format("  Error closing %s database on handheld. (%d).", label.c_str(),
                     static_cast<int>(result)),
              activity::kListAdd);
      complete = false;
    }
  }
  return complete;
}

bool CListSynchronizer::Reconcile(ItemList& desktop, bool replaceLists, bool retainChanges) {
  // Reading: the conduit-created records become the handheld list; a deleted custom record
  // makes the next record answer at the same index. A custom record that cannot be deleted
  // stays, so the reading moves past it. "Not found" is the normal end.
  ItemList handheld;
  // The two kinds' own synchronizers settle each record as it is read (the same result as
  // Settle's over the whole list, without holding every record's item at once); a subclass,
  // which may settle in its own way, gets the whole list.
  std::unique_ptr<ListSettler> settler;
  if (typeid(*this) == typeid(CProjectListSynchronizer) ||
      typeid(*this) == typeid(CNameListSynchronizer)) {
    settler = std::make_unique<ListSettler>(desktop, retainChanges);
  }
  // Counts are plain ints: a database holds up to 65,535 records, more than a 16-bit signed
  // count can show.
  int customDeleted = 0;
  bool deletesFailed = false;
  int32_t readResult = kSmErrNotFound;
  SmRecordRequest request;
  const RecordBuffer buffer = PrepareRequest(&request);
  // The item that the next conduit-created record is read into: one that the settler did not
  // keep is used again, so that a record settled against the desktop costs no item of its own.
  std::unique_ptr<CListItem> item;
  // The settler changes the desktop list only against conduit-created records; a subclass's
  // Settle may change it in any case.
  bool desktopMayChange = false;
  if (request.buffer == nullptr) {
    readResult = kSmErrGeneric;
  } else {
    uint32_t index = 0;
    for (uint32_t reads = 0; index <= kLastRecordIndex && reads < kMostReads; ++reads) {
      request.recordIndex = static_cast<uint16_t>(index);
      readResult = SmReadRecordByIndex(&request);
      if (readResult != 0) break;
      if (IsConduitCreated(request)) {
        if (!desktopMayChange && !desktop.empty()) {
          desktopMayChange = true;
          if (beforeDesktopChanges) beforeDesktopChanges();
        }
        if (item == nullptr) item = NewItem();
        // A moved-from unique_ptr is null: the line above made a new item after a move.
        item->UnpackRecord(request);  // NOLINT(bugprone-use-after-move)
        if (settler != nullptr) {
          settler->Add(&item, &handheld);
        } else {
          handheld.push_back(std::move(item));
        }
        ++index;
      } else if (!replaceLists) {
        ++index;
      } else if (SmDeleteRecord(&request) == 0) {
        ++customDeleted;
      } else {
        deletesFailed = true;
        ++index;
      }
    }
  }
  item.reset();
  if (customDeleted != 0) {
    LogText(Format("  Deleted %d custom %s records.", customDeleted, label.c_str()));
  }
  // The records beyond a failed read are unknown: a desktop item added now could repeat one of
  // them, so WriteList adds nothing this time (the next synchronization does).
  readFailed = readResult != 0 && readResult != kSmErrNotFound;
  // Only "not found" is the end of the database; a reading cut off by the index bound left
  // records unread as well.
  const bool readToTheEnd = readResult == kSmErrNotFound;
  if (readFailed) {
    LogText(Format("  Error reading %s records from handheld. (%d).", label.c_str(),
                   static_cast<int>(readResult)),
            activity::kListAdd);
  }

  if (settler == nullptr && !desktopMayChange && !desktop.empty()) {
    desktopMayChange = true;
    if (beforeDesktopChanges) beforeDesktopChanges();
  }
  const int retained =
      settler != nullptr ? settler->retained() : Settle(desktop, handheld, retainChanges);
  settler.reset();

  // Deleting what no desktop item claimed. Items with record id 0 are desktop items that an
  // exchange put here; they have no record.
  int staleDeleted = 0;
  for (const auto& stale : handheld) {
    if (stale->recordId == 0) continue;
    SmRecordRequest remove;
    std::memset(&remove, 0, sizeof remove);
    remove.handle = handle;
    remove.recordIndex = 0;
    remove.recordId = stale->recordId;
    if (SmDeleteRecord(&remove) == 0) {
      ++staleDeleted;
    } else {
      deletesFailed = true;
    }
  }
  handheld.clear();

  int32_t purge = SmPurgeDeletedRecords(handle);
  if (retained != 0) {
    LogText(Format("  Retained %d Conduit Created %s records on the handheld.", retained,
                   label.c_str()));
  }
  if (staleDeleted != 0) {
    LogText(Format("  Deleted %d Conduit Created %s records from the handheld.", staleDeleted,
                   label.c_str()));
  }
  if (purge != 0) LogText("  Error purging project from handheld.", activity::kPurge);
  return readToTheEnd && !deletesFailed && purge == 0;
}

int CListSynchronizer::Settle(ItemList& desktop, ItemList& handheld, bool retainChanges) {
  return SettleLists(desktop, handheld, retainChanges);
}

int32_t CListSynchronizer::WriteRecord(const CListItem& item) {
  SmRecordRequest request;
  // The buffer of a list record fits on the stack, so that a write costs no heap call; a larger
  // one is allocated as PrepareRequest does.
  uint8_t stackBuffer[kStackRecordBufferSize];
  const uint16_t bufferSize = RecordBufferSize();
  std::memset(&request, 0, sizeof request);
  request.handle = handle;
  request.recordIndex = 0;
  std::optional<RecordBuffer> heapBuffer;
  if (bufferSize <= sizeof stackBuffer) {
    std::memset(stackBuffer, 0, bufferSize);
    request.buffer = stackBuffer;
    request.bufferSize = bufferSize;
  } else {
    heapBuffer.emplace(&request, bufferSize);
  }
  int32_t result = kSmErrGeneric;
  // Without a buffer there is nothing to write; an empty record must not replace a list entry.
  if (request.buffer != nullptr) {
    item.PackRecord(&request);
    if (request.dataLength != 0) result = SmWriteRecord(&request);
  }
  return result;
}

std::unique_ptr<CListItem> CProjectListSynchronizer::NewItem() const {
  return std::make_unique<CProjectItem>();
}

bool CProjectListSynchronizer::IsConduitCreated(const SmRecordRequest& request) const {
  if (request.buffer == nullptr || request.dataLength < kOriginMarkerEnd ||
      request.bufferSize < kOriginMarkerEnd) {
    return false;
  }
  return (GetBig32(request.buffer + kProjectOriginOffset) & kOriginConduit) != 0;
}

std::unique_ptr<CListItem> CNameListSynchronizer::NewItem() const {
  return std::make_unique<CNameItem>();
}

bool CNameListSynchronizer::IsConduitCreated(const SmRecordRequest& request) const {
  return request.category == kConduitNameCategory;
}

}  // namespace vornsync
