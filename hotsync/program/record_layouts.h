// The record layouts of the handheld applications' databases, as the host reads and writes them
// to show them and to describe handhelds: the project and name records of the eight list
// databases, the report records of "LedgrioDB" and that database's application-info block.
// Decoders are bounded by the record's size: a malformed record is reported, never read past.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_RECORD_LAYOUTS_H_
#define VORNSYNC_HOTSYNC_PROGRAM_RECORD_LAYOUTS_H_

#include <cstdint>
#include <string>

#include "hotsync/database.h"

namespace hotsync::program {

inline constexpr char kReportDatabaseName[] = "LedgrioDB";

enum class RecordLayout { kUnknown, kProject, kName, kReport };

// The layout of the records of the database of that name: the projects database, the seven
// other list databases, the report database, or unknown.
RecordLayout LayoutOfDatabase(const std::string& name);

// Project record; numbers big-endian:
//   OFFSET SIZE  FIELD
//        0    4  handheldValue
//        4    4  rateWhole (signed)
//        8    1  rateFraction
//        9    1  rateSign: 0x01 or 0xFF
//       10    4  origin marker: bit 0 set on the records that the conduit wrote
//       14  a+1  name, client, workOrder, other: four zero-terminated texts, one after the other
struct ProjectFields {
  uint32_t handheldValue = 0;
  int32_t rateWhole = 0;
  uint8_t rateFraction = 0;
  uint8_t rateSign = 1;
  uint32_t origin = 0;
  std::string name;
  std::string client;
  std::string workOrder;
  std::string other;
};

// Name record:
//   OFFSET SIZE  FIELD
//        0    4  handheldValue, big-endian
//        4  n+1  name, zero-terminated
struct NameFields {
  uint32_t handheldValue = 0;
  std::string name;
};

// Report record:
//   OFFSET SIZE  FIELD
//        0    2  date word, big-endian: bits 15-9 years since 1904, 8-5 month, 4-0 day
//        2    1  kind: 0 QuickBooks import, 1 comma-separated, 2-255 text
//        3   21  owned by the handheld application
//       24  n+1  name, zero-terminated
//   25 + n  m+1  body, zero-terminated
inline constexpr size_t kReportReservedSize = 21;
struct ReportFields {
  uint16_t date = 0;
  uint8_t kind = 0;
  std::string reserved = std::string(kReportReservedSize, '\0');
  std::string name;
  std::string body;
};

// Application-info block of the report database, 368 bytes:
//   OFFSET SIZE  FIELD
//        0  279  owned by the handheld application
//      279    1  remove-after-transfer flag
//      280    2  owned by the handheld application
//      282    4  company creation time, signed, big-endian
//      286   82  company name, zero-terminated
inline constexpr size_t kReportInfoSize = 368;
inline constexpr size_t kReportInfoRemoveFlag = 279;
inline constexpr size_t kReportInfoCreateTime = 282;
inline constexpr size_t kReportInfoCompanyName = 286;
struct ReportInfoFields {
  uint8_t removeFlag = 0;
  int32_t createTime = 0;
  std::string companyName;
};

// A decoding: whether every field was found whole (the record was long enough and each text
// had its terminator), and how many bytes follow the last field.
struct Decoded {
  bool complete = false;
  size_t trailingBytes = 0;
};

Bytes EncodeProject(const ProjectFields& fields);
Decoded DecodeProject(const Bytes& data, ProjectFields* fields);
Bytes EncodeName(const NameFields& fields);
Decoded DecodeName(const Bytes& data, NameFields* fields);
// REQUIRES: fields.reserved holds at most 21 bytes (shorter is padded with zeros).
Bytes EncodeReport(const ReportFields& fields);
Decoded DecodeReport(const Bytes& data, ReportFields* fields);
// False when the company name does not fit its field (81 bytes at most).
bool EncodeReportInfo(const ReportInfoFields& fields, Bytes* block);
// Reads what the block holds of the three fields; complete when the block has all of them.
Decoded DecodeReportInfo(const Bytes& block, ReportInfoFields* fields);

// The date word as YYYY-MM-DD when its month is 1-12 and its day 1-31, else as 0xHHHH.
std::string ReportDateText(uint16_t date);
// Reads YYYY-MM-DD (years 1904-2031) or a number 0-65535; false when it is neither.
bool ParseReportDate(const std::string& text, uint16_t* date);

// The rate as the handheld shows it: "-" for sign 0xFF, the whole part, and ".fraction" when
// the fraction is not 0 (the fraction is the number that the digits after the point form).
std::string RateText(const ProjectFields& fields);
// Reads [-]WHOLE[.FRACTION] with WHOLE 0-2147483647 and FRACTION 0-255; false otherwise.
bool ParseRate(const std::string& text, ProjectFields* fields);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_RECORD_LAYOUTS_H_
