// List items: one entry of a list carried from the desktop to a handheld list database, and
// its handheld record (a project record or a name record; the layouts are in layouts.h).
#ifndef VORNSYNC_HANDHELD_LIST_ITEM_H_
#define VORNSYNC_HANDHELD_LIST_ITEM_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "handheld/block_pool.h"
#include "host/sync_manager.h"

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
  // A text held inline is copied as its 16 bytes.
  ItemText(const ItemText& other) {
    if (other.far()) {
      std::memset(bytes_, 0, kStorage);
      assign(other.view());
    } else {
      std::memcpy(bytes_, other.bytes_, kStorage);
    }
  }
  ItemText(ItemText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, kStorage);
    std::memset(other.bytes_, 0, kStorage);
  }
  ItemText& operator=(const ItemText& other) {
    if (this == &other) return *this;
    if (other.far()) {
      assign(other.view());
    } else {
      Release();
      std::memcpy(bytes_, other.bytes_, kStorage);
    }
    return *this;
  }
  ItemText& operator=(ItemText&& other) noexcept {
    if (this != &other) {
      Release();
      std::memcpy(bytes_, other.bytes_, kStorage);
      std::memset(other.bytes_, 0, kStorage);
    }
    return *this;
  }
  ItemText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ~ItemText() { Release(); }

  // Inline, so that a text held inline is set where it is given, with no call.
  void assign(std::string_view text) {
    const size_t size = text.size();
    if constexpr (std::endian::native == std::endian::little) {
      if (size <= kInline) {
        // The text may lie in this one's own storage, inline or in its block: it is read into
        // the two words before anything changes.
        uint64_t low, high;
        InlineWords(text.data(), size, &low, &high);
        high |= uint64_t{size} << (8 * (kTag - 8));
        Release();
        std::memcpy(bytes_, &low, sizeof low);
        std::memcpy(bytes_ + 8, &high, sizeof high);
        return;
      }
    }
    AssignOther(text);
  }
  void assign(const char* data, size_t size) { assign(std::string_view(data, size)); }
  void clear() noexcept {
    Release();
    std::memset(bytes_, 0, kStorage);
  }
  // As std::string::resize: a longer text is filled with zero bytes.
  void resize(size_t size);
  // The bytes that AssignUpToZero reads whatever the size of the text.
  static constexpr size_t kZeroScanBytes = 16;
  // Sets the text to the bytes at data up to the first zero byte and returns its size.
  // REQUIRES: a zero byte at or after data, and at least kZeroScanBytes bytes readable there.
  // Inline, so that the texts of a record are read in one loop with no call for each: a text
  // that ends within the first 16 bytes fits inline, and its size and bytes come from the two
  // words read there, with no copy of a size known only now.
  size_t AssignUpToZero(const char* data) {
    if constexpr (std::endian::native == std::endian::little) {
      static_assert(kZeroScanBytes == kStorage);
      uint64_t low, high = 0;
      std::memcpy(&low, data, sizeof low);
      size_t size = 0;
      uint64_t zeros = ZeroBytes(low);
      if (zeros != 0) {
        size = static_cast<size_t>(std::countr_zero(zeros)) / 8;
        low = LowBytes(low, size);
      } else {
        std::memcpy(&high, data + 8, sizeof high);
        zeros = ZeroBytes(high);
        if (zeros == 0) return AssignLongUpToZero(data);
        const size_t tail = static_cast<size_t>(std::countr_zero(zeros)) / 8;
        size = 8 + tail;
        high = LowBytes(high, tail);
      }
      high |= uint64_t{size} << (8 * (kTag - 8));
      Release();
      std::memcpy(bytes_, &low, sizeof low);
      std::memcpy(bytes_ + 8, &high, sizeof high);
      return size;
    }
    return AssignLongUpToZero(data);
  }

  bool empty() const noexcept { return size() == 0; }
  size_t size() const noexcept {
    return far() ? FarSize() : static_cast<unsigned char>(bytes_[kTag]);
  }
  const char* data() const noexcept { return far() ? FarData() : bytes_; }
  std::string_view view() const noexcept { return std::string_view(data(), size()); }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }

  // Two texts held inline are compared as their 16 bytes; a text is held in a block exactly when
  // it is longer than an inline one.
  friend bool operator==(const ItemText& a, const ItemText& b) noexcept {
    if (!a.far() && !b.far()) return std::memcmp(a.bytes_, b.bytes_, kStorage) == 0;
    return a.far() && b.far() && a.view() == b.view();
  }
  // A hash of the text, mixed into seed: equal texts hash alike. Inline, so that a text held
  // inline is hashed as its two words where it is asked for.
  uint64_t Hash(uint64_t seed) const noexcept {
    if (far()) return FarHash(seed);
    // An inline text is its 16 bytes, zero after the text: two words, whatever the byte order.
    uint64_t words[2];
    std::memcpy(words, bytes_, kStorage);
    return MixHash(MixHash(seed, words[0]), words[1]);
  }
  // One step of Hash: word mixed into state.
  static uint64_t MixHash(uint64_t state, uint64_t word) noexcept {
    state = (state ^ word) * 0x9E3779B97F4A7C15u;
    return state ^ (state >> 32);
  }
  friend bool operator==(const ItemText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const ItemText& a, const std::string& b) noexcept { return a.view() == b; }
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
  char* FarData() const noexcept {
    char* data = nullptr;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  uint32_t FarSize() const noexcept {
    uint32_t size = 0;
    std::memcpy(&size, bytes_ + kFarSize, sizeof size);
    return size;
  }
  // Inline, so that releasing a text held inline is a test of its tag.
  void Release() noexcept {
    if (far()) ReleasePoolBlock(FarData(), FarSize());
  }
  // The high bit of each zero byte of word, and perhaps of bytes after the first zero one; the
  // lowest bit set is always that of the first zero byte (the first byte read on a
  // little-endian machine).
  static constexpr uint64_t ZeroBytes(uint64_t word) {
    return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
  }
  // The low count (at most 7) bytes of word.
  static constexpr uint64_t LowBytes(uint64_t word, size_t count) {
    return word & ((uint64_t{1} << (8 * count)) - 1);
  }
  // The bytes of a text of at most 15 bytes as the two words of inline storage, zero after the
  // text, read with a few loads whatever its size (overlapping ones, whose common bytes agree)
  // instead of a copy of a size known only now. Little-endian only: the first byte is the low
  // byte of each word.
  static void InlineWords(const char* data, size_t size, uint64_t* low, uint64_t* high) {
    *low = 0;
    *high = 0;
    if (size > 8) {
      uint64_t tail;
      std::memcpy(low, data, 8);
      std::memcpy(&tail, data + size - 8, 8);
      *high = tail >> (8 * (16 - size));  // bytes 8 to size - 1
    } else if (size >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, data, 4);
      std::memcpy(&tail, data + size - 4, 4);
      *low = head | (uint64_t{tail} << (8 * (size - 4)));
    } else if (size > 0) {
      const auto byte = [data](size_t at) {
        return uint64_t{static_cast<unsigned char>(data[at])};
      };
      *low = byte(0) | (byte(size / 2) << (8 * (size / 2))) | (byte(size - 1) << (8 * (size - 1)));
    }
  }
  // assign of a text that the inline path above does not take.
  void AssignOther(std::string_view text);
  // Releases the text and holds the size bytes of block, which AllocatePoolBlock(size) gave.
  void SetFar(char* block, size_t size) noexcept;
  // The size of a text held in a block, which holds as many bytes as it needs.
  void SetFarSize(size_t size) noexcept;
  // Hash of a text held in a block.
  uint64_t FarHash(uint64_t seed) const noexcept;
  // AssignUpToZero of a text that does not end within the first kZeroScanBytes bytes.
  size_t AssignLongUpToZero(const char* data);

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
  // Provided, not defaulted: std::make_unique then builds an item from its members' initializers
  // alone, without zeroing the whole object first.
  CProjectItem() noexcept {}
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
  CNameItem() noexcept {}  // as CProjectItem's
  bool IsSameItem(const CListItem& other) const override;
  bool IsIdentical(const CListItem& other) const override;
  void PackRecord(SmRecordRequest* request) const override;
  void UnpackRecord(const SmRecordRequest& request) override;
  void SameItemKey(std::string* key) const override;
  size_t SameItemHash() const override;

  ItemText name;
};

// A desktop or handheld list; the list owns its items. Its nodes live in the block pool too.
using ItemList = std::list<std::unique_ptr<CListItem>, PoolAllocator<std::unique_ptr<CListItem>>>;

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_LIST_ITEM_H_
