#include "handheld/layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vornsync {
namespace {

// Goes by the string's length, so zero bytes inside it are kept; a literal that holds them must
// come with an explicit length, or it ends at the first one.
std::vector<uint8_t> BytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A project record whose every field differs from a new record's, to see which fields a
// decoding set and which it left.
ProjectRecord Marked() {
  ProjectRecord record;
  record.handheldValue = 0xAAAAAAAA;
  record.rateWhole = -7;
  record.rateFraction = 0x77;
  record.rateSign = 0x55;
  record.origin = 0x99;
  record.name = "old name";
  record.client = "old client";
  record.workOrder = "old order";
  record.other = "old other";
  return record;
}

std::string Describe(const ProjectRecord& r) {
  // The one-byte fields are printed as unsigned numbers, so a sign byte of 0xFF reads 255 in the
  // expected texts, not -1.
  return std::to_string(r.handheldValue) + " " + std::to_string(r.rateWhole) + " " +
         std::to_string(r.rateFraction) + " " + std::to_string(r.rateSign) + " " +
         std::to_string(r.origin) + " [" + r.name + "|" + r.client + "|" + r.workOrder + "|" +
         r.other + "]";
}

// Both users rely on this: the conduit starts from a new item (sign +1), the host's show
// starts from a sign of 0, and a record too short for a field must leave it as it was.
TEST(LayoutsTest, AProjectDecodingLeavesTheFieldsTheBytesDoNotHold) {
  // Big-endian: value 5, rate -3 (FF FF FF FD), fraction 0x19 = 25, sign 0xFF, then four bytes
  // that give origin 1. The texts start at byte 14.
  const std::string fixed("\x00\x00\x00\x05\xFF\xFF\xFF\xFD\x19\xFF\x00\x00\x00\x01", 14);
  const struct {
    const char* what;
    std::string bytes;
    bool complete;
    size_t trailing;
    std::string fields;
  } cases[] = {
      {"no bytes", "", false, 0,
       "2863311530 -7 119 85 153 [old name|old client|old order|old other]"},
      {"value and a part of the rate", fixed.substr(0, 6), false, 0,
       "5 -7 119 85 153 [old name|old client|old order|old other]"},
      {"up to the fraction", fixed.substr(0, 9), false, 0,
       "5 -3 25 85 153 [old name|old client|old order|old other]"},
      {"a name without its terminator", fixed + "Kit", false, 0,
       "5 -3 25 255 1 [Kit|old client|old order|old other]"},
      {"whole, with two bytes after it", fixed + std::string("K\0C\0W\0O\0zz", 10), true, 2,
       "5 -3 25 255 1 [K|C|W|O]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record for each case, or fields set by an earlier case would pass for ones left
    // alone.
    ProjectRecord record = Marked();
    std::vector<uint8_t> bytes = BytesOf(c.bytes);
    Decoded decoded = DecodeProjectRecord(bytes.data(), bytes.size(), &record);
    EXPECT_EQ(decoded.complete, c.complete);
    EXPECT_EQ(decoded.trailingBytes, c.trailing);
    EXPECT_EQ(Describe(record), c.fields);
  }
}

TEST(LayoutsTest, EncodersWriteNothingWithoutRoomForTheWholeRecord) {
  ProjectRecord project;
  project.name = "Kitchen";
  NameRecord name{7, "Ann"};
  ASSERT_EQ(ProjectRecordSize(project), 25u);
  ASSERT_EQ(NameRecordSize(name), 8u);
  std::vector<uint8_t> buffer(25, 0xEE);
  EXPECT_EQ(EncodeProjectRecord(project, buffer.data(), 24), 0u);
  EXPECT_EQ(EncodeNameRecord(name, buffer.data(), 7), 0u);
  EXPECT_EQ(EncodeNameRecord(name, nullptr, 100), 0u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(25, 0xEE));
  EXPECT_EQ(EncodeProjectRecord(project, buffer.data(), buffer.size()), 25u);
  EXPECT_EQ(EncodeNameRecord(name, buffer.data(), 8), 8u);
  EXPECT_EQ(buffer, BytesOf(std::string("\x00\x00\x00\x07"
                                        "Ann\0",
                                        8) +
                            std::string("\x00\x01\x00\x00\x00\x00"
                                        "Kitchen\0\0\0\0",
                                        17)));
}

// The encoders of texts held elsewhere write the bytes of the record encoders, room or none.
TEST(LayoutsTest, TextViewEncodersWriteWhatTheRecordEncodersWrite) {
  ProjectRecord project = Marked();
  const NameRecord name{0x01020304, "Payee \xE9"};
  const ProjectRecordTexts texts = {project.name, project.client, project.workOrder, project.other};
  const ProjectRecordHead& head = project;
  for (size_t capacity : {size_t{0}, size_t{20}, ProjectRecordSize(project) - 1,
                          ProjectRecordSize(project), size_t{210}}) {
    SCOPED_TRACE(capacity);
    std::vector<uint8_t> expected(210, 0xEE), got(210, 0xEE);
    EXPECT_EQ(EncodeProjectRecordHeadTexts(head, texts, got.data(), capacity),
              EncodeProjectRecord(project, expected.data(), capacity));
    EXPECT_EQ(got, expected);
    std::fill(expected.begin(), expected.end(), 0xEE);
    std::fill(got.begin(), got.end(), 0xEE);
    EXPECT_EQ(EncodeNameRecordText(name.handheldValue, name.name, got.data(), capacity),
              EncodeNameRecord(name, expected.data(), capacity));
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(EncodeNameRecordText(1, "Ann", nullptr, 100), 0u);
  EXPECT_EQ(EncodeProjectRecordHeadTexts(head, texts, nullptr, 210), 0u);
}

TEST(LayoutsTest, AReportRecordTakesItsReservedBytesOnlyWhenAllAreThere) {
  std::string reserved(21, '\0');
  // A nonzero first byte tells reserved bytes that were read from the zeros of a new record.
  reserved[0] = 'r';
  // 0x3267 ends in the bits 0011 00111, the month 3 and day 7 expected below.
  const std::string head = std::string("\x32\x67\x01", 3) + reserved;
  ReportRecord whole;
  std::vector<uint8_t> bytes = BytesOf(head + std::string("Week\0A\nB\0", 9));
  Decoded decoded = DecodeReportRecord(bytes.data(), bytes.size(), &whole);
  EXPECT_TRUE(decoded.complete);
  EXPECT_EQ(whole.month(), 3);
  EXPECT_EQ(whole.day(), 7);
  EXPECT_EQ(whole.kind, 1);
  EXPECT_EQ(whole.reserved, reserved);
  EXPECT_EQ(whole.name, "Week");
  EXPECT_EQ(whole.body, "A\nB");
  EXPECT_EQ(EncodeReportRecord(whole), bytes);

  ReportRecord cut;
  // Three bytes and 20 of the 21 reserved ones: the 'r' is present, so a partial copy would show.
  bytes = BytesOf(head.substr(0, 23));
  EXPECT_FALSE(DecodeReportRecord(bytes.data(), bytes.size(), &cut).complete);
  EXPECT_EQ(cut.kind, 1);
  EXPECT_EQ(cut.reserved, std::string(21, '\0'));
}

TEST(LayoutsTest, TheCompanyFieldsChangeOnlyTheirOwnBytes) {
  std::vector<uint8_t> block(kCompanyBlockSize, 0xAB);
  // 258 is 0x0102, stored as 0, 0, 1, 2. The name is longer than its field: 81 characters fit in
  // bytes 286 to 366, and byte 367 is the terminator.
  PutCompanyFields(block.data(), 258, std::string(90, 'n'));
  for (size_t i = 0; i < block.size(); ++i) {
    SCOPED_TRACE(i);
    uint8_t expected = 0xAB;
    if (i >= 282 && i < 286) expected = std::vector<uint8_t>{0, 0, 1, 2}[i - 282];
    if (i >= 286) expected = i == 367 ? 0 : 'n';
    ASSERT_EQ(block[i], expected);
  }
  ReportInfoBlock fields;
  Decoded decoded = DecodeReportInfoBlock(block.data(), block.size(), &fields);
  EXPECT_TRUE(decoded.complete);
  EXPECT_EQ(decoded.trailingBytes, 0u);
  EXPECT_EQ(fields.removeFlag, 0xAB);
  EXPECT_EQ(fields.createTime, 258);
  EXPECT_EQ(fields.companyName, std::string(81, 'n'));

  // A block that ends inside the creation time holds the flag alone.
  ReportInfoBlock part;
  // 284 bytes hold two of the four bytes of the time, which must not be taken as a partial value.
  EXPECT_FALSE(DecodeReportInfoBlock(block.data(), 284, &part).complete);
  EXPECT_EQ(part.removeFlag, 0xAB);
  EXPECT_EQ(part.createTime, 0);
  EXPECT_EQ(part.companyName, "");
}

TEST(LayoutsTest, EveryListHasOneDatabaseFoundByItsExactName) {
  // By reference, since the lookups are compared by address: they must return this table's own
  // entry, and two kinds sharing a database name would fail here.
  for (const ListKind& kind : kListKinds) {
    SCOPED_TRACE(kind.databaseName);
    EXPECT_EQ(ListKindOfDatabase(kind.databaseName), &kind);
    EXPECT_EQ(&ListKindOf(kind.list), &kind);
    EXPECT_EQ(kind.projects, kind.list == DesktopList::kProjects);
  }
  EXPECT_EQ(ListKindOfDatabase("tiklaproprojects"), nullptr);
  EXPECT_EQ(ListKindOfDatabase(kReportDatabaseName), nullptr);
  EXPECT_EQ(ListKindOfDatabase(""), nullptr);
}

}  // namespace
}  // namespace vornsync
