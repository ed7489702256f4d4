#include "hotsync/database/pdb_file.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "host/sync_manager.h"
#include "util/byte_order.h"

namespace hotsync::database {
namespace {

using vornsync::GetBig16;
using vornsync::GetBig32;
using vornsync::PutBig16;
using vornsync::PutBig32;
using vornsync::Status;

// The file layout. Every number is big-endian; dates are seconds since 1904-01-01.
//
// Header:
//   OFFSET SIZE DESCRIPTION
//   0      32   name, zero-terminated (the bytes after the terminator are zero when we write)
//   32     2    database attributes (the open flag 0x8000 is never written)
//   34     2    version
//   36     4    creation date
//   40     4    modification date
//   44     4    backup date
//   48     4    modification number
//   52     4    application-info block offset, 0 when there is none
//   56     4    sort-info block offset, 0 when there is none
//   60     4    type
//   64     4    creator
//   68     4    unique id seed
//   72     4    next record list: always 0 (chained lists are refused)
//   76     2    number of entries in the list that follows
//
// Record entry (record databases), from offset 78, one after another:
//   OFFSET SIZE DESCRIPTION
//   0      4    offset of the record's data
//   4      1    attributes: deleted 0x80, dirty 0x40, busy 0x20, secret 0x10; low nibble the
//               category, or for a deleted record the archived flag 0x08
//   5      3    unique id
//
// Resource entry (resource databases):
//   OFFSET SIZE DESCRIPTION
//   0      4    type
//   4      2    id
//   6      4    offset of the resource's data
//
// After the list come two zero bytes, then the application-info block, the sort-info block and
// the data of each entry in list order. No item has a size field: each runs to the offset of
// the next item in that order, the last to the end of the file. When reading, the offsets must
// lie after the list, in that order (equal offsets are empty items), and within the file; the
// two zero bytes are optional.
constexpr size_t kNameOffset = 0;
constexpr size_t kNameFieldSize = 32;
constexpr size_t kAttributesOffset = 32;
constexpr size_t kVersionOffset = 34;
constexpr size_t kCreationDateOffset = 36;
constexpr size_t kModificationDateOffset = 40;
constexpr size_t kBackupDateOffset = 44;
constexpr size_t kModificationNumberOffset = 48;
constexpr size_t kAppInfoOffset = 52;
constexpr size_t kSortInfoOffset = 56;
constexpr size_t kTypeOffset = 60;
constexpr size_t kCreatorOffset = 64;
constexpr size_t kUniqueIdSeedOffset = 68;
constexpr size_t kNextRecordListOffset = 72;
constexpr size_t kEntryCountOffset = 76;
constexpr size_t kListPadding = 2;
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

// One item whose bytes lie in the data part of the file.
struct Item {
  enum Kind { kAppInfo, kSortInfo, kRecord, kResource } kind;
  size_t index;  // of a record or resource
  size_t offset;
  bool isBlock() const { return kind == kAppInfo || kind == kSortInfo; }
};

std::string Number(uint64_t value) { return std::to_string(value); }

// How fault texts name an item: "application-info block", "record 3".
std::string Label(const Item& item) {
  switch (item.kind) {
    case Item::kAppInfo:
      return "application-info block";
    case Item::kSortInfo:
      return "sort-info block";
    case Item::kRecord:
      return "record " + Number(item.index);
    case Item::kResource:
      return "resource " + Number(item.index);
  }
  return "";
}

std::string Hex(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

// The items of a file in the order their data must lie: the application-info block, the
// sort-info block, then the entries. Read straight from the header and the list, so that a file
// of tens of thousands of records is checked without a table of its items.
class ItemOrder {
 public:
  ItemOrder(const uint8_t* p, bool resources, size_t count)
      : p_(p), resources_(resources), count_(count) {
    appInfo_ = GetBig32(p + kAppInfoOffset);
    sortInfo_ = GetBig32(p + kSortInfoOffset);
    blocks_ = (appInfo_ != 0 ? 1 : 0) + (sortInfo_ != 0 ? 1 : 0);
  }
  size_t size() const { return blocks_ + count_; }
  size_t blocks() const { return blocks_; }
  // Whether every offset lies within [listEnd, fileSize] and none before the one in front of
  // it: the common case, checked in one pass over the list.
  bool InOrder(size_t listEnd, uint64_t fileSize) const {
    uint64_t before = listEnd;
    for (size_t i = 0; i < blocks_; ++i) {
      const uint64_t offset = At(i).offset;
      if (offset < before || offset > fileSize) return false;
      before = offset;
    }
    const size_t entrySize = resources_ ? kPdbResourceEntrySize : kPdbRecordEntrySize;
    const uint8_t* at = p_ + kPdbHeaderSize + (resources_ ? 6 : 0);
    for (size_t i = 0; i < count_; ++i, at += entrySize) {
      const uint64_t offset = GetBig32(at);
      if (offset < before || offset > fileSize) return false;
      before = offset;
    }
    return true;
  }
  Item At(size_t i) const {
    if (i < blocks_) {
      if (i == 0 && appInfo_ != 0) return {Item::kAppInfo, 0, appInfo_};
      return {Item::kSortInfo, 0, sortInfo_};
    }
    const size_t index = i - blocks_;
    if (resources_) {
      return {Item::kResource, index,
              GetBig32(p_ + kPdbHeaderSize + index * kPdbResourceEntrySize + 6)};
    }
    return {Item::kRecord, index, GetBig32(p_ + kPdbHeaderSize + index * kPdbRecordEntrySize)};
  }

 private:
  const uint8_t* p_;
  bool resources_;
  size_t count_;
  uint32_t appInfo_ = 0;
  uint32_t sortInfo_ = 0;
  size_t blocks_ = 0;
};

// Checks the items' offsets against the list end and the file size, in the order they must
// appear. Returns "" or the fault.
std::string LayOut(const ItemOrder& items, size_t listEnd, uint64_t fileSize) {
  if (items.InOrder(listEnd, fileSize)) return "";
  size_t before = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t offset = items.At(i).offset;
    // Rising offsets are the common case: only a fault is looked at closely.
    if (offset <= fileSize && offset >= listEnd && (i == 0 || offset >= before)) {
      before = offset;
      continue;
    }
    const Item item = items.At(i);
    if (item.offset > fileSize) {
      return Label(item) + " offset " + Number(item.offset) + " lies past the end of the file (" +
             Number(fileSize) + " bytes)";
    }
    if (item.offset < listEnd) {
      return Label(item) + " offset " + Number(item.offset) +
             " overlaps the header and the record list, which end at " + Number(listEnd);
    }
    const Item previous = items.At(i - 1);
    if (item.isBlock() || previous.isBlock()) {
      return "inconsistent block offsets: " + Label(item) + " at " + Number(item.offset) +
             " lies before " + Label(previous) + " at " + Number(previous.offset);
    }
    return Label(item) + " offset " + Number(item.offset) + " is out of order: it lies before " +
           Label(previous) + " at " + Number(previous.offset);
  }
  return "";
}

Bytes Slice(const uint8_t* file, size_t offset, size_t size) {
  return Bytes(file + offset, file + offset + size);
}

// Whether bytes hold the size bytes at file + offset, found without reading them when they lie
// there.
template <typename Data>
bool SameBytes(const Data& bytes, const uint8_t* file, size_t offset, size_t size) {
  return bytes.size() == size && (size == 0 || bytes.data() == file + offset ||
                                  std::memcmp(bytes.data(), file + offset, size) == 0);
}

}  // namespace

namespace {

// FileRecordAttributes, inline for the loops over every record.
inline uint8_t FileAttributes(uint8_t attributes, uint8_t category) {
  uint8_t flags = attributes & 0xF0;
  if ((attributes & kSmRecordDeleted) != 0) {
    return static_cast<uint8_t>(flags | (attributes & kSmRecordArchived));
  }
  return static_cast<uint8_t>(flags | (category & 0x0F));
}

}  // namespace

uint8_t FileRecordAttributes(uint8_t attributes, uint8_t category) {
  return FileAttributes(attributes, category);
}

namespace {

// ModelRecordAttributes, inline for the loops over every record.
inline void SplitRecordAttributes(uint8_t fileAttributes, uint8_t* attributes, uint8_t* category) {
  *attributes = fileAttributes & 0xF0;
  if ((fileAttributes & kSmRecordDeleted) != 0) {
    *attributes = static_cast<uint8_t>(*attributes | (fileAttributes & kSmRecordArchived));
    *category = 0;
  } else {
    *category = fileAttributes & 0x0F;
  }
}

}  // namespace

void ModelRecordAttributes(uint8_t fileAttributes, uint8_t* attributes, uint8_t* category) {
  SplitRecordAttributes(fileAttributes, attributes, category);
}

namespace {

// ParseDatabaseFile, or with summary only the checks and the summary: both decide alike.
// [p, p + held) are the file's first bytes, of a file of size bytes; the data beyond the list is
// only read for out (then held is size).
// With shared (whose bytes are [p, p + held)), the records refer into it instead of copying.
Status ReadDatabaseFile(const uint8_t* p, size_t held, uint64_t size, Database* out,
                        DatabaseFileSummary* summary, const SharedBytes* shared = nullptr) {
  if (size < kPdbHeaderSize) {
    return Status::Corrupt("truncated header: the file has " + Number(size) +
                           " bytes, a header takes " + Number(kPdbHeaderSize));
  }
  if (size > kMaxFileSize) {
    return Status::TooLarge("the file has " + Number(size) +
                            " bytes, more than 32-bit offsets reach");
  }
  size_t nameLength = 0;
  while (nameLength < kNameFieldSize && p[kNameOffset + nameLength] != 0) ++nameLength;
  if (nameLength == kNameFieldSize) {
    return Status::Corrupt("the database name has no terminator within its 32 bytes");
  }
  if (nameLength == 0) {
    return Status::Corrupt("the database name is empty");
  }
  uint32_t nextRecordList = GetBig32(p + kNextRecordListOffset);
  if (nextRecordList != 0) {
    return Status::Corrupt("the next-record-list field is " + Hex(nextRecordList) +
                           ": chained record lists are not supported");
  }

  Database db;
  db.name.assign(reinterpret_cast<const char*>(p + kNameOffset), nameLength);
  db.attributes = GetBig16(p + kAttributesOffset) & static_cast<uint16_t>(~kDbAttrOpen);
  db.version = GetBig16(p + kVersionOffset);
  db.creationDate = GetBig32(p + kCreationDateOffset);
  db.modificationDate = GetBig32(p + kModificationDateOffset);
  db.backupDate = GetBig32(p + kBackupDateOffset);
  db.modificationNumber = GetBig32(p + kModificationNumberOffset);
  db.type = GetBig32(p + kTypeOffset);
  db.creator = GetBig32(p + kCreatorOffset);
  db.uniqueIdSeed = GetBig32(p + kUniqueIdSeedOffset);
  const uint32_t appInfoOffset = GetBig32(p + kAppInfoOffset);
  const uint32_t sortInfoOffset = GetBig32(p + kSortInfoOffset);
  const size_t count = GetBig16(p + kEntryCountOffset);
  const bool resources = db.isResourceDatabase();
  const size_t entrySize = resources ? kPdbResourceEntrySize : kPdbRecordEntrySize;
  const size_t listEnd = kPdbHeaderSize + count * entrySize;
  if (listEnd > size) {
    return Status::Corrupt("the entry count " + Number(count) + " needs a list of " +
                           Number(listEnd) + " bytes, but the file has only " + Number(size));
  }
  // Told without the file's size, which a reader of the head alone may not know exactly.
  if (const uint64_t most = DatabaseFileMostBytes(p, held); size > most) {
    return Status::TooLarge("larger than a handheld database of " + Number(count) +
                            (resources ? (count == 1 ? " resource" : " resources")
                                       : (count == 1 ? " record" : " records")) +
                            " can be (" + Number(most) + " bytes at most)");
  }

  const ItemOrder items(p, resources, count);
  std::string layoutFault = LayOut(items, listEnd, size);
  if (!layoutFault.empty()) return Status::Corrupt(std::move(layoutFault));
  if (summary != nullptr) {
    summary->entryCount = count;
    summary->recordIds.clear();
    if (!resources) {
      summary->recordIds.reserve(count);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = p + kPdbHeaderSize + i * entrySize;
        summary->recordIds.push_back((uint32_t{entry[5]} << 16) | (uint32_t{entry[6]} << 8) |
                                     entry[7]);
      }
    }
    summary->header = std::move(db);
    return Status::Ok();
  }

