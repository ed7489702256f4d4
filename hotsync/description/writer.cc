// The canonical description of databases: each header field that is not zero, one statement a
// line, records and blocks as field forms where they are exactly of their layout and as byte
// lines otherwise.
#include "hotsync/database/palm_time.h"
#include "hotsync/description/attribute_names.h"
#include "hotsync/description/field_forms.h"
#include "hotsync/description/handheld_description.h"
#include "hotsync/description/record_layouts.h"
#include "hotsync/description/text_escape.h"

namespace hotsync::description {
namespace {

// The bytes go highest first, so 0x61646472 is quoted as the four bytes "addr".
std::string CodeText(uint32_t code) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((code >> shift) & 0xFF));
  }
  return QuoteBytes(bytes);
}

// Statement lines of bytes: <hex> groups of up to 16 bytes, and "zeros N" for 16 zeros or more.
void AppendByteLines(std::string* out, const std::string& indent, const std::string& keyword,
                     const database::Bytes& bytes) {
  constexpr size_t kGroup = 16;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t zeros = 0;
    while (i + zeros < bytes.size() && bytes[i + zeros] == 0) ++zeros;
    if (zeros >= kGroup) {
      *out += indent + keyword + " zeros " + std::to_string(zeros) + "\n";
      i += zeros;
      continue;
    }
    size_t end = i;
    while (end < bytes.size() && end - i < kGroup) {
      size_t run = 0;
      while (end + run < bytes.size() && bytes[end + run] == 0) ++run;
      if (run >= kGroup) break;
      ++end;
    }
    *out += indent + keyword + " <" + HexBytes(bytes.data() + i, end - i) + ">\n";
    i = end;
  }
}

std::string RecordLine(const database::Record& record) {
  std::string line = "record id " + std::to_string(record.uniqueId);
  uint8_t rest = record.attributes;
  for (const AttributeName& name : RecordAttributeNames()) {
    if (record.attributes & name.bit) {
      line += std::string(" ") + name.name;
      rest = static_cast<uint8_t>(rest & ~name.bit);
    }
  }
  if (rest != 0) line += " attributes " + HexNumberText(rest);
  if (record.category != 0) line += " category " + std::to_string(record.category);
  return line;
}

void AppendBlock(std::string* out, const char* keyword,
                 const std::optional<database::Bytes>& block) {
  if (!block.has_value()) return;
  if (block->empty()) {
    *out += std::string("  ") + keyword + "\n";
  } else {
    AppendByteLines(out, "  ", keyword, *block);
  }
}

void DescribeDatabase(const database::Database& db, bool withTimes, std::string* out) {
  *out += "database " + QuoteBytes(db.name) + "\n";
  *out += "  type " + CodeText(db.type) + "\n";
  *out += "  creator " + CodeText(db.creator) + "\n";
  *out += "  version " + std::to_string(db.version) + "\n";
  uint16_t attributes = db.attributes & static_cast<uint16_t>(~database::kDbAttrOpen);
  if (attributes != 0) *out += "  attributes " + DatabaseAttributesText(attributes) + "\n";
  if (withTimes && db.creationDate != 0)
    *out += "  created " + database::PalmTimeText(db.creationDate) + "\n";
  if (withTimes && db.modificationDate != 0)
    *out += "  modified " + database::PalmTimeText(db.modificationDate) + "\n";
  if (withTimes && db.backupDate != 0)
    *out += "  backed-up " + database::PalmTimeText(db.backupDate) + "\n";
  if (db.modificationNumber != 0) {
    *out += "  modification-number " + std::to_string(db.modificationNumber) + "\n";
  }
  if (db.uniqueIdSeed != 0) *out += "  unique-id-seed " + std::to_string(db.uniqueIdSeed) + "\n";

  RecordLayout layout = LayoutOfDatabase(db.name);
  std::string reportInfo;
  if (layout == RecordLayout::kReport && db.appInfo.has_value()) {
    reportInfo = ReportInfoText(*db.appInfo);
  }
  if (!reportInfo.empty()) {
    *out += "  " + reportInfo + "\n";
  } else {
    AppendBlock(out, "appinfo", db.appInfo);
  }
  AppendBlock(out, "sortinfo", db.sortInfo);

  for (const database::Record& record : db.records) {
    *out += "  " + RecordLine(record) + "\n";
    std::string form = RecordFormText(layout, record.data.ToBytes(), "    ");
    if (!form.empty()) {
      *out += "    " + form + "\n";
    } else {
      AppendByteLines(out, "    ", "data", record.data.ToBytes());
    }
  }
  for (const database::Resource& resource : db.resources) {
    *out +=
        "  resource type " + CodeText(resource.type) + " id " + std::to_string(resource.id) + "\n";
    AppendByteLines(out, "    ", "data", resource.data);
  }
}

}  // namespace

std::string DescribeHandheld(const std::vector<const database::Database*>& databases,
                             bool withTimes) {
  std::string out;
  for (size_t i = 0; i < databases.size(); ++i) {
    if (i > 0) out += "\n";
    DescribeDatabase(*databases[i], withTimes, &out);
  }
  return out;
}

}  // namespace hotsync::description
