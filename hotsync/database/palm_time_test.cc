#include "hotsync/database/palm_time.h"

#include <gtest/gtest.h>

namespace hotsync::database {
namespace {

TEST(PalmTimeTest, RoundTripsAndRefuses) {
  struct Case {
    uint32_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "1904-01-01T00:00:00"},
      {86400u * 59, "1904-02-29T00:00:00"},
      {2082844800u, "1970-01-01T00:00:00"},
      {0xFFFFFFFFu, "2040-02-06T06:28:15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PalmTimeText(c.seconds), c.text);
    uint32_t seconds = 1;
    EXPECT_TRUE(ParsePalmTime(c.text, &seconds));
    EXPECT_EQ(seconds, c.seconds);
  }
  uint32_t seconds;
  for (const char* bad : {"1903-12-31T23:59:59", "2040-02-06T06:28:16", "2023-02-29T00:00:00",
                          "2023-01-01 00:00:00", "2023-01-01T24:00:00", "2023-1-01T00:00:00"}) {
    EXPECT_FALSE(ParsePalmTime(bad, &seconds)) << bad;
  }
}

TEST(PalmTimeTest, ReportDates) {
  EXPECT_EQ(ReportDateText(0), "0x0000");
  EXPECT_EQ(ReportDateText((120 << 9) | (12 << 5) | 31), "2024-12-31");
  EXPECT_EQ(ReportDateText((120 << 9) | (13 << 5) | 1), "0xf1a1");
  uint16_t date;
  EXPECT_TRUE(ParseReportDate("2024-12-31", &date));
  EXPECT_EQ(date, (120 << 9) | (12 << 5) | 31);
  EXPECT_TRUE(ParseReportDate("0xf1a1", &date));
  EXPECT_EQ(date, 0xf1a1);
  EXPECT_FALSE(ParseReportDate("2032-01-01", &date));
  EXPECT_FALSE(ParseReportDate("65536", &date));
}

// The clock counts from 1904, not from 1970: any time it gives now is after the start of 2024
// in handheld seconds (about 3.79e9), which a count from 1970 (about 1.8e9) never reaches
// before 2089.
TEST(PalmTimeTest, HostClockCountsFrom1904) {
  uint32_t start2024;
  ASSERT_TRUE(ParsePalmTime("2024-01-01T00:00:00", &start2024));
  EXPECT_GT(PalmTimeNow(), start2024);
}

}  // namespace
}  // namespace hotsync::database