  // Each item runs to the start of the next one in the order, the last to the end of the file.
  auto sizeOf = [&](size_t i) {
    const size_t end = i + 1 < items.size() ? items.At(i + 1).offset : held;
    return end - items.At(i).offset;
  };
  size_t next = 0;
  if (appInfoOffset != 0) {
    db.appInfo = Slice(p, appInfoOffset, sizeOf(next));
    ++next;
  }
  if (sortInfoOffset != 0) {
    db.sortInfo = Slice(p, sortInfoOffset, sizeOf(next));
    ++next;
  }
  if (!resources) {
    // Each record's data runs to the next record's offset, the last record's to the end.
    db.records.resize(count);
    const uint8_t* entry = p + kPdbHeaderSize;
    for (size_t i = 0; i < count; ++i, entry += kPdbRecordEntrySize) {
      Record& record = db.records[i];
      SplitRecordAttributes(entry[4], &record.attributes, &record.category);
      record.uniqueId = (uint32_t{entry[5]} << 16) | (uint32_t{entry[6]} << 8) | entry[7];
      const size_t offset = GetBig32(entry);
      const size_t end = i + 1 < count ? GetBig32(entry + kPdbRecordEntrySize) : held;
      if (shared != nullptr) {
        shared->ReferInto(&record.data, offset, end - offset);
      } else {
        record.data = RecordData(p + offset, end - offset);
      }
    }
    *out = std::move(db);
    return Status::Ok();
  }
  db.resources.resize(count);
  const size_t firstEntry = items.blocks();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = p + kPdbHeaderSize + i * kPdbResourceEntrySize;
    Resource& resource = db.resources[i];
    resource.type = GetBig32(entry);
    resource.id = GetBig16(entry + 4);
    resource.data = Slice(p, GetBig32(entry + 6), sizeOf(firstEntry + i));
  }
  *out = std::move(db);
  return Status::Ok();
}

}  // namespace

