// List items: one entry of a list carried from the desktop to a handheld list database, and
// its handheld record (a project record or a name record; the layouts are in layouts.h).
#ifndef VORNSYNC_HANDHELD_LIST_ITEM_H_
#define VORNSYNC_HANDHELD_LIST_ITEM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "host/sync_manager.h"
#include "util/block_pool.h"

namespace vornsync {

// A text of a list item, of any length, in 16 bytes: up to 15 bytes are held in the object
// itself (the texts of most entries), a longer text in a block of the pool. A list of tens of
// thousands of items then holds its texts with no heap call for each and none of the room that
// a std::string keeps for itself. It reads like a std::string: compared with texts, joined to
// them with +, shown on a stream.
class ItemText {
 public:
  ItemText() noexcept : bytes_{} {}
  explicit ItemText(std::string_view text) : ItemText() { assign(text); }
  ItemText(const ItemText& other) : ItemText() { assign(other.view()); }
  ItemText(ItemText&& other) noexcept;
  ItemText& operator=(const ItemText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  ItemText& operator=(ItemText&& other) noexcept;
  ItemText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ~ItemText() { Release(); }

  void assign(std::string_view text);
  void assign(const char* data, size_t size) { assign(std::string_view(data, size)); }
  void clear() noexcept {
    Release();
    std::memset(bytes_, 0, kStorage);
  }
  // As std::string::resize: a longer text is filled with zero bytes.
  void resize(size_t size);

  bool empty() const noexcept { return size() == 0; }
  size_t size() const noexcept;
  const char* data() const noexcept;
  std::string_view view() const noexcept { return std::string_view(data(), size()); }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }

  // Two texts held inline are compared as their 16 bytes; a text is held in a block exactly when
  // it is longer than an inline one.
  friend bool operator==(const ItemText& a, const ItemText& b) noexcept {
    if (!a.far() && !b.far()) return std::memcmp(a.bytes_, b.bytes_, kStorage) == 0;
    return a.far() && b.far() && a.view() == b.view();
  }
  // A hash of the text, mixed into seed: equal texts hash alike.
  uint64_t Hash(uint64_t seed) const noexcept;
  friend bool operator==(const ItemText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const ItemText& a, const std::string& b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const ItemText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::string operator+(const ItemText& a, std::string_view b);
  friend std::string operator+(std::string_view a, const ItemText& b);
  friend std::string operator+(const ItemText& a, const ItemText& b);
  friend std::string operator+(const ItemText& a, const std::string& b);
  friend std::string operator+(const std::string& a, const ItemText& b);
  friend std::string operator+(std::string&& a, const ItemText& b);
  friend std::string operator+(const ItemText& a, const char* b);
  friend std::string operator+(const char* a, const ItemText& b);
  friend std::string operator+(const ItemText& a, char b);
  friend std::string operator+(char a, const ItemText& b);
  friend std::ostream& operator<<(std::ostream& out, const ItemText& text);

 private:
  // bytes_[kTag] is the size of a text held inline (the bytes after it up to the tag are zero),
  // or kFar: then the first bytes hold the block's address and the bytes from kFarSize on its
  // size.
  static constexpr size_t kStorage = 16;
  static constexpr size_t kTag = kStorage - 1;
  static constexpr size_t kInline = kTag;
  static constexpr unsigned char kFar = 0xFF;
  static constexpr size_t kFarSize = 8;
  static_assert(sizeof(char*) <= kFarSize && kFarSize + sizeof(uint32_t) <= kTag);

  bool far() const noexcept { return static_cast<unsigned char>(bytes_[kTag]) == kFar; }
  char* FarData() const noexcept;
  uint32_t FarSize() const noexcept;
  void Release() noexcept;

  char bytes_[kStorage];
};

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
  // them (the storage of *key is reused).
  virtual void SameItemKey(std::string* key) const = 0;
  // A hash of what IsSameItem compares: equal for two items of one kind that are the same item.
  // The list synchronizer finds matching items by it, and then compares them with IsSameItem.
  virtual size_t SameItemHash() const = 0;

  uint32_t recordId = 0;
  uint32_t handheldValue = 0;
  uint8_t attributes = 0;
};

class CProjectItem final : public CListItem {
 public:
  bool IsSameItem(const CListItem& other) const override;
  bool IsIdentical(const CListItem& other) const override;
  void PackRecord(SmRecordRequest* request) const override;
  void UnpackRecord(const SmRecordRequest& request) override;
  void SameItemKey(std::string* key) const override;
  size_t SameItemHash() const override;

  // The small fields first, where they fill the room left after the base class's fields.
  uint8_t rateFraction = 0;
  int8_t rateSign = 1;
  bool hidden = false;
  int32_t rateWhole = 0;
  ItemText name;
  ItemText client;
  ItemText workOrder;
  ItemText other;
};

class CNameItem final : public CListItem {
 public:
  bool IsSameItem(const CListItem& other) const override;
  bool IsIdentical(const CListItem& other) const override;
  void PackRecord(SmRecordRequest* request) const override;
  void UnpackRecord(const SmRecordRequest& request) override;
  void SameItemKey(std::string* key) const override;
  size_t SameItemHash() const override;

  // A new name item with this item's name, recordId, handheldValue and attributes.
  std::unique_ptr<CNameItem> Clone() const;

  ItemText name;
};

// A desktop or handheld list; the list owns its items. Its nodes live in the block pool too.
using ItemList =
    std::list<std::unique_ptr<CListItem>, PoolAllocator<std::unique_ptr<CListItem>>>;

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_LIST_ITEM_H_
