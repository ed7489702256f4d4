#include "handheld/list_item.h"

#include <algorithm>
#include <cstring>

#include "util/byte_order.h"

namespace vornsync {
namespace {

// Longest texts a record keeps (the record layouts are in list_item.h).
constexpr size_t kProjectNameLimit = 63;
constexpr size_t kProjectClientLimit = 63;
constexpr size_t kWorkOrderLimit = 31;
constexpr size_t kOtherLimit = 31;
constexpr size_t kNameLimit = 64;

// Bytes 0-13 of a project record: value, rate, fraction, sign and origin marker.
constexpr size_t kProjectFixedSize = 14;
constexpr size_t kNameFixedSize = 4;
constexpr uint32_t kOriginMarker = 1;

constexpr int16_t kHiddenCategory = 1;
constexpr int16_t kVisibleCategory = 0;
constexpr int16_t kNameCategory = 1;

const uint8_t kNoBytes[1] = {0};

size_t CutSize(const std::string& text, size_t limit) { return std::min(text.size(), limit); }

// Writes the first n characters of text and a zero byte at out; the bytes written.
size_t PutText(uint8_t* out, const std::string& text, size_t n) {
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = 0;
  return n + 1;
}

// The bytes of the record just read: the record's data as far as the attached buffer holds it.
BoundedReader RecordReader(const SmRecordRequest& request) {
  if (request.buffer == nullptr) return BoundedReader(kNoBytes, 0);
  size_t size = std::min<size_t>(request.dataLength, request.bufferSize);
  return BoundedReader(request.buffer, size);
}

}  // namespace

void CListItem::PackRecord(SmRecordRequest* request) const {
  request->recordId = recordId;
  request->attributes = attributes;
}

void CListItem::UnpackRecord(const SmRecordRequest& request) {}

bool CProjectItem::IsSameItem(const CListItem& other) const {
  const auto* project = dynamic_cast<const CProjectItem*>(&other);
  return project != nullptr && name == project->name && client == project->client;
}

bool CProjectItem::IsIdentical(const CListItem& other) const {
  const auto* project = dynamic_cast<const CProjectItem*>(&other);
  return project != nullptr && name == project->name && client == project->client &&
         rateWhole == project->rateWhole && rateFraction == project->rateFraction &&
         rateSign == project->rateSign && workOrder == project->workOrder &&
         this->other == project->other && hidden == project->hidden;
}

void CProjectItem::SameItemKey(std::string* key) const {
  // The length of the name first, so that no two (name, client) pairs share a key whatever
  // bytes the texts hold.
  size_t length = name.size();
  key->assign(reinterpret_cast<const char*>(&length), sizeof length);
  key->append(name);
  key->append(client);
}

// A request without room for the whole record gets no bytes and a data length of 0.
void CProjectItem::PackRecord(SmRecordRequest* request) const {
  CListItem::PackRecord(request);
  request->category = hidden ? kHiddenCategory : kVisibleCategory;

  size_t a = CutSize(name, kProjectNameLimit);
  size_t b = CutSize(client, kProjectClientLimit);
  size_t c = CutSize(workOrder, kWorkOrderLimit);
  size_t d = CutSize(other, kOtherLimit);
  size_t size = kProjectFixedSize + a + b + c + d + 4;
  if (request->buffer == nullptr || request->bufferSize < size) {
    request->dataLength = 0;
    return;
  }
  uint8_t* out = request->buffer;
  PutBig32(out, handheldValue);
  PutBig32(out + 4, static_cast<uint32_t>(rateWhole));
  out[8] = rateFraction;
  out[9] = static_cast<uint8_t>(rateSign);
  PutBig32(out + 10, kOriginMarker);
  size_t at = kProjectFixedSize;
  at += PutText(out + at, name, a);
  at += PutText(out + at, client, b);
  at += PutText(out + at, workOrder, c);
  at += PutText(out + at, other, d);
  request->dataLength = static_cast<uint32_t>(at);
}

// Fields that the record is too short to hold keep the values of a new item; a text without a
// terminator ends at the end of the record, and the texts after it are empty.
void CProjectItem::UnpackRecord(const SmRecordRequest& request) {
  CListItem::UnpackRecord(request);
  *this = CProjectItem();
  recordId = request.recordId;
  attributes = request.attributes;
  hidden = request.category == kHiddenCategory;

  BoundedReader reader = RecordReader(request);
  uint32_t value = 0;
  if (reader.ReadBig32(&value)) handheldValue = value;
  if (reader.ReadBig32(&value)) rateWhole = static_cast<int32_t>(value);
  uint8_t byte = 0;
  if (reader.ReadU8(&byte)) rateFraction = byte;
  if (reader.ReadU8(&byte)) rateSign = static_cast<int8_t>(byte);
  reader.Skip(4);  // the origin marker
  reader.ReadCString(&name);
  reader.ReadCString(&client);
  reader.ReadCString(&workOrder);
  reader.ReadCString(&other);
}

bool CNameItem::IsSameItem(const CListItem& other) const {
  const auto* item = dynamic_cast<const CNameItem*>(&other);
  return item != nullptr && name == item->name;
}

// A name item holds nothing beyond its name.
bool CNameItem::IsIdentical(const CListItem& other) const { return IsSameItem(other); }

void CNameItem::SameItemKey(std::string* key) const { key->assign(name); }

// A request without room for the whole record gets no bytes and a data length of 0.
void CNameItem::PackRecord(SmRecordRequest* request) const {
  CListItem::PackRecord(request);
  request->category = kNameCategory;

  size_t n = CutSize(name, kNameLimit);
  size_t size = kNameFixedSize + n + 1;
  if (request->buffer == nullptr || request->bufferSize < size) {
    request->dataLength = 0;
    return;
  }
  PutBig32(request->buffer, handheldValue);
  size_t at = kNameFixedSize + PutText(request->buffer + kNameFixedSize, name, n);
  request->dataLength = static_cast<uint32_t>(at);
}

void CNameItem::UnpackRecord(const SmRecordRequest& request) {
  CListItem::UnpackRecord(request);
  *this = CNameItem();
  recordId = request.recordId;
  attributes = request.attributes;

  BoundedReader reader = RecordReader(request);
  uint32_t value = 0;
  if (reader.ReadBig32(&value)) handheldValue = value;
  reader.ReadCString(&name);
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