Status ParseDatabaseFile(const Bytes& file, Database* out) {
  // The records share one copy of the file rather than one copy each.
  const SharedBytes shared{Bytes(file)};
  return ParseDatabaseFile(shared, out);
}

Status ParseDatabaseFile(const SharedBytes& file, Database* out) {
  return ReadDatabaseFile(file.data(), file.size(), file.size(), out, nullptr, &file);
}

bool DatabaseReadsAs(const Database& database, const uint8_t* p, size_t size) {
  size_t nameLength = 0;
  while (nameLength < kNameFieldSize && p[kNameOffset + nameLength] != 0) ++nameLength;
  if (database.name.size() != nameLength ||
      std::memcmp(database.name.data(), p + kNameOffset, nameLength) != 0) {
    return false;
  }
  const uint16_t attributes = GetBig16(p + kAttributesOffset) & static_cast<uint16_t>(~kDbAttrOpen);
  if (database.attributes != attributes || database.version != GetBig16(p + kVersionOffset) ||
      database.creationDate != GetBig32(p + kCreationDateOffset) ||
      database.modificationDate != GetBig32(p + kModificationDateOffset) ||
      database.backupDate != GetBig32(p + kBackupDateOffset) ||
      database.modificationNumber != GetBig32(p + kModificationNumberOffset) ||
      database.type != GetBig32(p + kTypeOffset) ||
      database.creator != GetBig32(p + kCreatorOffset) ||
      database.uniqueIdSeed != GetBig32(p + kUniqueIdSeedOffset)) {
    return false;
  }
  const size_t count = GetBig16(p + kEntryCountOffset);
  const bool resources = database.isResourceDatabase();
  const size_t entrySize = resources ? kPdbResourceEntrySize : kPdbRecordEntrySize;
  if ((resources ? database.resources.size() : database.records.size()) != count ||
      (resources ? !database.records.empty() : !database.resources.empty())) {
    return false;
  }
  const ItemOrder items(p, resources, count);
  auto sizeOf = [&](size_t i) {
    const size_t end = i + 1 < items.size() ? items.At(i + 1).offset : size;
    return end - items.At(i).offset;
  };
  size_t next = 0;
  const uint32_t appInfoOffset = GetBig32(p + kAppInfoOffset);
  const uint32_t sortInfoOffset = GetBig32(p + kSortInfoOffset);
  if (database.appInfo.has_value() != (appInfoOffset != 0)) return false;
  if (appInfoOffset != 0 && !SameBytes(*database.appInfo, p, appInfoOffset, sizeOf(next++))) {
    return false;
  }
  if (database.sortInfo.has_value() != (sortInfoOffset != 0)) return false;
  if (sortInfoOffset != 0 && !SameBytes(*database.sortInfo, p, sortInfoOffset, sizeOf(next++))) {
    return false;
  }
  const size_t firstEntry = items.blocks();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = p + kPdbHeaderSize + i * entrySize;
    if (resources) {
      const Resource& resource = database.resources[i];
      if (resource.type != GetBig32(entry) || resource.id != GetBig16(entry + 4) ||
          !SameBytes(resource.data, p, GetBig32(entry + 6), sizeOf(firstEntry + i))) {
        return false;
      }
    } else {
      const Record& record = database.records[i];
      uint8_t recordAttributes = 0;
      uint8_t category = 0;
      SplitRecordAttributes(entry[4], &recordAttributes, &category);
      const uint32_t id = (uint32_t{entry[5]} << 16) | (uint32_t{entry[6]} << 8) | entry[7];
      if (record.uniqueId != id || record.attributes != recordAttributes ||
          record.category != category ||
          !SameBytes(record.data, p, GetBig32(entry), sizeOf(firstEntry + i))) {
        return false;
      }
    }
  }
  return true;
}

