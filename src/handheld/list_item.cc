#include "handheld/list_item.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "handheld/layouts.h"

namespace vornsync {

ItemText::ItemText(ItemText&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, kStorage);
  std::memset(other.bytes_, 0, kStorage);
}

ItemText& ItemText::operator=(ItemText&& other) noexcept {
  if (this != &other) {
    Release();
    std::memcpy(bytes_, other.bytes_, kStorage);
    std::memset(other.bytes_, 0, kStorage);
  }
  return *this;
}

char* ItemText::FarData() const noexcept {
  char* data = nullptr;
  std::memcpy(&data, bytes_, sizeof data);
  return data;
}

uint32_t ItemText::FarSize() const noexcept {
  uint32_t size = 0;
  std::memcpy(&size, bytes_ + kFarSize, sizeof size);
  return size;
}

size_t ItemText::size() const noexcept {
  return far() ? FarSize() : static_cast<unsigned char>(bytes_[kTag]);
}

const char* ItemText::data() const noexcept { return far() ? FarData() : bytes_; }

void ItemText::Release() noexcept {
  if (far()) ReleasePoolBlock(FarData(), FarSize());
}

namespace {

// The bytes of a text of at most 15 bytes as the two words of inline storage, zero after the
// text, read with a few loads whatever its size (overlapping ones, whose common bytes agree)
// instead of a copy of a size known only now. Little-endian only: the first byte is the low
// byte of each word.
inline void InlineWords(const char* data, size_t size, uint64_t* low, uint64_t* high) {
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
    const auto byte = [data](size_t at) { return uint64_t{static_cast<unsigned char>(data[at])}; };
    *low = byte(0) | (byte(size / 2) << (8 * (size / 2))) | (byte(size - 1) << (8 * (size - 1)));
  }
}

}  // namespace

void ItemText::assign(std::string_view text) {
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
  if (size <= kInline) {
    // The text may lie in this one's own storage, inline or in its block: it is copied out
    // before anything changes.
    char inlineBytes[kStorage] = {};
    if (size > 0) std::memcpy(inlineBytes, text.data(), size);
    inlineBytes[kTag] = static_cast<char>(size);
    Release();
    std::memcpy(bytes_, inlineBytes, kStorage);
    return;
  }
  // Texts of more than 4 GiB do not occur in a list: a list line is cut to its field limits.
  char* block = static_cast<char*>(AllocatePoolBlock(size));
  std::memcpy(block, text.data(), size);
  Release();
  std::memcpy(bytes_, &block, sizeof block);
  const uint32_t size32 = static_cast<uint32_t>(size);
  std::memcpy(bytes_ + kFarSize, &size32, sizeof size32);
  bytes_[kTag] = static_cast<char>(kFar);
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

constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15u;

uint64_t MixWord(uint64_t state, uint64_t word) {
  state = (state ^ word) * kHashMultiplier;
  return state ^ (state >> 32);
}

// A hash of a text, eight bytes at a time.
uint64_t TextHash(std::string_view text, uint64_t seed) {
  uint64_t state = MixWord(seed, text.size());
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    state = MixWord(state, word);
  }
  uint64_t tail = 0;
  for (size_t shift = 0; at < text.size(); ++at, shift += 8) {
    tail |= uint64_t{static_cast<unsigned char>(text[at])} << shift;
  }
  return MixWord(state, tail);
}

}  // namespace

uint64_t ItemText::Hash(uint64_t seed) const noexcept {
  if (far()) return TextHash(view(), seed);
  // An inline text is its 16 bytes, zero after the text: two words, whatever the byte order.
  uint64_t words[2];
  std::memcpy(words, bytes_, kStorage);
  return MixWord(MixWord(seed, words[0]), words[1]);
}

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
std::string operator+(const ItemText& a, char b) {
  return Joined(a, std::string_view(&b, 1));
}
std::string operator+(char a, const ItemText& b) {
  return Joined(std::string_view(&a, 1), b);
}

