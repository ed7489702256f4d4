// The list synchronizer: writes one desktop list into its handheld list database, keeping the
// records the user created on the handheld ("custom" records) unless the lists are to be
// replaced, and settling the records the conduit wrote earlier ("Conduit Created" records)
// against the desktop list.
#ifndef VORNSYNC_HANDHELD_LIST_SYNCHRONIZER_H_
#define VORNSYNC_HANDHELD_LIST_SYNCHRONIZER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "handheld/database_access.h"
#include "handheld/layouts.h"
#include "handheld/list_item.h"
#include "host/sync_manager.h"

namespace vornsync {

class CListSynchronizer {
 public:
  // Stores the five values; the database is not touched.
  CListSynchronizer(std::string listLabel, std::string listDatabaseName, uint32_t listCreator,
                    uint32_t listType, uint16_t listVersion);
  virtual ~CListSynchronizer();
  CListSynchronizer(const CListSynchronizer&) = delete;
  CListSynchronizer& operator=(const CListSynchronizer&) = delete;

  // Size of the record buffer for this list's records.
  virtual uint16_t RecordBufferSize() const = 0;

  // Opens (or creates) the database, reconciles it with desktop, writes the desktop items that
  // remain (replacing their matched records, or as new records) and closes it; every step is
  // logged. Items settled against identical records leave desktop and are released; an item
  // may be exchanged for the one read from its record (retainChanges). A database that can be
  // neither opened nor created is logged and skipped, desktop unchanged. When a read failed,
  // no new record is added: the desktop item may be one of the records that were not read.
  // True only when the list is wholly on the handheld: the database was opened or created,
  // Reconcile succeeded, every add and update succeeded and the close returned 0 (a failed
  // close is logged).
  virtual bool WriteList(ItemList& desktop, bool replaceLists, bool retainChanges);

  // Reads every record of the open database (deleting the custom ones when replaceLists),
  // settles the conduit-created ones against desktop (SettleLists: CProjectListSynchronizer and
  // CNameListSynchronizer settle each as it is read, with ListSettler; a subclass of them calls
  // Settle with the whole list), deletes those left over, purges and logs the counts. The
  // handheld items are all released before it returns. A read that fails ends the reading
  // there and is logged; the records not read are neither settled nor deleted. True when the
  // reading reached the end of the database and every delete and the purge succeeded.
  virtual bool Reconcile(ItemList& desktop, bool replaceLists, bool retainChanges);

  // A new empty item of this list's kind.
  virtual std::unique_ptr<CListItem> NewItem() const = 0;

  // Whether the record just read into request carries the conduit's origin mark.
  virtual bool IsConduitCreated(const SmRecordRequest& request) const = 0;

  // Zeroes request, sets its handle and record index 0 and attaches a buffer of
  // RecordBufferSize() bytes, released with the RecordBuffer returned.
  [[nodiscard]] RecordBuffer PrepareRequest(SmRecordRequest* request) const;

  const std::string label;
  const std::string databaseName;
  const uint32_t creator;
  const uint32_t type;
  const uint16_t version;
  uint8_t handle = 0;       // 0 when no database is open
  bool readFailed = false;  // the last Reconcile's reading ended in an error
  // Called once by Reconcile, when set, before anything of a non-empty desktop list can change
  // (as the first conduit-created record is read, or before a subclass's Settle): a caller that
  // needs the list as it was given copies what it needs then, and otherwise finds it unchanged
  // after WriteList.
  std::function<void()> beforeDesktopChanges;

 protected:
  // Settles handheld against desktop; the records retained. SettleLists unless overridden.
  virtual int Settle(ItemList& desktop, ItemList& handheld, bool retainChanges);

 private:
  // Packs item into a request of its own and writes it as a record: a new one when its
  // recordId is 0, else over that record. The Sync Manager's result.
  int32_t WriteRecord(const CListItem& item);
};

// The projects database: CProjectItem records in a 210-byte buffer; a record is the conduit's
// when bit 0 of its origin marker (bytes 10-13) is set.
class CProjectListSynchronizer : public CListSynchronizer {
 public:
  using CListSynchronizer::CListSynchronizer;

  // Room for the longest record the conduit writes, and a little more.
  static constexpr uint16_t kRecordBufferSize = 210;
  static_assert(kRecordBufferSize >= kProjectRecordMaxSize);

  uint16_t RecordBufferSize() const override { return kRecordBufferSize; }
  std::unique_ptr<CListItem> NewItem() const override;
  // A record too short to hold the marker is a custom record.
  bool IsConduitCreated(const SmRecordRequest& request) const override;
};

// The seven name list databases: CNameItem records in a 69-byte buffer; a record is the
// conduit's when its category is 1.
class CNameListSynchronizer : public CListSynchronizer {
 public:
  using CListSynchronizer::CListSynchronizer;

  static constexpr uint16_t kRecordBufferSize = kNameRecordMaxSize;

  uint16_t RecordBufferSize() const override { return kRecordBufferSize; }
  std::unique_ptr<CListItem> NewItem() const override;
  bool IsConduitCreated(const SmRecordRequest& request) const override;
};

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_LIST_SYNCHRONIZER_H_