Status SummarizeDatabaseFile(const Bytes& file, DatabaseFileSummary* out) {
  return ReadDatabaseFile(file.data(), file.size(), file.size(), nullptr, out);
}

size_t DatabaseFileHeadSize(const uint8_t* head, size_t size) {
  if (size < kPdbHeaderSize) return 0;
  const bool resources = (GetBig16(head + kAttributesOffset) & kDbAttrResource) != 0;
  return kPdbHeaderSize + GetBig16(head + kEntryCountOffset) *
                              (resources ? kPdbResourceEntrySize : kPdbRecordEntrySize);
}

uint64_t DatabaseFileLastOffset(const uint8_t* head, size_t size) {
  const size_t headSize = DatabaseFileHeadSize(head, size);
  if (headSize == 0 || headSize > size) return 0;
  const bool resources = (GetBig16(head + kAttributesOffset) & kDbAttrResource) != 0;
  const size_t entrySize = resources ? kPdbResourceEntrySize : kPdbRecordEntrySize;
  const uint8_t* offset = head + kPdbHeaderSize + (resources ? 6 : 0);
  uint32_t last = std::max(GetBig32(head + kAppInfoOffset), GetBig32(head + kSortInfoOffset));
  for (const uint8_t* end = head + headSize; offset < end; offset += entrySize) {
    last = std::max(last, GetBig32(offset));
  }
  return last;
}

