// List items: one entry of a list carried from the desktop to a handheld list database, and
// its handheld record (a project record or a name record; the layouts are in layouts.h).
#ifndef VORNSYNC_HANDHELD_LIST_ITEM_H_
#define VORNSYNC_HANDHELD_LIST_ITEM_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "host/sync_manager.h"
#include "util/block_pool.h"

namespace vornsync {

class CListItem {
 public:
  virtual ~CListItem() = default;

  // Items live in the block pool: a list of tens of thousands of them is built and released
  // without a heap call for each.
  static void* operator new(size_t size) { return AllocatePoolBlock(size); }
  static void operator delete(void* item, size_t size) noexcept { ReleasePoolBlock(item, size); }

  // Whether other (always of the same kind) is the same entry.
  virtual bool IsSameItem(const CListItem& other) const = 0;
  // Whether other is equal in every compared field.
  virtual bool IsIdentical(const CListItem& other) const = 0;
  // Sets the request's record id and attribute byte; each kind then sets the category, writes
  // the record at the start of the attached buffer and sets the data length to its size. A
  // buffer without room for the record (206 bytes hold any project, 69 any name) is left
  // untouched and the data length set to 0. Handle, record index and buffer size stay.
  virtual void PackRecord(SmRecordRequest* request) const;
  // Fills the item from a record just read into the request; never reads past the record's
  // data or the attached buffer.
  virtual void UnpackRecord(const SmRecordRequest& request);
  // Sets *key to a text that two items of one kind share exactly when IsSameItem holds between
  // them (the storage of *key is reused); the list synchronizer finds matching items by it.
  virtual void SameItemKey(std::string* key) const = 0;

  uint32_t recordId = 0;
  uint32_t handheldValue = 0;
  uint8_t attributes = 0;
};

class CProjectItem : public CListItem {
 public:
  bool IsSameItem(const CListItem& other) const override;
  bool IsIdentical(const CListItem& other) const override;
  void PackRecord(SmRecordRequest* request) const override;
  void UnpackRecord(const SmRecordRequest& request) override;
  void SameItemKey(std::string* key) const override;

  // The small fields first, where they fill the room left after the base class's fields.
  uint8_t rateFraction = 0;
  int8_t rateSign = 1;
  bool hidden = false;
  int32_t rateWhole = 0;
  std::string name;
  std::string client;
  std::string workOrder;
  std::string other;
};

class CNameItem : public CListItem {
 public:
  bool IsSameItem(const CListItem& other) const override;
  bool IsIdentical(const CListItem& other) const override;
  void PackRecord(SmRecordRequest* request) const override;
  void UnpackRecord(const SmRecordRequest& request) override;
  void SameItemKey(std::string* key) const override;

  // A new name item with this item's name, recordId, handheldValue and attributes.
  std::unique_ptr<CNameItem> Clone() const;

  std::string name;
};

// A desktop or handheld list; the list owns its items. Its nodes live in the block pool too.
using ItemList =
    std::list<std::unique_ptr<CListItem>, PoolAllocator<std::unique_ptr<CListItem>>>;

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_LIST_ITEM_H_
