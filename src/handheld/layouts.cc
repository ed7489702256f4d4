#include "handheld/layouts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vornsync {
namespace {

// Writes text and a zero byte at out; the bytes written. A text of at most 32 bytes (most list
// texts) is copied with two loads and stores that may overlap, rather than a call for a copy
// of a size known only now; no byte outside the text is read or written.
size_t PutView(uint8_t* out, std::string_view text) {
  const size_t size = text.size();
  const char* data = text.data();
  // With 11 bytes, head takes bytes 0-7 and tail bytes 3-10, so bytes 3-7 are written twice with
  // the same values. Each head-and-tail branch needs a size between one and two loads: a smaller
  // text would be read outside its bytes, a larger one would keep a gap in the middle.
  if (size >= 8 && size <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, data, sizeof head);
    std::memcpy(&tail, data + size - 8, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + size - 8, &tail, sizeof tail);
  } else if (size >= 4 && size < 8) {
    uint32_t head, tail;
    std::memcpy(&head, data, sizeof head);
    std::memcpy(&tail, data + size - 4, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + size - 4, &tail, sizeof tail);
  } else if (size > 0 && size < 4) {
    // These three stores cover every length from 1 to 3: length 1 writes index 0 three times,
    // length 2 writes 0, 1, 1 and length 3 writes 0, 1, 2.
    out[0] = static_cast<uint8_t>(data[0]);
    out[size / 2] = static_cast<uint8_t>(data[size / 2]);
    out[size - 1] = static_cast<uint8_t>(data[size - 1]);
  } else if (size > 16 && size <= 32) {
    uint8_t head[16], tail[16];
    std::memcpy(head, data, sizeof head);
    std::memcpy(tail, data + size - 16, sizeof tail);
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + size - 16, tail, sizeof tail);
  } else if (size > 32) {
    std::memcpy(out, data, size);
  }
  // An empty text takes no branch above, so its data pointer, which may be null, is not used.
  out[size] = 0;
  return size + 1;
}

// complete: whether every field was read whole; the bytes after them count only then.
Decoded Finish(const BoundedReader& reader, bool complete) {
  Decoded decoded;
  decoded.complete = complete;
  decoded.trailingBytes = complete ? reader.remaining() : 0;
  return decoded;
}

}  // namespace

const ListKind* ListKindOfDatabase(std::string_view databaseName) {
  for (const ListKind& kind : kListKinds) {
    if (databaseName == kind.databaseName) return &kind;
  }
  return nullptr;
}

size_t ProjectRecordSize(const ProjectRecord& record) {
  return kProjectFixedSize + record.name.size() + record.client.size() + record.workOrder.size() +
         record.other.size() + 4;
}

size_t EncodeProjectRecord(const ProjectRecord& record, uint8_t* out, size_t capacity) {
  return EncodeProjectRecordHeadTexts(
      record, ProjectRecordTexts{record.name, record.client, record.workOrder, record.other}, out,
      capacity);
}

Decoded DecodeProjectRecord(const uint8_t* data, size_t size, ProjectRecord* record) {
  BoundedReader reader(data, size);
  uint32_t rateWhole = 0;
  bool complete = reader.ReadBig32(&record->handheldValue) && reader.ReadBig32(&rateWhole);
  if (complete) record->rateWhole = static_cast<int32_t>(rateWhole);
  complete = complete && reader.ReadU8(&record->rateFraction) && reader.ReadU8(&record->rateSign) &&
             reader.ReadBig32(&record->origin) && reader.ReadCString(&record->name) &&
             reader.ReadCString(&record->client) && reader.ReadCString(&record->workOrder) &&
             reader.ReadCString(&record->other);
  return Finish(reader, complete);
}

size_t EncodeProjectRecordHeadTexts(const ProjectRecordHead& record,
                                    const ProjectRecordTexts& texts, uint8_t* out,
                                    size_t capacity) {
  const size_t size = kProjectFixedSize + texts.name.size() + texts.client.size() +
                      texts.workOrder.size() + texts.other.size() + 4;
  if (out == nullptr || capacity < size) return 0;
  PutBig32(out, record.handheldValue);
  PutBig32(out + 4, static_cast<uint32_t>(record.rateWhole));
  out[8] = record.rateFraction;
  out[9] = record.rateSign;
  PutBig32(out + kProjectOriginOffset, record.origin);
  size_t at = kProjectFixedSize;
  // PutView counts the terminator, so at lands on the next text's start: a name of 4 bytes at 14
  // puts client at 19.
  at += PutView(out + at, texts.name);
  at += PutView(out + at, texts.client);
  at += PutView(out + at, texts.workOrder);
  at += PutView(out + at, texts.other);
  return at;
}