uint64_t DatabaseFileMostBytes(const uint8_t* head, size_t size) {
  const size_t listEnd = DatabaseFileHeadSize(head, size);
  if (listEnd == 0 || listEnd > size) return 0;
  const bool resources = (GetBig16(head + kAttributesOffset) & kDbAttrResource) != 0;
  const size_t count = GetBig16(head + kEntryCountOffset);
  const uint64_t most = MaxHandheldDatabaseFileBytes(count, resources);
  // Written again, the data follow the list and its two bytes: a file that gives them fewer
  // (its first item closer to the list) would grow by the difference.
  const ItemOrder items(head, resources, count);
  if (items.size() == 0) return most;
  const uint64_t first = items.At(0).offset;
  const uint64_t padding = first > listEnd ? first - listEnd : 0;
  return padding >= kListPadding ? most : most - (kListPadding - padding);
}

Status SummarizeDatabaseHead(const uint8_t* head, size_t size, uint64_t fileSize,
                             DatabaseFileSummary* out) {
  return ReadDatabaseFile(head, size, std::max<uint64_t>(size, fileSize), nullptr, out);
}

std::string DatabaseFault(const Database& database) {
  const std::string& name = database.name;
  if (name.empty()) return "the database name is empty";
  if (name.size() > kPdbMaxNameLength) {
    return "the database name has " + Number(name.size()) + " bytes, at most " +
           Number(kPdbMaxNameLength) + " fit";
  }
  if (name.find('\0') != std::string::npos) return "the database name holds a zero byte";
  const bool resources = database.isResourceDatabase();
  if (resources ? !database.records.empty() : !database.resources.empty()) {
    return resources ? "a resource database holds records" : "a record database holds resources";
  }
  const size_t count = resources ? database.resources.size() : database.records.size();
  if (count > kPdbMaxEntries) {
    return "the database holds " + Number(count) + " entries, at most " + Number(kPdbMaxEntries) +
           " fit";
  }
  uint64_t total = kPdbHeaderSize +
                   count * (resources ? kPdbResourceEntrySize : kPdbRecordEntrySize) + kListPadding;
  if (database.appInfo) total += database.appInfo->size();
  if (database.sortInfo) total += database.sortInfo->size();
  for (size_t i = 0; i < database.records.size(); ++i) {
    const Record& record = database.records[i];
    if (record.uniqueId > kPdbMaxUniqueId) {
      return "record " + Number(i) + " has the unique id " + Hex(record.uniqueId) +
             ", beyond 24 bits";
    }
    if (record.category > 15) {
      return "record " + Number(i) + " has the category " + Number(record.category) + ", beyond 15";
    }
    total += record.data.size();
  }
  for (const Resource& resource : database.resources) total += resource.data.size();
  if (total > kMaxFileSize) {
    return "the database needs " + Number(total) + " bytes, more than 32-bit offsets reach";
  }
  if (const uint64_t most = MaxHandheldDatabaseFileBytes(count, resources); total > most) {
    return "the database needs " + Number(total) + " bytes, more than a handheld database of " +
           Number(count) + (resources ? " resources" : " records") + " can have (" + Number(most) +
           " at most)";
  }
  return "";
}

