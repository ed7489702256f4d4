#include "util/number_text.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vornsync {
namespace {

TEST(NumberTextTest, HexDigitsHaveTheirValuesInEitherCase) {
  const std::string digits = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(HexDigitValue(digits[i]), i);
    EXPECT_EQ(HexDigitChar(static_cast<unsigned>(i)), digits[i]);
    EXPECT_EQ(HexDigitValue(static_cast<char>(std::toupper(digits[i]))), i);
  }
  for (char c : std::string("gG/:@`x -+\0\xff", 12)) EXPECT_EQ(HexDigitValue(c), -1) << int{c};
}

// Each case: the text, the largest value allowed, and the value read (none: refused).
struct Case {
  const char* text;
  uint64_t max;
  std::optional<uint64_t> value;
};

TEST(NumberTextTest, DecimalNumbersAreDigitsOnlyUpToTheirLimit) {
  constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
  const Case kCases[] = {
      {"0", kMost, 0},
      {"42", kMost, 42},
      {"007", kMost, 7},
      {"00000000000000000000000001", kMost, 1},  // leading zeros never overflow
      {"18446744073709551615", kMost, kMost},
      {"18446744073709551616", kMost, std::nullopt},
      {"99999999999999999999", kMost, std::nullopt},
      {"255", 255, 255},
      {"256", 255, std::nullopt},
      {"4294967295", 0xFFFFFFFF, 0xFFFFFFFF},
      {"4294967296", 0xFFFFFFFF, std::nullopt},
      {"42949672950", 0xFFFFFFFF, std::nullopt},
      {"", kMost, std::nullopt},
      {"-1", kMost, std::nullopt},
      {"+1", kMost, std::nullopt},
      {" 1", kMost, std::nullopt},
      {"1 ", kMost, std::nullopt},
      {"1a", kMost, std::nullopt},
      {"0x10", kMost, std::nullopt},
      {"1.5", kMost, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    uint64_t value = 12345;
    EXPECT_EQ(ParseDecimal(c.text, c.max, &value), c.value.has_value());
    EXPECT_EQ(value, c.value.value_or(12345));  // untouched when refused
  }
  uint32_t small = 0;
  EXPECT_TRUE(ParseDecimal("4294967295", &small));
  EXPECT_EQ(small, 0xFFFFFFFFu);
  EXPECT_FALSE(ParseDecimal("4294967296", &small));
  uint16_t port = 0;
  EXPECT_FALSE(ParseDecimal("65536", &port));
}

TEST(NumberTextTest, HexNumbersAreHexDigitsOnlyUpToTheirLimit) {
  constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
  const Case kCases[] = {
      {"0", kMost, 0},
      {"fF", kMost, 255},
      {"DeadBeef", kMost, 0xDEADBEEF},
      {"ffffffffffffffff", kMost, kMost},
      {"10000000000000000", kMost, std::nullopt},
      {"0000000000000000001", kMost, 1},
      {"ff", 0xFF, 0xFF},
      {"100", 0xFF, std::nullopt},
      {"", kMost, std::nullopt},
      {"0x1", kMost, std::nullopt},
      {"-1", kMost, std::nullopt},
      {"g", kMost, std::nullopt},
      {"1 ", kMost, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    uint64_t value = 12345;
    EXPECT_EQ(ParseHex(c.text, c.max, &value), c.value.has_value());
    EXPECT_EQ(value, c.value.value_or(12345));
  }
}

TEST(NumberTextTest, SignedNumbersTakeAMinusAndStayInTheirRange) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } kCases[] = {
      {"0", 0},
      {"-0", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"-2147483649", std::nullopt},
      {"-00012", -12},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+1", std::nullopt},
      {"--1", std::nullopt},
      {"1-", std::nullopt},
      {" -1", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    int32_t value = 12345;
    EXPECT_EQ(ParseSignedDecimal(c.text, &value), c.value.has_value());
    EXPECT_EQ(value, c.value.value_or(12345));
  }
  int64_t wide = 0;
  EXPECT_TRUE(ParseSignedDecimal("-9223372036854775808", INT64_MIN, INT64_MAX, &wide));
  EXPECT_EQ(wide, INT64_MIN);
  EXPECT_FALSE(ParseSignedDecimal("-9223372036854775809", INT64_MIN, INT64_MAX, &wide));
  EXPECT_TRUE(ParseSignedDecimal("9223372036854775807", INT64_MIN, INT64_MAX, &wide));
  EXPECT_EQ(wide, INT64_MAX);
  EXPECT_FALSE(ParseSignedDecimal("-1", 0, 10, &wide));
  EXPECT_FALSE(ParseSignedDecimal("3", -10, 2, &wide));
  EXPECT_TRUE(ParseSignedDecimal("-10", -10, 2, &wide));
  EXPECT_EQ(wide, -10);
}

TEST(NumberTextTest, HexBytesReadBackAsWritten) {
  const std::vector<uint8_t> bytes = {0x00, 0x7F, 0x80, 0xFF, 0x0A};
  EXPECT_EQ(HexBytesText(bytes), "007f80ff0a");
  std::vector<uint8_t> read;
  ASSERT_TRUE(ParseHexBytes("007F80fF0a", 255, &read));
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(HexBytesText({}), "");

  const std::vector<uint8_t> kept = {1};
  for (const std::string& text : {std::string(), std::string("abc"), std::string("zz"),
                                  std::string("0 "), std::string(2 * 256, 'a')}) {
    SCOPED_TRACE(text);
    read = kept;
    EXPECT_FALSE(ParseHexBytes(text, 255, &read));
    EXPECT_EQ(read, kept);
  }
  EXPECT_TRUE(ParseHexBytes(std::string(2 * 255, 'a'), 255, &read));
  EXPECT_EQ(read.size(), 255u);
}

}  // namespace
}  // namespace vornsync
