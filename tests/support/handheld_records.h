// Handheld records and databases for tests, built byte by byte from the record layouts
// (independently of the conduit's own packers), so that a test states the bytes it hands over
// or expects.
//
//   Record r{1, 0, 0, hotsync::BytesOf(ProjectBytes({.name = "Kitchen", .client = "Alder"}))};
//   Database reports = ReportDatabase({...}, ReportAppInfo(/*removeAfterTransfer=*/true));
#ifndef VORNSYNC_TESTS_SUPPORT_HANDHELD_RECORDS_H_
#define VORNSYNC_TESTS_SUPPORT_HANDHELD_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hotsync/database/database.h"

namespace vornsync::testing {

// A text and its terminator.
std::string Z(const std::string& text);

// Four bytes, most significant first.
std::string Big32(uint32_t v);

struct ProjectFields {
  std::string name{};
  std::string client{};
  int32_t rateWhole = 0;
  uint8_t rateFraction = 0;
  int8_t rateSign = 1;
  std::string workOrder{};
  std::string other{};
  bool hidden = false;
  uint32_t handheldValue = 0;
  uint32_t recordId = 0;
  uint8_t attributes = 0;
};

// Project record bytes with the given origin marker (1: written by the conduit, 0: the user's
// own); texts are taken as they are (uncut).
std::string ProjectBytes(const ProjectFields& f, uint32_t marker = 1);

// Name record bytes: the handheld value, then the name and its terminator.
std::string NameBytes(const std::string& name, uint32_t handheldValue = 0);

// A report record's date word: years since 2000 in bits 15-9, month 8-5, day 4-0.
uint16_t ReportDate(int year, int month, int day);

// Report record bytes: date word, kind, 21 unread bytes (each unread), then name and body
// with their terminators.
hotsync::database::Bytes ReportRecordBytes(uint16_t date, uint8_t kind, const std::string& name,
                                           const std::string& body, uint8_t unread = 0);

// The report database's application-info block (368 bytes), every byte fill but the
// remove-after-transfer flag.
hotsync::database::Bytes ReportAppInfo(bool removeAfterTransfer, uint8_t fill = 0);

// The report database (name, version 2, type and creator of the reports) with records and an
// application-info block (none: no block).
hotsync::database::Database ReportDatabase(std::vector<hotsync::database::Record> records,
                                           std::optional<hotsync::database::Bytes> appInfo);

// A database with no records, named and typed.
hotsync::database::Database EmptyDatabase(const std::string& name, const char (&type)[5],
                                          const char (&creator)[5], uint16_t version);

}  // namespace vornsync::testing

#endif  // VORNSYNC_TESTS_SUPPORT_HANDHELD_RECORDS_H_
