#include "tests/support/handheld_records.h"

#include <utility>

#include "handheld/layouts.h"
#include "util/byte_order.h"

namespace vornsync::testing {

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

std::string Big32(uint32_t v) {
  uint8_t b[4];
  PutBig32(b, v);
  // The explicit length keeps zero bytes, which would otherwise end the string early.
  return std::string(reinterpret_cast<char*>(b), 4);
}

std::string ProjectBytes(const ProjectFields& f, uint32_t marker) {
  // The handheld value is at offset 0, the whole rate at 4, its fraction at 8, its sign at 9, the
  // marker at 10 and the texts from 14. The fields hidden, recordId and attributes don't enter the
  // bytes.
  return Big32(f.handheldValue) + Big32(static_cast<uint32_t>(f.rateWhole)) +
         std::string(1, static_cast<char>(f.rateFraction)) +
         std::string(1, static_cast<char>(f.rateSign)) + Big32(marker) + Z(f.name) + Z(f.client) +
         Z(f.workOrder) + Z(f.other);
}

std::string NameBytes(const std::string& name, uint32_t handheldValue) {
  return Big32(handheldValue) + Z(name);
}

uint16_t ReportDate(int year, int month, int day) {
  // Nothing is masked, so each part must fit its bits: 24, 3, 15 gives 12288 + 96 + 15 = 12399, or
  // 0x306F.
  return static_cast<uint16_t>((year << 9) | (month << 5) | day);
}

hotsync::database::Bytes ReportRecordBytes(uint16_t date, uint8_t kind, const std::string& name,
                                           const std::string& body, uint8_t unread) {
  hotsync::database::Bytes bytes(24, unread);
  bytes[0] = static_cast<uint8_t>(date >> 8);
  bytes[1] = static_cast<uint8_t>(date);
  bytes[2] = kind;
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.push_back(0);
  return bytes;
}

hotsync::database::Bytes ReportAppInfo(bool removeAfterTransfer, uint8_t fill) {
  hotsync::database::Bytes block(kCompanyBlockSize, fill);
  block[kRemoveFlagOffset] = removeAfterTransfer ? 1 : 0;
  return block;
}

hotsync::database::Database ReportDatabase(std::vector<hotsync::database::Record> records,
                                           std::optional<hotsync::database::Bytes> appInfo) {
  hotsync::database::Database reports;
  reports.name = kReportDatabaseName;
  reports.version = 2;
  reports.type = kReportType;
  reports.creator = kReportCreator;
  reports.appInfo = std::move(appInfo);
  reports.records = std::move(records);
  return reports;
}

hotsync::database::Database EmptyDatabase(const std::string& name, const char (&type)[5],
                                          const char (&creator)[5], uint16_t version) {
  hotsync::database::Database db;
  db.name = name;
  db.type = FourCC(type);
  db.creator = FourCC(creator);
  db.version = version;
  return db;
}

}  // namespace vornsync::testing
