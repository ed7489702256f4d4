#include "handheld/list_item.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "handheld/layouts.h"

namespace vornsync {

// A text held in a block, or one held inline on a machine of another byte order.
void ItemText::AssignOther(std::string_view text) {
  const size_t size = text.size();
  if (size > kInline) {
    // A block of the pool that holds as many bytes as the text needs is used again (an item
    // that records are read into one after the other keeps its blocks); the text may lie in
    // it, so it is moved within it.
    const auto rounded = [](size_t bytes) {
      return (bytes + kPoolBlockAlignment - 1) / kPoolBlockAlignment;
    };
    const bool reuse = far() && size <= kLargestPoolBlock && rounded(FarSize()) == rounded(size);
    if (size <= 2 * kStorage) {
      // The text (the most common long ones) is copied as two pieces of kStorage bytes,
      // overlapping ones whose common bytes agree, both read before anything is written.
      char head[kStorage], tail[kStorage];
      std::memcpy(head, text.data(), kStorage);
      std::memcpy(tail, text.data() + size - kStorage, kStorage);
      char* const block = reuse ? FarData() : static_cast<char*>(AllocatePoolBlock(size));
      std::memcpy(block, head, kStorage);
      std::memcpy(block + size - kStorage, tail, kStorage);
      if (reuse) {
        SetFarSize(size);
      } else {
        SetFar(block, size);
      }
      return;
    }
    // Texts of more than 4 GiB do not occur in a list: a list line is cut to its field limits.
    if (reuse) {
      std::memmove(FarData(), text.data(), size);
      SetFarSize(size);
      return;
    }
    char* block = static_cast<char*>(AllocatePoolBlock(size));
    std::memcpy(block, text.data(), size);
    SetFar(block, size);
    return;
  }
  // The text may lie in this one's own storage, inline or in its block: it is copied out
  // before anything changes.
  char inlineBytes[kStorage] = {};
  if (size > 0) std::memcpy(inlineBytes, text.data(), size);
  inlineBytes[kTag] = static_cast<char>(size);
  Release();
  std::memcpy(bytes_, inlineBytes, kStorage);
}

void ItemText::SetFarSize(size_t size) noexcept {
  const uint32_t size32 = static_cast<uint32_t>(size);
  std::memcpy(bytes_ + kFarSize, &size32, sizeof size32);
}

void ItemText::SetFar(char* block, size_t size) noexcept {
  Release();
  std::memcpy(bytes_, &block, sizeof block);
  const uint32_t size32 = static_cast<uint32_t>(size);
  std::memcpy(bytes_ + kFarSize, &size32, sizeof size32);
  bytes_[kTag] = static_cast<char>(kFar);
}

size_t ItemText::AssignLongUpToZero(const char* data) {
  const size_t size = std::strlen(data);
  assign(data, size);
  return size;
}

void ItemText::resize(size_t size) {
  const std::string_view now = view();
  if (size <= now.size()) {
    assign(now.substr(0, size));
    return;
  }
  std::string longer(now);
  longer.resize(size);
  assign(longer);
}

namespace {

// A hash of a text, eight bytes at a time.
uint64_t TextHash(std::string_view text, uint64_t seed) {
  uint64_t state = ItemText::MixHash(seed, text.size());
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    state = ItemText::MixHash(state, word);
  }
  uint64_t tail = 0;
  for (size_t shift = 0; at < text.size(); ++at, shift += 8) {
    tail |= uint64_t{static_cast<unsigned char>(text[at])} << shift;
  }
  return ItemText::MixHash(state, tail);
}

}  // namespace

uint64_t ItemText::FarHash(uint64_t seed) const noexcept { return TextHash(view(), seed); }

namespace {

std::string Joined(std::string_view a, std::string_view b) {
  std::string text;
  text.reserve(a.size() + b.size());
  text.append(a).append(b);
  return text;
}

}  // namespace

