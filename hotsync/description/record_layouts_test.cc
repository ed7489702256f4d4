#include "hotsync/description/record_layouts.h"

#include <gtest/gtest.h>

namespace hotsync::description {
namespace {

TEST(RecordLayoutsTest, DecodersStopAtTheEndOfEveryPrefix) {
  ProjectFields project{{5, 3, 25, 0xFF, 1}, "Kitchen", "Acme", "W1", "x"};
  ReportFields report;
  report.date = 0x1234;
  report.kind = 2;
  report.name = "Week";
  report.body = "a\nb";
  const database::Bytes records[] = {EncodeProject(project), EncodeName({7, "Alex"}),
                                     EncodeReport(report)};
  for (int layout = 0; layout < 3; ++layout) {
    const database::Bytes& whole = records[layout];
    for (size_t size = 0; size <= whole.size(); ++size) {
      // A copy of exactly that size, so a read past it is a fault the sanitizers see.
      database::Bytes prefix(whole.begin(), whole.begin() + static_cast<long>(size));
      Decoded decoded;
      if (layout == 0) {
        ProjectFields fields;
        decoded = DecodeProject(prefix, &fields);
        if (decoded.complete) {
          EXPECT_EQ(fields.name, project.name);
          EXPECT_EQ(fields.other, project.other);
          EXPECT_EQ(fields.rateSign, 0xFF);
        }
      } else if (layout == 1) {
        NameFields fields;
        decoded = DecodeName(prefix, &fields);
        if (decoded.complete) {
          EXPECT_EQ(fields.name, "Alex");
        }
      } else {
        ReportFields fields;
        decoded = DecodeReport(prefix, &fields);
        if (decoded.complete) {
          EXPECT_EQ(fields.date, 0x1234);
          EXPECT_EQ(fields.body, "a\nb");
        }
      }
      EXPECT_EQ(decoded.complete, size == whole.size()) << layout << " " << size;
      EXPECT_EQ(decoded.trailingBytes, 0u);
    }
  }
}

TEST(RecordLayoutsTest, TrailingBytesAreCounted) {
  database::Bytes data = EncodeName({1, "A"});
  data.insert(data.end(), {9, 9});
  NameFields fields;
  Decoded decoded = DecodeName(data, &fields);
  EXPECT_TRUE(decoded.complete);
  EXPECT_EQ(decoded.trailingBytes, 2u);
}

TEST(RecordLayoutsTest, ReportInfoBlock) {
  database::Bytes block;
  ASSERT_TRUE(EncodeReportInfo({1, 258, "Acme"}, &block));
  ReportInfoFields fields;
  EXPECT_TRUE(DecodeReportInfo(block, &fields).complete);
  EXPECT_EQ(fields.removeFlag, 1);
  EXPECT_EQ(fields.createTime, 258);
  EXPECT_EQ(fields.companyName, "Acme");
  // A short block gives what it holds; a name without terminator is not complete.
  database::Bytes shortBlock(block.begin(), block.begin() + 290);
  EXPECT_FALSE(DecodeReportInfo(shortBlock, &fields).complete);
  EXPECT_EQ(fields.companyName, "Acme");
  database::Bytes tiny(100, 0);
  EXPECT_FALSE(DecodeReportInfo(tiny, &fields).complete);
  EXPECT_EQ(fields.removeFlag, 0);
  database::Bytes full(368, 'x');
  EXPECT_FALSE(DecodeReportInfo(full, &fields).complete);
  EXPECT_EQ(fields.companyName.size(), 82u);
  EXPECT_FALSE(EncodeReportInfo({0, 0, std::string(82, 'n')}, &block));
}

TEST(RecordLayoutsTest, Rates) {
  struct RateCase {
    const char* text;
    int32_t whole;
    uint8_t fraction;
    uint8_t sign;
    const char* shown;
  };
  // The fraction is stored as a plain number, so a leading zero is lost and a trailing one is
  // kept: "12.05" gives 5 and is shown as "12.5", while "52.50" gives 50.
  const RateCase rates[] = {
      {"0", 0, 0, 1, "0"},         {"-3.25", 3, 25, 0xFF, "-3.25"}, {"12.5", 12, 5, 1, "12.5"},
      {"12.05", 12, 5, 1, "12.5"}, {"52.50", 52, 50, 1, "52.50"},
  };
  for (const RateCase& r : rates) {
    ProjectFields fields;
    ASSERT_TRUE(ParseRate(r.text, &fields)) << r.text;
    EXPECT_EQ(fields.rateWhole, r.whole);
    EXPECT_EQ(fields.rateFraction, r.fraction);
    EXPECT_EQ(fields.rateSign, r.sign);
    EXPECT_EQ(RateText(fields), r.shown);
  }
  ProjectFields fields;
  // "3.256" is one above the largest fraction, 255, and "2147483648" one above the largest whole
  // part.
  for (const char* bad : {"", "-", ".5", "3.", "3.256", "x", "2147483648", "1.2.3"}) {
    EXPECT_FALSE(ParseRate(bad, &fields)) << bad;
  }
  // A sign byte of 0 is neither of the two that ParseRate gives above, 1 and 0xFF, so the text
  // names it.
  fields.rateSign = 0;
  EXPECT_EQ(RateText(fields), "0 (sign byte 0x00)");
}

TEST(RecordLayoutsTest, LayoutOfTheKnownDatabases) {
  EXPECT_EQ(LayoutOfDatabase("TiklaProProjects"), RecordLayout::kProject);
  for (const char* name : {"TiklaProItems", "TiklaProTasks", "TiklaProEmployees", "PurselAccounts",
                           "PurselTypes", "PurselTrips", "PurselPayees"}) {
    EXPECT_EQ(LayoutOfDatabase(name), RecordLayout::kName) << name;
  }
  EXPECT_EQ(LayoutOfDatabase("LedgrioDB"), RecordLayout::kReport);
  // The name is matched with its case.
  EXPECT_EQ(LayoutOfDatabase("ledgriodb"), RecordLayout::kUnknown);
}

}  // namespace
}  // namespace hotsync::description