namespace {

// Collects the pieces of a file in a buffer and hands the buffer on whenever it is full.
class PieceWriter {
 public:
  PieceWriter(uint8_t* buffer, size_t room, const DatabaseFileSink& sink)
      : buffer_(buffer), room_(room), sink_(sink) {}
  bool Put(const uint8_t* bytes, size_t size) {
    while (size > 0) {
      if (used_ == room_ && !Flush()) return false;
      const size_t piece = std::min(size, room_ - used_);
      std::memcpy(buffer_ + used_, bytes, piece);
      used_ += piece;
      bytes += piece;
      size -= piece;
    }
    return true;
  }
  // Puts bytes that fit in the room left without a call of their own, else as Put does.
  // An empty record's bytes may be a null pointer, which no copy may be given, even of no bytes.
  bool PutSmall(const uint8_t* bytes, size_t size) {
    if (size == 0) return true;
    if (size > room_ - used_) return Put(bytes, size);
    std::memcpy(buffer_ + used_, bytes, size);
    used_ += size;
    return true;
  }
  // How many pieces of size bytes fit in the room left.
  size_t Fitting(size_t size) const { return (room_ - used_) / size; }
  // Room for size bytes at once (size <= the buffer's room), to be filled in place.
  uint8_t* Reserve(size_t size) {
    if (room_ - used_ < size && !Flush()) return nullptr;
    uint8_t* at = buffer_ + used_;
    used_ += size;
    return at;
  }
  bool Flush() {
    if (used_ == 0) return true;
    const bool passed = sink_(buffer_, used_);
    used_ = 0;
    return passed;
  }

 private:
  uint8_t* buffer_;
  size_t room_;
  size_t used_ = 0;
  const DatabaseFileSink& sink_;
};

}  // namespace