std::ostream& operator<<(std::ostream& out, const ItemText& text) { return out << text.view(); }

namespace {

const uint8_t kNoBytes[1] = {0};

// The first limit characters of text.
std::string_view Cut(const ItemText& text, size_t limit) { return text.view().substr(0, limit); }

// The text that a record holds from at up to its terminator, or to end without one; at moves
// past the terminator (to end without one). False when the text has no terminator.
bool ReadText(const uint8_t* data, size_t end, size_t* at, ItemText* text) {
  const size_t from = *at;
  const void* zero = from < end ? std::memchr(data + from, 0, end - from) : nullptr;
  const size_t stop =
      zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : end;
  text->assign(reinterpret_cast<const char*>(data + from), stop - from);
  *at = zero != nullptr ? stop + 1 : end;
  return zero != nullptr;
}


// The bytes of the record just read: the record's data as far as the attached buffer holds it.
const uint8_t* RecordData(const SmRecordRequest& request, size_t* size) {
  if (request.buffer == nullptr) {
    *size = 0;
    return kNoBytes;
  }
  *size = std::min<size_t>(request.dataLength, request.bufferSize);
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

void CListItem::UnpackRecord(const SmRecordRequest& request) {}

// The classes are final: an item of another kind is one of another type.
bool CProjectItem::IsSameItem(const CListItem& other) const {
  if (typeid(other) != typeid(CProjectItem)) return false;
  const auto& project = static_cast<const CProjectItem&>(other);
  return name == project.name && client == project.client;
}

bool CProjectItem::IsIdentical(const CListItem& other) const {
  if (typeid(other) != typeid(CProjectItem)) return false;
  const auto& project = static_cast<const CProjectItem&>(other);
  return rateWhole == project.rateWhole && rateFraction == project.rateFraction &&
         rateSign == project.rateSign && hidden == project.hidden && name == project.name &&
         client == project.client && workOrder == project.workOrder &&
         this->other == project.other;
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

  ProjectRecord record;
  record.handheldValue = handheldValue;
  record.rateWhole = rateWhole;
  record.rateFraction = rateFraction;
  record.rateSign = static_cast<uint8_t>(rateSign);
  record.origin = kOriginConduit;
  const ProjectRecordTexts texts = {Cut(name, kProjectNameLimit),
                                    Cut(client, kProjectClientLimit),
                                    Cut(workOrder, kWorkOrderLimit), Cut(other, kOtherLimit)};
  request->dataLength = static_cast<uint32_t>(
      EncodeProjectRecordTexts(record, texts, request->buffer, BufferRoom(*request)));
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
  name.clear();
  client.clear();
  workOrder.clear();
  this->other.clear();

  size_t size = 0;
  const uint8_t* data = RecordData(request, &size);
  if (size < 4) return;
  handheldValue = GetBig32(data);
  if (size < 8) return;
  rateWhole = static_cast<int32_t>(GetBig32(data + 4));
  if (size < 9) return;
  rateFraction = data[8];
  if (size < 10) return;
  rateSign = static_cast<int8_t>(data[9]);
  if (size < kProjectFixedSize) return;
  size_t at = kProjectFixedSize;
  if (!ReadText(data, size, &at, &name) || !ReadText(data, size, &at, &client) ||
      !ReadText(data, size, &at, &workOrder)) {
    return;
  }
  ReadText(data, size, &at, &this->other);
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
  name.clear();

  size_t size = 0;
  const uint8_t* data = RecordData(request, &size);
  if (size < kNameFixedSize) return;
  handheldValue = GetBig32(data);
  size_t at = kNameFixedSize;
  ReadText(data, size, &at, &name);
}

std::unique_ptr<CNameItem> CNameItem::Clone() const {
  auto copy = std::make_unique<CNameItem>();
  copy->name = name;
  copy->recordId = recordId;
  copy->handheldValue = handheldValue;
  copy->attributes = attributes;
  return copy;
}

}  // namespace vornsync
