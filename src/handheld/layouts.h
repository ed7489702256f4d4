// The byte layouts of the handheld applications' records and blocks, and the identities of
// their databases: the one description that the conduit, the host's `show` and the handheld
// descriptions all pack and unpack through. Standard library only.
//
// Numbers of more than one byte are big-endian; texts are their bytes and one zero byte, one
// after the other with no padding. Every decoder reads through a BoundedReader: it never reads
// outside the bytes it is given, and a field those bytes do not hold keeps the value it had.
// The record attribute bits are those of host/sync_manager.h (kSmRecordDeleted, ...).
#ifndef VORNSYNC_HANDHELD_LAYOUTS_H_
#define VORNSYNC_HANDHELD_LAYOUTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/byte_order.h"

namespace vornsync {

// ---- The list databases ------------------------------------------------------------------

// List bits: one bit per desktop list, in the 16-bit word that the list import returns.
namespace list_bit {
inline constexpr uint16_t kProjects = 0x01;
inline constexpr uint16_t kEmployees = 0x02;
inline constexpr uint16_t kItems = 0x04;  // service items, and the tasks copied from them
inline constexpr uint16_t kAccounts = 0x08;
inline constexpr uint16_t kExpenseTypes = 0x10;
inline constexpr uint16_t kPayees = 0x20;
inline constexpr uint16_t kTrips = 0x40;
inline constexpr uint16_t kAll = 0xFFFF;
}  // namespace list_bit

// Every list database has this version when the conduit creates it.
inline constexpr uint16_t kListDatabaseVersion = 2;

enum class DesktopList {
  kProjects,
  kItems,
  kTasks,
  kEmployees,
  kAccounts,
  kExpenseTypes,
  kTrips,
  kPayees
};

struct ListKind {
  const char* label;
  const char* databaseName;
  uint32_t creator;
  uint32_t type;
  uint16_t listBit;
  DesktopList list;
  bool projects;  // project records; the others hold name records
};

// The eight list databases, in the order in which they are written.
inline constexpr ListKind kListKinds[] = {
    {"Project", "TiklaProProjects", FourCC("Vrn?"), FourCC("TPrj"), list_bit::kProjects,
     DesktopList::kProjects, true},
    {"Service Item", "TiklaProItems", FourCC("Vldg"), FourCC("TItm"), list_bit::kItems,
     DesktopList::kItems, false},
    {"Task", "TiklaProTasks", FourCC("Vorn"), FourCC("TTsk"), list_bit::kItems, DesktopList::kTasks,
     false},
    {"Employee", "TiklaProEmployees", FourCC("Vldg"), FourCC("TEmp"), list_bit::kEmployees,
     DesktopList::kEmployees, false},
    {"Account", "PurselAccounts", FourCC("VPrs"), FourCC("PPmt"), list_bit::kAccounts,
     DesktopList::kAccounts, false},
    {"Expense Type", "PurselTypes", FourCC("VPrs"), FourCC("PTyp"), list_bit::kExpenseTypes,
     DesktopList::kExpenseTypes, false},
    {"Trip", "PurselTrips", FourCC("VPrs"), FourCC("PTrp"), list_bit::kTrips, DesktopList::kTrips,
     false},
    {"Payee", "PurselPayees", FourCC("VPrs"), FourCC("PVnd"), list_bit::kPayees,
     DesktopList::kPayees, false},
};

// The kind of the database that holds list (every list has one).
constexpr const ListKind& ListKindOf(DesktopList list) {
  for (const ListKind& kind : kListKinds) {
    if (kind.list == list) return kind;
  }
  return kListKinds[0];
}

// The kind of the list database of that name, or null.
const ListKind* ListKindOfDatabase(std::string_view databaseName);

// ---- The report database -----------------------------------------------------------------

inline constexpr char kReportDatabaseName[] = "LedgrioDB";
inline constexpr uint32_t kReportCreator = FourCC("Vldg");
inline constexpr uint32_t kReportType = FourCC("LDat");
inline constexpr uint16_t kReportVersion = 2;  // when the conduit creates it

// ---- Decoding ----------------------------------------------------------------------------

// What a decoder found: whether every field was there whole (the bytes were long enough and
// each text had its terminator), and how many bytes follow the last field (0 unless complete).
struct Decoded {
  bool complete = false;
  size_t trailingBytes = 0;
};

// ---- Project record ----------------------------------------------------------------------
//   OFFSET SIZE  FIELD
//        0    4  handheldValue
//        4    4  rateWhole, signed
//        8    1  rateFraction
//        9    1  rateSign: 0x01, or 0xFF for a negative rate
//       10    4  origin marker: bit 0 set on the records that the conduit wrote
//       14  a+1  name (the conduit writes a <= 63)
//   15 + a  b+1  client (b <= 63)
//   16+a+b  c+1  workOrder (c <= 31)
//  17+a+b+c d+1  other (d <= 31); the conduit's records are at most 206 bytes
// Category (carried beside the record): 1 when hidden, else 0.
inline constexpr size_t kProjectOriginOffset = 10;
inline constexpr size_t kProjectFixedSize = 14;
inline constexpr uint32_t kOriginConduit = 1;
inline constexpr size_t kProjectNameLimit = 63;
inline constexpr size_t kProjectClientLimit = 63;
inline constexpr size_t kWorkOrderLimit = 31;
inline constexpr size_t kOtherLimit = 31;
inline constexpr size_t kProjectRecordMaxSize = 206;
inline constexpr int16_t kHiddenProjectCategory = 1;
inline constexpr int16_t kVisibleProjectCategory = 0;

// The fields of a project record before its texts.
struct ProjectRecordHead {
  uint32_t handheldValue = 0;
  int32_t rateWhole = 0;
  uint8_t rateFraction = 0;
  uint8_t rateSign = 1;
  uint32_t origin = 0;
};

struct ProjectRecord : ProjectRecordHead {
  std::string name;
  std::string client;
  std::string workOrder;
  std::string other;
};

// The record's size in bytes: 18 and the four texts' lengths.
size_t ProjectRecordSize(const ProjectRecord& record);
// Writes the record at out when it fits in capacity bytes: the bytes written, else 0 and
// nothing written. Texts are written whole (cutting them to the limits is the caller's).
size_t EncodeProjectRecord(const ProjectRecord& record, uint8_t* out, size_t capacity);
// Fields that [data, data + size) is too short for keep their values in *record; a text
// without its terminator runs to the end of the data, and the texts after it keep theirs.
Decoded DecodeProjectRecord(const uint8_t* data, size_t size, ProjectRecord* record);

// The texts of a project record as views of texts held elsewhere.
struct ProjectRecordTexts {
  std::string_view name;
  std::string_view client;
  std::string_view workOrder;
  std::string_view other;
};

// EncodeProjectRecord with the fields before the texts taken from head and the texts from
// texts, so that a record held elsewhere is written with no ProjectRecord (and its four strings)
// made for it.
size_t EncodeProjectRecordHeadTexts(const ProjectRecordHead& head, const ProjectRecordTexts& texts,
                                    uint8_t* out, size_t capacity);

// ---- Name record -------------------------------------------------------------------------
//   OFFSET SIZE  FIELD
//        0    4  handheldValue
//        4  n+1  name (the conduit writes n <= 64); at most 69 bytes
// Category: the conduit writes 1.
inline constexpr size_t kNameFixedSize = 4;
inline constexpr size_t kNameLimit = 64;
inline constexpr size_t kNameRecordMaxSize = 69;
inline constexpr int16_t kConduitNameCategory = 1;

struct NameRecord {
  uint32_t handheldValue = 0;
  std::string name;
};

// Size, encoder and decoder as for a project record.
size_t NameRecordSize(const NameRecord& record);
size_t EncodeNameRecord(const NameRecord& record, uint8_t* out, size_t capacity);
Decoded DecodeNameRecord(const uint8_t* data, size_t size, NameRecord* record);
// EncodeNameRecord of a record with this handheldValue and name.
size_t EncodeNameRecordText(uint32_t handheldValue, std::string_view name, uint8_t* out,
                            size_t capacity);

// ---- Report record -----------------------------------------------------------------------
//   OFFSET SIZE  FIELD
//        0    2  date word: bits 15-9 years since 1904, 8-5 month, 4-0 day
//        2    1  kind: 0 QuickBooks import, 1 comma-separated, 2-255 plain text
//        3   21  owned by the handheld application (the conduit does not read it)
//       24  n+1  name
//   25 + n  m+1  body; nothing after its terminator is read
inline constexpr size_t kReportReservedOffset = 3;
inline constexpr size_t kReportReservedSize = 21;
inline constexpr uint8_t kReportKindIif = 0;
inline constexpr uint8_t kReportKindCsv = 1;

struct ReportRecord {
  uint16_t date = 0;
  uint8_t kind = 0;
  std::string name;  // bytes of the name, without its terminator
  std::string body;  // bytes of the body, without its terminator
  std::string reserved = std::string(kReportReservedSize, '\0');  // bytes 3-23

