/*
 * Checks that dates convert to handheld seconds and back without loss, that impossible dates are
 * refused with the output left alone, and that a date takes exactly 8 bytes when written and read.
 */
#include "hotsync/netsync/dlp_date.h"

#include <gtest/gtest.h>

namespace hotsync::netsync {
namespace {

// The cases start at 1 because 0 seconds means no date, so 1904-01-01 00:00:00 itself cannot make
// the trip. The last is the largest 32-bit count: 49710 days and 23295 seconds, which is 06:28:15
// on 2040-02-06.
TEST(DlpDateTest, ConvertsToAndFromHandheldSeconds) {
  const struct {
    uint32_t seconds;
    DlpDate date;
  } kCases[] = {
      {1, {1904, 1, 1, 0, 0, 1, 0}},
      {86400 * 59, {1904, 2, 29, 0, 0, 0, 0}},  // 1904 is a leap year
      {86400 * 60, {1904, 3, 1, 0, 0, 0, 0}},
      {2082844800u, {1970, 1, 1, 0, 0, 0, 0}},
      {3029529600u, {2000, 1, 1, 0, 0, 0, 0}},
      {3034627200u, {2000, 2, 29, 0, 0, 0, 0}},  // 2000 is one too
      {3769434000u, {2023, 6, 12, 17, 0, 0, 0}},
      {0xFFFFFFFFu, {2040, 2, 6, 6, 28, 15, 0}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DlpDateFromPalmSeconds(c.seconds), c.date) << c.seconds;
    uint32_t seconds = 0;
    ASSERT_TRUE(DlpDateToPalmSeconds(c.date, &seconds)) << c.seconds;
    EXPECT_EQ(seconds, c.seconds);
  }
}

TEST(DlpDateTest, ZeroIsNoDate) {
  EXPECT_FALSE(DlpDateFromPalmSeconds(0).isSet());
  // Starts at 5 so that the 0 checked below must have been written by the call.
  uint32_t seconds = 5;
  // A year of 0 is no date, whatever the other bytes hold.
  ASSERT_TRUE(DlpDateToPalmSeconds({0, 0, 0, 0, 0xE4, 0x1F, 0x01}, &seconds));
  EXPECT_EQ(seconds, 0u);
}

TEST(DlpDateTest, RefusesDatesThatDoNotExist) {
  // The first two lie one second outside the range at either end: 2040-02-06 06:28:16 would be
  // second 4294967296, which no longer fits in 32 bits.
  const DlpDate kCases[] = {
      {1903, 12, 31, 23, 59, 59, 0}, {2040, 2, 6, 6, 28, 16, 0}, {2041, 1, 1, 0, 0, 0, 0},
      {2023, 0, 1, 0, 0, 0, 0},      {2023, 13, 1, 0, 0, 0, 0},  {2023, 2, 29, 0, 0, 0, 0},
      {2023, 4, 31, 0, 0, 0, 0},     {2023, 1, 0, 0, 0, 0, 0},   {2023, 1, 1, 24, 0, 0, 0},
      {2023, 1, 1, 0, 60, 0, 0},     {2023, 1, 1, 0, 0, 60, 0},
  };
  for (const DlpDate& date : kCases) {
    uint32_t seconds = 7;
    EXPECT_FALSE(DlpDateToPalmSeconds(date, &seconds)) << date.year << "-" << int{date.month};
    EXPECT_EQ(seconds, 7u);
  }
}

TEST(DlpDateTest, BytesAreYearMonthDayHourMinuteSecondAndAZero) {
  Bytes bytes;
  AppendDlpDate({2023, 6, 13, 0, 0, 1, 0}, &bytes);
  // 2023 is 0x07E7, high byte first.
  EXPECT_EQ(bytes, (Bytes{0x07, 0xE7, 0x06, 0x0D, 0x00, 0x00, 0x01, 0x00}));
  vornsync::BoundedReader reader(bytes.data(), bytes.size());
  DlpDate date;
  ASSERT_TRUE(ReadDlpDate(&reader, &date));
  EXPECT_EQ(date, (DlpDate{2023, 6, 13, 0, 0, 1, 0}));
  EXPECT_FALSE(ReadDlpDate(&reader, &date));  // nothing left
  // One byte less than a date needs.
  vornsync::BoundedReader shortReader(bytes.data(), 7);
  EXPECT_FALSE(ReadDlpDate(&shortReader, &date));
}

}  // namespace
}  // namespace hotsync::netsync