std::string operator+(const ItemText& a, std::string_view b) { return Joined(a, b); }
std::string operator+(std::string_view a, const ItemText& b) { return Joined(a, b); }
std::string operator+(const ItemText& a, const ItemText& b) { return Joined(a, b); }
std::string operator+(const ItemText& a, const std::string& b) { return Joined(a, b); }
std::string operator+(const std::string& a, const ItemText& b) { return Joined(a, b); }
std::string operator+(std::string&& a, const ItemText& b) {
  a.append(b.view());
  return std::move(a);
}
std::string operator+(const ItemText& a, const char* b) { return Joined(a, b); }
std::string operator+(const char* a, const ItemText& b) { return Joined(a, b); }
std::string operator+(const ItemText& a, char b) { return Joined(a, std::string_view(&b, 1)); }
std::string operator+(char a, const ItemText& b) { return Joined(std::string_view(&a, 1), b); }

std::ostream& operator<<(std::ostream& out, const ItemText& text) { return out << text.view(); }

namespace {

const uint8_t kNoBytes[1] = {0};

// The first limit characters of text.
std::string_view Cut(const ItemText& text, size_t limit) {
  return std::string_view(text.data(), std::min(text.size(), limit));
}

// The texts that a record holds from data on (size bytes of readable ones), one after the
// other, each up to its terminator; a text without one ends at the end of the record, and the
// texts after it are empty. Every text is found with a scan of its own bytes, and a text held
// inline costs no copy of its own: a record that ends with a terminator is scanned where it
// lies when the bytes after it can be read (a scan stops at its zero byte, read before any byte
// after the record); another is copied with zero bytes after it.
constexpr size_t kPaddedTexts = 256;

void ReadTexts(const uint8_t* data, size_t size, size_t readable, ItemText* const* texts,
               size_t count) {
  if (size > 0 && data[size - 1] == 0 && readable - size >= ItemText::kZeroScanBytes - 1) {
    const char* const chars = reinterpret_cast<const char*>(data);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      // at < size: a text starts at most at the last byte, the terminator.
      if (at == size) {
        texts[i]->clear();
      } else {
        at += texts[i]->AssignUpToZero(chars + at) + 1;
      }
    }
    return;
  }
  if (size <= kPaddedTexts) {
    char padded[kPaddedTexts + ItemText::kZeroScanBytes];
    if (size > 0) std::memcpy(padded, data, size);
    std::memset(padded + size, 0, ItemText::kZeroScanBytes);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      // at <= size: the scan reads no further than the zero bytes after the record.
      at = std::min(at + texts[i]->AssignUpToZero(padded + at) + 1, size);
    }
    return;
  }
  size_t at = 0;
  size_t i = 0;
  for (; i < count; ++i) {
    const void* zero = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
    const size_t stop =
        zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
    texts[i]->assign(reinterpret_cast<const char*>(data + at), stop - at);
    if (zero == nullptr) break;
    at = stop + 1;
  }
  while (++i < count) texts[i]->clear();
}

// The bytes of the record just read: the record's data as far as the attached buffer holds it,
// and the bytes of the buffer (or none), which may all be read.
const uint8_t* RecordData(const SmRecordRequest& request, size_t* size, size_t* readable) {
  if (request.buffer == nullptr) {
    *size = 0;
    *readable = 0;
    return kNoBytes;
  }
  *size = std::min<size_t>(request.dataLength, request.bufferSize);
  *readable = request.bufferSize;
  return request.buffer;
}

// The attached buffer's room, none without a buffer.
size_t BufferRoom(const SmRecordRequest& request) {
  return request.buffer == nullptr ? 0 : request.bufferSize;
}

}  // namespace

void CListItem::PackRecord(SmRecordRequest* request) const {
  request->recordId = recordId;
  request->attributes = attributes;
}

void CListItem::UnpackRecord(const SmRecordRequest& /*request*/) {}

// The classes are final: an item of another kind is one of another type.
bool CProjectItem::IsSameItem(const CListItem& item) const {
  if (typeid(item) != typeid(CProjectItem)) return false;
  const auto& project = static_cast<const CProjectItem&>(item);
  return name == project.name && client == project.client;
}

bool CProjectItem::IsIdentical(const CListItem& item) const {
  if (typeid(item) != typeid(CProjectItem)) return false;
  const auto& project = static_cast<const CProjectItem&>(item);
  return rateWhole == project.rateWhole && rateFraction == project.rateFraction &&
         rateSign == project.rateSign && hidden == project.hidden && name == project.name &&
         client == project.client && workOrder == project.workOrder && this->other == project.other;
}

