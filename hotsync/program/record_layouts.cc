/*
 * Turns records into field structs and back, and dates and rates into text and back.
 * LayoutOfDatabase tells which layout, and so which encoder and decoder, fits a database's
 * records; the byte work itself is left to the vornsync functions. Each decoder resets the
 * caller's struct first, so that nothing from an earlier record stays in it. The date and rate
 * parsers write their result only once the whole text is accepted.
 */
#include "hotsync/program/record_layouts.h"

#include <cstdio>
#include <cstring>


namespace hotsync::program {

RecordLayout LayoutOfDatabase(const std::string& name) {
  if (name == kReportDatabaseName) return RecordLayout::kReport;
  const vornsync::ListKind* kind = vornsync::ListKindOfDatabase(name);
  if (kind == nullptr) return RecordLayout::kUnknown;
  return kind->projects ? RecordLayout::kProject : RecordLayout::kName;
}

Bytes EncodeProject(const ProjectFields& fields) {
  Bytes out(vornsync::ProjectRecordSize(fields));
  vornsync::EncodeProjectRecord(fields, out.data(), out.size());
  return out;
}

Decoded DecodeProject(const Bytes& data, ProjectFields* fields) {
  *fields = ProjectFields();
  // The struct's default of 1 would pass for a sign byte that was read. With 0, a record whose
  // sign byte the decoder did not set is shown by RateText with "(sign byte 0x00)".
  fields->rateSign = 0;
  return vornsync::DecodeProjectRecord(data.data(), data.size(), fields);
}

Bytes EncodeName(const NameFields& fields) {
  Bytes out(vornsync::NameRecordSize(fields));
  vornsync::EncodeNameRecord(fields, out.data(), out.size());
  return out;
}

Decoded DecodeName(const Bytes& data, NameFields* fields) {
  *fields = NameFields();
  return vornsync::DecodeNameRecord(data.data(), data.size(), fields);
}

Bytes EncodeReport(const ReportFields& fields) { return vornsync::EncodeReportRecord(fields); }

Decoded DecodeReport(const Bytes& data, ReportFields* fields) {
  *fields = ReportFields();
  return vornsync::DecodeReportRecord(data.data(), data.size(), fields);
}

bool EncodeReportInfo(const ReportInfoFields& fields, Bytes* block) {
  return vornsync::EncodeReportInfoBlock(fields, block);
}

Decoded DecodeReportInfo(const Bytes& block, ReportInfoFields* fields) {
  *fields = ReportInfoFields();
  return vornsync::DecodeReportInfoBlock(block.data(), block.size(), fields);
}

std::string ReportDateText(uint16_t date) {
  unsigned year = 1904 + (date >> 9);
  unsigned month = (date >> 5) & 0xF;
  unsigned day = date & 0x1F;
  char text[16];
  // 0xF06F holds year 120 + 1904 = 2024, month 3 and day 15, so it gives 2024-03-15. Month 0 or
  // 13-15, or day 0, is no date; the word is then shown in hexadecimal, which ParseReportDate
  // reads back to the same word.
  if (month >= 1 && month <= 12 && day >= 1) {
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
  } else {
    std::snprintf(text, sizeof text, "0x%04x", date);
  }
  return text;
}

namespace {

// Reads a decimal number of digits only into *value; false when it is empty, not all digits,
// or greater than limit.
bool ParseDigits(const std::string& text, uint64_t limit, uint64_t* value) {
  // Any number of 19 digits fits in uint64_t, so the sum cannot overflow and the limit can wait
  // until after the loop.
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > limit) return false;
  *value = result;
  return true;
}

}  // namespace

bool ParseReportDate(const std::string& text, uint16_t* date) {
  // Text of this shape is read as a date only: a bad part is refused, not tried as a number. The
  // year ends at 2031 because its 7 bits hold 0-127.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    uint64_t year, month, day;
    if (!ParseDigits(text.substr(0, 4), 2031, &year) || year < 1904 ||
        !ParseDigits(text.substr(5, 2), 12, &month) || month < 1 ||
        !ParseDigits(text.substr(8, 2), 31, &day) || day < 1) {
      return false;
    }
    *date = static_cast<uint16_t>(((year - 1904) << 9) | (month << 5) | day);
    return true;
  }
  uint64_t value;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    value = 0;
    // At most four digits follow the 0x, so the value stays within 0xFFFF without a range check.
    if (text.size() > 6) return false;
    for (size_t i = 2; i < text.size(); ++i) {
      char c = text[i];
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<uint64_t>(digit);
    }
  } else if (!ParseDigits(text, 0xFFFF, &value)) {
    return false;
  }
  *date = static_cast<uint16_t>(value);
  return true;
}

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
    // "5." is refused here, while "5" has no point, leaves the fraction text empty and gives
    // fraction 0.
    if (fraction.empty()) return false;
  }
  uint64_t wholeValue = 0;
  uint64_t fractionValue = 0;
  if (!ParseDigits(whole, 0x7FFFFFFF, &wholeValue)) return false;
  if (!fraction.empty() && !ParseDigits(fraction, 255, &fractionValue)) return false;
  // Nothing is written before every check has passed. "-0.25" gives sign 0xFF, whole 0 and
  // fraction 25: the sign has a byte of its own, so it is kept even when the whole part is 0.
  fields->rateSign = sign;
  fields->rateWhole = static_cast<int32_t>(wholeValue);
  fields->rateFraction = static_cast<uint8_t>(fractionValue);
  return true;
}

}  // namespace hotsync::program
