// The record layouts of the handheld applications' databases (handheld/layouts.h), as the host
// reads and writes them to show them and to describe handhelds: the project and name records of
// the eight list databases, the report records of "LedgrioDB" and that database's
// application-info block. Decoders are bounded by the record's size: a malformed record is
// reported, never read past. The report's date word as text is in hotsync/database/palm_time.h.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_RECORD_LAYOUTS_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_RECORD_LAYOUTS_H_

#include <cstdint>
#include <string>

#include "handheld/layouts.h"
#include "hotsync/database/database.h"

namespace hotsync::description {

using vornsync::kReportDatabaseName;

enum class RecordLayout { kUnknown, kProject, kName, kReport };

// The layout of the records of the database of that name: the projects database, the seven
// other list databases, the report database, or unknown.
RecordLayout LayoutOfDatabase(const std::string& name);

// The layouts and their fields are those of handheld/layouts.h; these read and write them as
// whole byte strings.
using ProjectFields = vornsync::ProjectRecord;
using NameFields = vornsync::NameRecord;
using ReportFields = vornsync::ReportRecord;
using ReportInfoFields = vornsync::ReportInfoBlock;
using vornsync::Decoded;
using vornsync::kReportReservedSize;
inline constexpr size_t kReportInfoSize = vornsync::kCompanyBlockSize;
inline constexpr size_t kReportInfoRemoveFlag = vornsync::kRemoveFlagOffset;
inline constexpr size_t kReportInfoCreateTime = vornsync::kCreateTimeOffset;
inline constexpr size_t kReportInfoCompanyName = vornsync::kCompanyNameOffset;

// Encoders write every text whole. Decoders start from empty fields; a number the record is
// too short for reads as 0, the rate's sign byte too.
database::Bytes EncodeProject(const ProjectFields& fields);
Decoded DecodeProject(const database::Bytes& data, ProjectFields* fields);
database::Bytes EncodeName(const NameFields& fields);
Decoded DecodeName(const database::Bytes& data, NameFields* fields);
// REQUIRES: fields.reserved holds at most 21 bytes (shorter is padded with zeros).
database::Bytes EncodeReport(const ReportFields& fields);
Decoded DecodeReport(const database::Bytes& data, ReportFields* fields);
// False when the company name does not fit its field (81 bytes at most).
bool EncodeReportInfo(const ReportInfoFields& fields, database::Bytes* block);
// Reads what the block holds of the three fields; complete when the block has all of them.
Decoded DecodeReportInfo(const database::Bytes& block, ReportInfoFields* fields);

// The rate as the handheld shows it: "-" for sign 0xFF, the whole part, and ".fraction" when
// the fraction is not 0 (the fraction is the number that the digits after the point form).
std::string RateText(const ProjectFields& fields);
// Reads [-]WHOLE[.FRACTION] with WHOLE 0-2147483647 and FRACTION 0-255; false otherwise.
bool ParseRate(const std::string& text, ProjectFields* fields);

}  // namespace hotsync::description

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_RECORD_LAYOUTS_H_
