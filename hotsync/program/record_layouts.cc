#include "hotsync/program/record_layouts.h"

#include <cstdio>
#include <cstring>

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

void PutBig32(Bytes* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 24));
  out->push_back(static_cast<uint8_t>(v >> 16));
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

void PutText(Bytes* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

// Reads fields from a record and never past its end.
class Reader {
 public:
  explicit Reader(const Bytes& data) : data_(data) {}
  bool ok() const { return ok_; }
  size_t remaining() const { return data_.size() - pos_; }

  uint32_t Big32() {
    if (remaining() < 4) return Fail();
    const uint8_t* p = data_.data() + pos_;
    pos_ += 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  uint16_t Big16() {
    if (remaining() < 2) return static_cast<uint16_t>(Fail());
    const uint8_t* p = data_.data() + pos_;
    pos_ += 2;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint8_t Byte() {
    if (remaining() < 1) return static_cast<uint8_t>(Fail());
    return data_[pos_++];
  }
  std::string Raw(size_t n) {
    if (remaining() < n) {
      Fail();
      return {};
    }
    std::string text(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    return text;
  }
  // A zero-terminated text; without a terminator it runs to the end and the reader fails.
  std::string Text() {
    size_t end = pos_;
    while (end < data_.size() && data_[end] != 0) ++end;
    std::string text(reinterpret_cast<const char*>(data_.data() + pos_), end - pos_);
    if (end < data_.size()) {
      pos_ = end + 1;
    } else {
      pos_ = end;
      ok_ = false;
    }
    return text;
  }

 private:
  uint32_t Fail() {
    ok_ = false;
    pos_ = data_.size();
    return 0;
  }
  const Bytes& data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

Decoded Finish(const Reader& reader) {
  Decoded decoded;
  decoded.complete = reader.ok();
  decoded.trailingBytes = reader.ok() ? reader.remaining() : 0;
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
  PutBig32(&out, fields.handheldValue);
  PutBig32(&out, static_cast<uint32_t>(fields.rateWhole));
  out.push_back(fields.rateFraction);
  out.push_back(fields.rateSign);
  PutBig32(&out, fields.origin);
  PutText(&out, fields.name);
  PutText(&out, fields.client);
  PutText(&out, fields.workOrder);
  PutText(&out, fields.other);
  return out;
}

Decoded DecodeProject(const Bytes& data, ProjectFields* fields) {
  Reader reader(data);
  *fields = ProjectFields();
  fields->handheldValue = reader.Big32();
  fields->rateWhole = static_cast<int32_t>(reader.Big32());
  fields->rateFraction = reader.Byte();
  fields->rateSign = reader.Byte();
  fields->origin = reader.Big32();
  if (reader.ok()) {
    fields->name = reader.Text();
    if (reader.ok()) fields->client = reader.Text();
    if (reader.ok()) fields->workOrder = reader.Text();
    if (reader.ok()) fields->other = reader.Text();
  }
  return Finish(reader);
}

Bytes EncodeName(const NameFields& fields) {
  Bytes out;
  PutBig32(&out, fields.handheldValue);
  PutText(&out, fields.name);
  return out;
}

Decoded DecodeName(const Bytes& data, NameFields* fields) {
  Reader reader(data);
  *fields = NameFields();
  fields->handheldValue = reader.Big32();
  if (reader.ok()) fields->name = reader.Text();
  return Finish(reader);
}

Bytes EncodeReport(const ReportFields& fields) {
  Bytes out;
  out.push_back(static_cast<uint8_t>(fields.date >> 8));
  out.push_back(static_cast<uint8_t>(fields.date));
  out.push_back(fields.kind);
  std::string reserved = fields.reserved.substr(0, kReportReservedSize);
  reserved.resize(kReportReservedSize, '\0');
  out.insert(out.end(), reserved.begin(), reserved.end());
  PutText(&out, fields.name);
  PutText(&out, fields.body);
  return out;
}

Decoded DecodeReport(const Bytes& data, ReportFields* fields) {
  Reader reader(data);
  *fields = ReportFields();
  fields->date = reader.Big16();
  fields->kind = reader.Byte();
  std::string reserved = reader.Raw(kReportReservedSize);
  if (reader.ok()) {
    fields->reserved = reserved;
    fields->name = reader.Text();
    if (reader.ok()) fields->body = reader.Text();
  }
  return Finish(reader);
}

bool EncodeReportInfo(const ReportInfoFields& fields, Bytes* block) {
  if (fields.companyName.size() > kReportInfoSize - kReportInfoCompanyName - 1) return false;
  block->assign(kReportInfoSize, 0);
  (*block)[kReportInfoRemoveFlag] = fields.removeFlag;
  uint32_t time = static_cast<uint32_t>(fields.createTime);
  for (int i = 0; i < 4; ++i) {
    (*block)[kReportInfoCreateTime + i] = static_cast<uint8_t>(time >> (24 - 8 * i));
  }
  std::memcpy(block->data() + kReportInfoCompanyName, fields.companyName.data(),
              fields.companyName.size());
  return true;
}

Decoded DecodeReportInfo(const Bytes& block, ReportInfoFields* fields) {
  *fields = ReportInfoFields();
  Decoded decoded;
  if (block.size() > kReportInfoRemoveFlag) fields->removeFlag = block[kReportInfoRemoveFlag];
  if (block.size() >= kReportInfoCreateTime + 4) {
    uint32_t time = 0;
    for (int i = 0; i < 4; ++i) time = (time << 8) | block[kReportInfoCreateTime + i];
    fields->createTime = static_cast<int32_t>(time);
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