bool WriteDatabaseFile(const Database& database, uint8_t* buffer, size_t room,
                       const DatabaseFileSink& sink) {
  const bool resources = database.isResourceDatabase();
  size_t count = resources ? database.resources.size() : database.records.size();
  if (count > kPdbMaxEntries) count = kPdbMaxEntries;
  const size_t entrySize = resources ? kPdbResourceEntrySize : kPdbRecordEntrySize;
  const size_t listEnd = kPdbHeaderSize + count * entrySize;
  PieceWriter out(buffer, room, sink);

  uint8_t* p = out.Reserve(kPdbHeaderSize);
  if (p == nullptr) return false;
  std::memset(p, 0, kPdbHeaderSize);
  size_t nameLength = database.name.size();
  if (nameLength > kPdbMaxNameLength) nameLength = kPdbMaxNameLength;
  for (size_t i = 0; i < nameLength; ++i)
    p[kNameOffset + i] = static_cast<uint8_t>(database.name[i]);
  PutBig16(p + kAttributesOffset, database.attributes & static_cast<uint16_t>(~kDbAttrOpen));
  PutBig16(p + kVersionOffset, database.version);
  PutBig32(p + kCreationDateOffset, database.creationDate);
  PutBig32(p + kModificationDateOffset, database.modificationDate);
  PutBig32(p + kBackupDateOffset, database.backupDate);
  PutBig32(p + kModificationNumberOffset, database.modificationNumber);
  PutBig32(p + kTypeOffset, database.type);
  PutBig32(p + kCreatorOffset, database.creator);
  PutBig32(p + kUniqueIdSeedOffset, database.uniqueIdSeed);
  PutBig32(p + kNextRecordListOffset, 0);
  PutBig16(p + kEntryCountOffset, static_cast<uint16_t>(count));

  // The data lie in list order after the list: each offset is the sum of the sizes before it.
  // Offsets past 32 bits cannot be written; DatabaseFault refuses such databases, and here they
  // only wrap (the structure stays well formed, the data does not).
  size_t at = listEnd + kListPadding;
  if (database.appInfo) {
    PutBig32(p + kAppInfoOffset, static_cast<uint32_t>(at));
    at += database.appInfo->size();
  }
  if (database.sortInfo) {
    PutBig32(p + kSortInfoOffset, static_cast<uint32_t>(at));
    at += database.sortInfo->size();
  }
  // The entries go in runs of as many as the buffer has room for, each run filled by a plain
  // loop (the buffer is handed on where an entry would not fit, as for one entry at a time).
  for (size_t i = 0; i < count;) {
    size_t run = std::min(count - i, out.Fitting(entrySize));
    if (run == 0) {
      if (!out.Flush()) return false;
      continue;
    }
    uint8_t* entry = out.Reserve(run * entrySize);
    const size_t end = i + run;
    if (resources) {
      for (; i < end; ++i, entry += kPdbResourceEntrySize) {
        const Resource& resource = database.resources[i];
        PutBig32(entry, resource.type);
        PutBig16(entry + 4, resource.id);
        PutBig32(entry + 6, static_cast<uint32_t>(at));
        at += resource.data.size();
      }
    } else {
      for (; i < end; ++i, entry += kPdbRecordEntrySize) {
        const Record& record = database.records[i];
        PutBig32(entry, static_cast<uint32_t>(at));
        entry[4] = FileAttributes(record.attributes, record.category);
        entry[5] = static_cast<uint8_t>(record.uniqueId >> 16);
        entry[6] = static_cast<uint8_t>(record.uniqueId >> 8);
        entry[7] = static_cast<uint8_t>(record.uniqueId);
        at += record.data.size();
      }
    }
  }
  uint8_t* padding = out.Reserve(kListPadding);
  if (padding == nullptr) return false;
  std::memset(padding, 0, kListPadding);

  if (database.appInfo && !out.Put(database.appInfo->data(), database.appInfo->size())) {
    return false;
  }
  if (database.sortInfo && !out.Put(database.sortInfo->data(), database.sortInfo->size())) {
    return false;
  }
  if (resources) {
    for (size_t i = 0; i < count; ++i) {
      const Bytes& data = database.resources[i].data;
      if (!out.Put(data.data(), data.size())) return false;
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      const RecordData& data = database.records[i].data;
      if (!out.PutSmall(data.data(), data.size())) return false;
    }
  }
  return out.Flush();
}

Bytes SerializeDatabase(const Database& database) {
  const bool resources = database.isResourceDatabase();
  const size_t count =
      std::min(resources ? database.resources.size() : database.records.size(), kPdbMaxEntries);
  size_t total = kPdbHeaderSize +
                 count * (resources ? kPdbResourceEntrySize : kPdbRecordEntrySize) + kListPadding;
  if (database.appInfo) total += database.appInfo->size();
  if (database.sortInfo) total += database.sortInfo->size();
  for (size_t i = 0; i < count; ++i) {
    total += resources ? database.resources[i].data.size() : database.records[i].data.size();
  }
  Bytes file;
  file.reserve(total);
  uint8_t buffer[4096];
  const DatabaseFileSink append = [&file](const uint8_t* bytes, size_t size) {
    file.insert(file.end(), bytes, bytes + size);
    return true;
  };
  WriteDatabaseFile(database, buffer, sizeof buffer, append);
  return file;
}

}  // namespace hotsync::database
