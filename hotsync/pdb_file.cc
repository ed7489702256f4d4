#include "hotsync/pdb_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "host/sync_manager.h"
#include "util/byte_order.h"

namespace hotsync {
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

}  // namespace

uint8_t FileRecordAttributes(uint8_t attributes, uint8_t category) {
  uint8_t flags = attributes & 0xF0;
  if ((attributes & kSmRecordDeleted) != 0) {
    return static_cast<uint8_t>(flags | (attributes & kSmRecordArchived));
  }
  return static_cast<uint8_t>(flags | (category & 0x0F));
}

void ModelRecordAttributes(uint8_t fileAttributes, uint8_t* attributes, uint8_t* category) {
  *attributes = fileAttributes & 0xF0;
  if ((fileAttributes & kSmRecordDeleted) != 0) {
    *attributes = static_cast<uint8_t>(*attributes | (fileAttributes & kSmRecordArchived));
    *category = 0;
  } else {
    *category = fileAttributes & 0x0F;
  }
}

namespace {

// ParseDatabaseFile, or with summary only the checks and the summary: both decide alike.
// [p, p + held) are the file's first bytes, of a file of size bytes; the data beyond the list is
// only read for out (then held is size).
Status ReadDatabaseFile(const uint8_t* p, size_t held, uint64_t size, Database* out,
                        DatabaseFileSummary* summary) {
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
  if (resources) {
    db.resources.resize(count);
  } else {
    db.records.resize(count);
  }
  const size_t firstEntry = items.blocks();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = p + kPdbHeaderSize + i * entrySize;
    const size_t item = firstEntry + i;
    if (resources) {
      Resource& resource = db.resources[i];
      resource.type = GetBig32(entry);
      resource.id = GetBig16(entry + 4);
      resource.data = Slice(p, GetBig32(entry + 6), sizeOf(item));
    } else {
      Record& record = db.records[i];
      ModelRecordAttributes(entry[4], &record.attributes, &record.category);
      record.uniqueId = (uint32_t{entry[5]} << 16) | (uint32_t{entry[6]} << 8) | entry[7];
      record.data = Slice(p, GetBig32(entry), sizeOf(item));
    }
  }
  *out = std::move(db);
  return Status::Ok();
}

}  // namespace

Status ParseDatabaseFile(const Bytes& file, Database* out) {
  return ReadDatabaseFile(file.data(), file.size(), file.size(), out, nullptr);
}

Status SummarizeDatabaseFile(const Bytes& file, DatabaseFileSummary* out) {
  return ReadDatabaseFile(file.data(), file.size(), file.size(), nullptr, out);
}

size_t DatabaseFileHeadSize(const uint8_t* head, size_t size) {
  if (size < kPdbHeaderSize) return 0;
  const bool resources = (GetBig16(head + kAttributesOffset) & kDbAttrResource) != 0;
  return kPdbHeaderSize +
         GetBig16(head + kEntryCountOffset) *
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
  return "";
}

Bytes SerializeDatabase(const Database& database) {
  const bool resources = database.isResourceDatabase();
  size_t count = resources ? database.resources.size() : database.records.size();
  if (count > kPdbMaxEntries) count = kPdbMaxEntries;
  const size_t entrySize = resources ? kPdbResourceEntrySize : kPdbRecordEntrySize;
  const size_t listEnd = kPdbHeaderSize + count * entrySize;

  size_t total = listEnd + kListPadding;
  if (database.appInfo) total += database.appInfo->size();
  if (database.sortInfo) total += database.sortInfo->size();
  for (size_t i = 0; i < count; ++i) {
    total += resources ? database.resources[i].data.size() : database.records[i].data.size();
  }
  Bytes file;
  file.reserve(total);
  file.resize(listEnd + kListPadding, 0);
  uint8_t* p = file.data();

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

  // Offsets past 32 bits cannot be written; DatabaseFault refuses such databases, and here they
  // only wrap (the structure stays well formed, the data does not).
  auto append = [&file](const Bytes& bytes) {
    uint32_t offset = static_cast<uint32_t>(file.size());
    file.insert(file.end(), bytes.begin(), bytes.end());
    return offset;
  };
  if (database.appInfo) PutBig32(file.data() + kAppInfoOffset, append(*database.appInfo));
  if (database.sortInfo) PutBig32(file.data() + kSortInfoOffset, append(*database.sortInfo));
  for (size_t i = 0; i < count; ++i) {
    if (resources) {
      const Resource& resource = database.resources[i];
      uint32_t offset = append(resource.data);
      uint8_t* entry = file.data() + kPdbHeaderSize + i * entrySize;
      PutBig32(entry, resource.type);
      PutBig16(entry + 4, resource.id);
      PutBig32(entry + 6, offset);
    } else {
      const Record& record = database.records[i];
      uint32_t offset = append(record.data);
      uint8_t* entry = file.data() + kPdbHeaderSize + i * entrySize;
      PutBig32(entry, offset);
      entry[4] = FileRecordAttributes(record.attributes, record.category);
      entry[5] = static_cast<uint8_t>(record.uniqueId >> 16);
      entry[6] = static_cast<uint8_t>(record.uniqueId >> 8);
      entry[7] = static_cast<uint8_t>(record.uniqueId);
    }
  }
  return file;
}

}  // namespace hotsync