  int year() const { return date >> 9; }
  int month() const { return (date >> 5) & 0x0F; }
  int day() const { return date & 0x1F; }
};

// REQUIRES: record.reserved holds at most 21 bytes (a shorter one is padded with zeros).
std::vector<uint8_t> EncodeReportRecord(const ReportRecord& record);
// As DecodeProjectRecord; the reserved bytes are taken only when all 21 are there.
Decoded DecodeReportRecord(const uint8_t* data, size_t size, ReportRecord* record);

// ---- Application-info block of the report database ---------------------------------------
//   OFFSET SIZE  FIELD
//        0  279  owned by the handheld application
//      279    1  remove-after-transfer flag: nonzero asks for reports to leave the handheld
//      280    2  owned by the handheld application
//      282    4  company creation time, signed
//      286   82  company name and its terminator (at most 81 bytes); bytes after it untouched
// The conduit reads the flag with a 512-byte buffer, and the company fields read and written
// back with a buffer of the block's 368 bytes.
inline constexpr size_t kRemoveFlagOffset = 279;
inline constexpr uint16_t kRemoveFlagBlockSize = 512;
inline constexpr uint16_t kCompanyBlockSize = 368;
inline constexpr size_t kCreateTimeOffset = 282;
inline constexpr size_t kCompanyNameOffset = 286;
inline constexpr size_t kCompanyNameLimit = kCompanyBlockSize - kCompanyNameOffset - 1;

struct ReportInfoBlock {
  uint8_t removeFlag = 0;
  int32_t createTime = 0;
  std::string companyName;
};

// Puts the creation time and the company name (its first 81 bytes at most, and a zero byte)
// into a block of kCompanyBlockSize bytes at block; no other byte changes.
void PutCompanyFields(uint8_t* block, int32_t createTime, std::string_view companyName);
// A whole block of zeros with the three fields; false (and *block untouched) when the
// company name does not fit its field.
bool EncodeReportInfoBlock(const ReportInfoBlock& fields, std::vector<uint8_t>* block);
// Reads what [data, data + size) holds of the three fields; complete when the name's
// terminator lies within the block's 368 bytes, and trailingBytes then counts the bytes after it.
Decoded DecodeReportInfoBlock(const uint8_t* data, size_t size, ReportInfoBlock* fields);

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_LAYOUTS_H_
