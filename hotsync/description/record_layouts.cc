#include "hotsync/description/record_layouts.h"

#include <cstdio>

#include "util/number_text.h"

namespace hotsync::description {

using vornsync::ParseDecimal;

// The report database is matched by name first; other names are looked up among the list kinds,
// and one without a kind is kUnknown.
RecordLayout LayoutOfDatabase(const std::string& name) {
  if (name == kReportDatabaseName) return RecordLayout::kReport;
  const vornsync::ListKind* kind = vornsync::ListKindOfDatabase(name);
  if (kind == nullptr) return RecordLayout::kUnknown;
  return kind->projects ? RecordLayout::kProject : RecordLayout::kName;
}

database::Bytes EncodeProject(const ProjectFields& fields) {
  database::Bytes out(vornsync::ProjectRecordSize(fields));
  vornsync::EncodeProjectRecord(fields, out.data(), out.size());
  return out;
}

Decoded DecodeProject(const database::Bytes& data, ProjectFields* fields) {
  *fields = ProjectFields();
  fields->rateSign = 0;
  return vornsync::DecodeProjectRecord(data.data(), data.size(), fields);
}

database::Bytes EncodeName(const NameFields& fields) {
  database::Bytes out(vornsync::NameRecordSize(fields));
  vornsync::EncodeNameRecord(fields, out.data(), out.size());
  return out;
}

Decoded DecodeName(const database::Bytes& data, NameFields* fields) {
  *fields = NameFields();
  return vornsync::DecodeNameRecord(data.data(), data.size(), fields);
}

database::Bytes EncodeReport(const ReportFields& fields) {
  return vornsync::EncodeReportRecord(fields);
}

Decoded DecodeReport(const database::Bytes& data, ReportFields* fields) {
  *fields = ReportFields();
  return vornsync::DecodeReportRecord(data.data(), data.size(), fields);
}

bool EncodeReportInfo(const ReportInfoFields& fields, database::Bytes* block) {
  return vornsync::EncodeReportInfoBlock(fields, block);
}

Decoded DecodeReportInfo(const database::Bytes& block, ReportInfoFields* fields) {
  *fields = ReportInfoFields();
  return vornsync::DecodeReportInfoBlock(block.data(), block.size(), fields);
}

namespace {}  // namespace

// Sign 0xFF, whole 12 and fraction 5 give "-12.5"; a fraction of 0 is left out. A sign byte other
// than 0x01 and 0xFF is appended, so sign 0 with whole 3 gives "3 (sign byte 0x00)".
std::string RateText(const ProjectFields& fields) {
  std::string text = fields.rateSign == 0xFF ? "-" : "";
  text += std::to_string(fields.rateWhole);
  if (fields.rateFraction != 0) text += "." + std::to_string(fields.rateFraction);
  if (fields.rateSign != 0x01 && fields.rateSign != 0xFF) {
    char sign[24];
    std::snprintf(sign, sizeof sign, " (sign byte 0x%02x)", fields.rateSign);
    text += sign;
  }
  return text;
}

bool ParseRate(const std::string& text, ProjectFields* fields) {
  std::string rest = text;
  uint8_t sign = 0x01;
  if (!rest.empty() && rest[0] == '-') {
    sign = 0xFF;
    rest.erase(0, 1);
  }
  std::string whole = rest;
  std::string fraction;
  size_t point = rest.find('.');
  if (point != std::string::npos) {
    whole = rest.substr(0, point);
    fraction = rest.substr(point + 1);
    if (fraction.empty()) return false;
  }
  uint64_t wholeValue = 0;
  uint64_t fractionValue = 0;
  if (!ParseDecimal(whole, 0x7FFFFFFF, &wholeValue)) return false;
  if (!fraction.empty() && !ParseDecimal(fraction, 255, &fractionValue)) return false;
  fields->rateSign = sign;
  fields->rateWhole = static_cast<int32_t>(wholeValue);
  fields->rateFraction = static_cast<uint8_t>(fractionValue);
  return true;
}

}  // namespace hotsync::description
