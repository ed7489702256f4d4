#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vornsync::platform {
namespace {

// Desktop text becomes a UTF-8 name, each byte the character that Windows-1252 gives it.
TEST(PosixFileNamesTest, DesktopTextBecomesUtf8) {
  struct Case {
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {"", ""},
      {"Week 12 3-7.csv", "Week 12 3-7.csv"},
      {"Caf\xe9", "Caf\xc3\xa9"},
      {"\xa0\xff", "\xc2\xa0\xc3\xbf"},
      {"COM\xb9 \xb2\xb3", "COM\xc2\xb9 \xc2\xb2\xc2\xb3"},
      {"\x80 5", "\xe2\x82\xac 5"},                                          // the euro sign
      {"\x93Q\x94", "\xe2\x80\x9cQ\xe2\x80\x9d"},                            // curly quotes
      {"\x8a\x9f\x99", "\xc5\xa0\xc5\xb8\xe2\x84\xa2"},                      // Š Ÿ ™
      {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},  // unassigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FileNameFromDesktopText(c.text), c.name);
  }
}

TEST(PosixFileNamesTest, LengthOfEveryCharacterIsThatOfItsSpelling) {
  const struct {
    char c;
    size_t length;
  } cases[] = {{'a', 1},    {'\x7f', 1}, {'\xe9', 2}, {'\x81', 2},
               {'\x9f', 2}, {'\x80', 3}, {'\x99', 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameLengthOf(c.c), c.length) << static_cast<int>(c.c);
  }
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    EXPECT_EQ(FileNameLengthOf(c), FileNameFromDesktopText(std::string(1, c)).size()) << byte;
  }
}

// Linux file systems take names of up to 255 bytes, wherever the folder lies.
TEST(PosixFileNamesTest, NamesHoldUpTo255Bytes) {
  EXPECT_EQ(MaxFileNameLength("/tmp/"), 255u);
  EXPECT_EQ(MaxFileNameLength("/" + std::string(3000, 'f') + "/"), 255u);
}

}  // namespace
}  // namespace vornsync::platform
