#include "hotsync/program/record_layouts.h"

#include <cstdio>
#include <cstring>

#include "util/byte_order.h"

namespace hotsync::program {
namespace {

struct ListDatabase {
  const char* name;
  RecordLayout layout;
};

constexpr ListDatabase kListDatabases[] = {
    {"TiklaProProjects", RecordLayout::kProject}, {"TiklaProItems", RecordLayout::kName},
    {"TiklaProTasks", RecordLayout::kName},       {"TiklaProEmployees", RecordLayout::kName},
    {"PurselAccounts", RecordLayout::kName},      {"PurselTypes", RecordLayout::kName},
    {"PurselTrips", RecordLayout::kName},         {"PurselPayees", RecordLayout::kName},
    {kReportDatabaseName, RecordLayout::kReport},
};

void AppendBig16(Bytes* out, uint16_t v) {
  out->resize(out->size() + 2);
  vornsync::PutBig16(out->data() + out->size() - 2, v);
}

void AppendBig32(Bytes* out, uint32_t v) {
  out->resize(out->size() + 4);
  vornsync::PutBig32(out->data() + out->size() - 4, v);
}

void AppendText(Bytes* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

// complete: whether every field was read whole; the bytes after them count only then.
Decoded Finish(const vornsync::BoundedReader& reader, bool complete) {
  Decoded decoded;
  decoded.complete = complete;
  decoded.trailingBytes = complete ? reader.remaining() : 0;
  return decoded;
}

}  // namespace

RecordLayout LayoutOfDatabase(const std::string& name) {
  for (const ListDatabase& database : kListDatabases) {
    if (name == database.name) return database.layout;
  }
  return RecordLayout::kUnknown;
}

Bytes EncodeProject(const ProjectFields& fields) {
  Bytes out;
  out.reserve(18 + fields.name.size() + fields.client.size() + fields.workOrder.size() +
              fields.other.size());
  AppendBig32(&out, fields.handheldValue);
  AppendBig32(&out, static_cast<uint32_t>(fields.rateWhole));
  out.push_back(fields.rateFraction);
  out.push_back(fields.rateSign);
  AppendBig32(&out, fields.origin);
  AppendText(&out, fields.name);
  AppendText(&out, fields.client);
  AppendText(&out, fields.workOrder);
  AppendText(&out, fields.other);
  return out;
}

Decoded DecodeProject(const Bytes& data, ProjectFields* fields) {
  *fields = ProjectFields();
  vornsync::BoundedReader reader(data.data(), data.size());
  // A number that could not be read reads as 0, the sign byte too.
  uint32_t rateWhole = 0;
  uint8_t rateSign = 0;
  bool complete = reader.ReadBig32(&fields->handheldValue) && reader.ReadBig32(&rateWhole) &&
                  reader.ReadU8(&fields->rateFraction) && reader.ReadU8(&rateSign) &&
                  reader.ReadBig32(&fields->origin) && reader.ReadCString(&fields->name) &&
                  reader.ReadCString(&fields->client) && reader.ReadCString(&fields->workOrder) &&
                  reader.ReadCString(&fields->other);
  fields->rateWhole = static_cast<int32_t>(rateWhole);
  fields->rateSign = rateSign;
  return Finish(reader, complete);
}

Bytes EncodeName(const NameFields& fields) {
  Bytes out;
  AppendBig32(&out, fields.handheldValue);
  AppendText(&out, fields.name);
  return out;
}

Decoded DecodeName(const Bytes& data, NameFields* fields) {
  *fields = NameFields();
  vornsync::BoundedReader reader(data.data(), data.size());
  bool complete = reader.ReadBig32(&fields->handheldValue) && reader.ReadCString(&fields->name);
  return Finish(reader, complete);
}

Bytes EncodeReport(const ReportFields& fields) {
  Bytes out;
  AppendBig16(&out, fields.date);
  out.push_back(fields.kind);
  std::string reserved = fields.reserved.substr(0, kReportReservedSize);
  reserved.resize(kReportReservedSize, '\0');
  out.insert(out.end(), reserved.begin(), reserved.end());
  AppendText(&out, fields.name);
  AppendText(&out, fields.body);
  return out;
}

Decoded DecodeReport(const Bytes& data, ReportFields* fields) {
  *fields = ReportFields();
  vornsync::BoundedReader reader(data.data(), data.size());
  bool complete = reader.ReadBig16(&fields->date) && reader.ReadU8(&fields->kind) &&
                  reader.remaining() >= kReportReservedSize;
  if (complete) {
    fields->reserved.assign(reinterpret_cast<const char*>(data.data() + reader.position()),
                            kReportReservedSize);
    reader.Skip(kReportReservedSize);
    complete = reader.ReadCString(&fields->name) && reader.ReadCString(&fields->body);
  }
  return Finish(reader, complete);
}

bool EncodeReportInfo(const ReportInfoFields& fields, Bytes* block) {
  if (fields.companyName.size() > kReportInfoSize - kReportInfoCompanyName - 1) return false;
  block->assign(kReportInfoSize, 0);
  (*block)[kReportInfoRemoveFlag] = fields.removeFlag;
  vornsync::PutBig32(block->data() + kReportInfoCreateTime,
                     static_cast<uint32_t>(fields.createTime));
  std::memcpy(block->data() + kReportInfoCompanyName, fields.companyName.data(),
              fields.companyName.size());
  return true;
}

Decoded DecodeReportInfo(const Bytes& block, ReportInfoFields* fields) {
  *fields = ReportInfoFields();
  Decoded decoded;
  if (block.size() > kReportInfoRemoveFlag) fields->removeFlag = block[kReportInfoRemoveFlag];
  if (block.size() >= kReportInfoCreateTime + 4) {
    fields->createTime =
        static_cast<int32_t>(vornsync::GetBig32(block.data() + kReportInfoCreateTime));
  }
  if (block.size() > kReportInfoCompanyName) {
    size_t end = kReportInfoCompanyName;
    size_t limit = std::min(block.size(), kReportInfoSize);
    while (end < limit && block[end] != 0) ++end;
    fields->companyName.assign(reinterpret_cast<const char*>(block.data()) + kReportInfoCompanyName,
                               end - kReportInfoCompanyName);
    decoded.complete = end < limit;
    if (decoded.complete) decoded.trailingBytes = block.size() - end - 1;
  }
  return decoded;
}

std::string ReportDateText(uint16_t date) {
  unsigned year = 1904 + (date >> 9);
  unsigned month = (date >> 5) & 0xF;
  unsigned day = date & 0x1F;
  char text[16];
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
    if (fraction.empty()) return false;
  }
  uint64_t wholeValue = 0;
  uint64_t fractionValue = 0;
  if (!ParseDigits(whole, 0x7FFFFFFF, &wholeValue)) return false;
  if (!fraction.empty() && !ParseDigits(fraction, 255, &fractionValue)) return false;
  fields->rateSign = sign;
  fields->rateWhole = static_cast<int32_t>(wholeValue);
  fields->rateFraction = static_cast<uint8_t>(fractionValue);
  return true;
}

}  // namespace hotsync::program