size_t NameRecordSize(const NameRecord& record) { return kNameFixedSize + record.name.size() + 1; }

size_t EncodeNameRecord(const NameRecord& record, uint8_t* out, size_t capacity) {
  if (out == nullptr || capacity < NameRecordSize(record)) return 0;
  PutBig32(out, record.handheldValue);
  return kNameFixedSize + PutView(out + kNameFixedSize, record.name);
}

size_t EncodeNameRecordText(uint32_t handheldValue, std::string_view name, uint8_t* out,
                            size_t capacity) {
  if (out == nullptr || capacity < kNameFixedSize + name.size() + 1) return 0;
  PutBig32(out, handheldValue);
  return kNameFixedSize + PutView(out + kNameFixedSize, name);
}

Decoded DecodeNameRecord(const uint8_t* data, size_t size, NameRecord* record) {
  BoundedReader reader(data, size);
  bool complete = reader.ReadBig32(&record->handheldValue) && reader.ReadCString(&record->name);
  return Finish(reader, complete);
}

std::vector<uint8_t> EncodeReportRecord(const ReportRecord& record) {
  std::vector<uint8_t> out(kReportReservedOffset + kReportReservedSize);
  PutBig16(out.data(), record.date);
  out[2] = record.kind;
  // The cap keeps an oversized reserved text inside the 24 bytes allocated so far; a shorter one
  // leaves the vector's zeros behind it.
  std::memcpy(out.data() + kReportReservedOffset, record.reserved.data(),
              std::min(record.reserved.size(), kReportReservedSize));
  out.insert(out.end(), record.name.begin(), record.name.end());
  out.push_back(0);
  out.insert(out.end(), record.body.begin(), record.body.end());
  out.push_back(0);
  return out;
}

Decoded DecodeReportRecord(const uint8_t* data, size_t size, ReportRecord* record) {
  BoundedReader reader(data, size);
  // The remaining bytes are checked here because the assign below reads from data directly, not
  // through the reader. When they are too few, date and kind have already been stored.
  bool complete = reader.ReadBig16(&record->date) && reader.ReadU8(&record->kind) &&
                  reader.remaining() >= kReportReservedSize;
  if (complete) {
    record->reserved.assign(reinterpret_cast<const char*>(data + reader.position()),
                            kReportReservedSize);
    reader.Skip(kReportReservedSize);
    complete = reader.ReadCString(&record->name) && reader.ReadCString(&record->body);
  }
  return Finish(reader, complete);
}

void PutCompanyFields(uint8_t* block, int32_t createTime, std::string_view companyName) {
  // The limit is 368 - 286 - 1 = 81, so the terminator lands at 367 at the latest, the block's
  // last byte.
  size_t length = std::min(companyName.size(), kCompanyNameLimit);
  if (length > 0) std::memcpy(block + kCompanyNameOffset, companyName.data(), length);
  block[kCompanyNameOffset + length] = 0;
  PutBig32(block + kCreateTimeOffset, static_cast<uint32_t>(createTime));
}

bool EncodeReportInfoBlock(const ReportInfoBlock& fields, std::vector<uint8_t>* block) {
  // Checked before the block is touched, since PutCompanyFields would cut a longer name without
  // reporting it.
  if (fields.companyName.size() > kCompanyNameLimit) return false;
  block->assign(kCompanyBlockSize, 0);
  (*block)[kRemoveFlagOffset] = fields.removeFlag;
  PutCompanyFields(block->data(), fields.createTime, fields.companyName);
  return true;
}

Decoded DecodeReportInfoBlock(const uint8_t* data, size_t size, ReportInfoBlock* fields) {
  Decoded decoded;
  // The cap stops a name without a terminator from being read on into bytes past the block when
  // the caller passes a larger buffer.
  BoundedReader reader(data, std::min<size_t>(size, kCompanyBlockSize));
  if (reader.Skip(kRemoveFlagOffset)) reader.ReadU8(&fields->removeFlag);
  uint32_t createTime = 0;
  // The flag's own byte has been read, so 282 - 279 - 1 = 2 bytes lie between it and the creation
  // time.
  if (reader.Skip(kCreateTimeOffset - kRemoveFlagOffset - 1) && reader.ReadBig32(&createTime)) {
    fields->createTime = static_cast<int32_t>(createTime);
  }
  if (reader.remaining() > 0) {
    decoded.complete = reader.ReadCString(&fields->companyName);
    // Counted from the full size, not the capped one: in 512 bytes, a 4-byte name ends with its
    // terminator at 290, which leaves 512 - 291 = 221.
    if (decoded.complete) decoded.trailingBytes = size - reader.position();
  }
  return decoded;
}

}  // namespace vornsync
