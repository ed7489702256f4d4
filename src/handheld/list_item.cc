#include "handheld/list_item.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "handheld/layouts.h"

namespace vornsync {
namespace {

const uint8_t kNoBytes[1] = {0};

// The first limit characters of text.
std::string_view Cut(const std::string& text, size_t limit) {
  return std::string_view(text).substr(0, limit);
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
// terminator ends at the end of the record, and the texts after it are empty.
void CProjectItem::UnpackRecord(const SmRecordRequest& request) {
  CListItem::UnpackRecord(request);
  *this = CProjectItem();
  recordId = request.recordId;
  attributes = request.attributes;
  hidden = request.category == kHiddenProjectCategory;

  ProjectRecord record;
  record.rateSign = static_cast<uint8_t>(rateSign);
  size_t size = 0;
  const uint8_t* data = RecordData(request, &size);
  DecodeProjectRecord(data, size, &record);
  handheldValue = record.handheldValue;
  rateWhole = record.rateWhole;
  rateFraction = record.rateFraction;
  rateSign = static_cast<int8_t>(record.rateSign);
  name = std::move(record.name);
  client = std::move(record.client);
  workOrder = std::move(record.workOrder);
  other = std::move(record.other);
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
  request->category = kConduitNameCategory;

  request->dataLength = static_cast<uint32_t>(EncodeNameRecordText(
      handheldValue, Cut(name, kNameLimit), request->buffer, BufferRoom(*request)));
}

void CNameItem::UnpackRecord(const SmRecordRequest& request) {
  CListItem::UnpackRecord(request);
  *this = CNameItem();
  recordId = request.recordId;
  attributes = request.attributes;

  NameRecord record;
  size_t size = 0;
  const uint8_t* data = RecordData(request, &size);
  DecodeNameRecord(data, size, &record);
  handheldValue = record.handheldValue;
  name = std::move(record.name);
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