void CProjectItem::SameItemKey(std::string* key) const {
  // The length of the name first, so that no two (name, client) pairs share a key whatever
  // bytes the texts hold.
  size_t length = name.size();
  key->assign(reinterpret_cast<const char*>(&length), sizeof length);
  key->append(name.view());
  key->append(client.view());
}

size_t CProjectItem::SameItemHash() const {
  const uint64_t hash = client.Hash(name.Hash(1));
  return static_cast<size_t>(hash ^ (hash >> 29));
}

// A request without room for the whole record gets no bytes and a data length of 0.
void CProjectItem::PackRecord(SmRecordRequest* request) const {
  CListItem::PackRecord(request);
  request->category = hidden ? kHiddenProjectCategory : kVisibleProjectCategory;

  ProjectRecordHead record;
  record.handheldValue = handheldValue;
  record.rateWhole = rateWhole;
  record.rateFraction = rateFraction;
  record.rateSign = static_cast<uint8_t>(rateSign);
  record.origin = kOriginConduit;
  const ProjectRecordTexts texts = {Cut(name, kProjectNameLimit), Cut(client, kProjectClientLimit),
                                    Cut(workOrder, kWorkOrderLimit), Cut(other, kOtherLimit)};
  request->dataLength = static_cast<uint32_t>(
      EncodeProjectRecordHeadTexts(record, texts, request->buffer, BufferRoom(*request)));
}

// Fields that the record is too short to hold keep the values of a new item; a text without a
// terminator ends at the end of the record, and the texts after it are empty. The layout is
// DecodeProjectRecord's, read straight into the item's texts.
void CProjectItem::UnpackRecord(const SmRecordRequest& request) {
  CListItem::UnpackRecord(request);
  recordId = request.recordId;
  attributes = request.attributes;
  hidden = request.category == kHiddenProjectCategory;
  handheldValue = 0;
  rateWhole = 0;
  rateFraction = 0;
  rateSign = 1;

  size_t size = 0;
  size_t readable = 0;
  const uint8_t* data = RecordData(request, &size, &readable);
  if (size >= 4) handheldValue = GetBig32(data);
  if (size >= 8) rateWhole = static_cast<int32_t>(GetBig32(data + 4));
  if (size >= 9) rateFraction = data[8];
  if (size >= 10) rateSign = static_cast<int8_t>(data[9]);
  ItemText* const texts[] = {&name, &client, &workOrder, &this->other};
  if (size < kProjectFixedSize) {
    for (ItemText* text : texts) text->clear();
    return;
  }
  ReadTexts(data + kProjectFixedSize, size - kProjectFixedSize, readable - kProjectFixedSize, texts,
            std::size(texts));
}

bool CNameItem::IsSameItem(const CListItem& other) const {
  if (typeid(other) != typeid(CNameItem)) return false;
  return name == static_cast<const CNameItem&>(other).name;
}

// A name item holds nothing beyond its name.
bool CNameItem::IsIdentical(const CListItem& other) const { return IsSameItem(other); }

void CNameItem::SameItemKey(std::string* key) const { key->assign(name.view()); }

size_t CNameItem::SameItemHash() const {
  const uint64_t hash = name.Hash(1);
  return static_cast<size_t>(hash ^ (hash >> 29));
}

// A request without room for the whole record gets no bytes and a data length of 0.
void CNameItem::PackRecord(SmRecordRequest* request) const {
  CListItem::PackRecord(request);
  request->category = kConduitNameCategory;

  request->dataLength = static_cast<uint32_t>(EncodeNameRecordText(
      handheldValue, Cut(name, kNameLimit), request->buffer, BufferRoom(*request)));
}

// As DecodeNameRecord reads the record.
void CNameItem::UnpackRecord(const SmRecordRequest& request) {
  CListItem::UnpackRecord(request);
  recordId = request.recordId;
  attributes = request.attributes;
  handheldValue = 0;

  size_t size = 0;
  size_t readable = 0;
  const uint8_t* data = RecordData(request, &size, &readable);
  if (size < kNameFixedSize) {
    name.clear();
    return;
  }
  handheldValue = GetBig32(data);
  ItemText* const texts[] = {&name};
  ReadTexts(data + kNameFixedSize, size - kNameFixedSize, readable - kNameFixedSize, texts,
            std::size(texts));
}

}  // namespace vornsync
