#include "hotsync/description/windows_1252.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace hotsync::description {
namespace {

// The UTF-8 of every byte 0x80-0x9F, written out as the bytes a reader of the code page's
// table would expect.
const std::map<int, std::string>& HighControlTexts() {
  static const std::map<int, std::string> texts = {
      {0x80, "\xe2\x82\xac"}, {0x81, "\xc2\x81"},     {0x82, "\xe2\x80\x9a"},
      {0x83, "\xc6\x92"},     {0x84, "\xe2\x80\x9e"}, {0x85, "\xe2\x80\xa6"},
      {0x86, "\xe2\x80\xa0"}, {0x87, "\xe2\x80\xa1"}, {0x88, "\xcb\x86"},
      {0x89, "\xe2\x80\xb0"}, {0x8a, "\xc5\xa0"},     {0x8b, "\xe2\x80\xb9"},
      {0x8c, "\xc5\x92"},     {0x8d, "\xc2\x8d"},     {0x8e, "\xc5\xbd"},
      {0x8f, "\xc2\x8f"},     {0x90, "\xc2\x90"},     {0x91, "\xe2\x80\x98"},
      {0x92, "\xe2\x80\x99"}, {0x93, "\xe2\x80\x9c"}, {0x94, "\xe2\x80\x9d"},
      {0x95, "\xe2\x80\xa2"}, {0x96, "\xe2\x80\x93"}, {0x97, "\xe2\x80\x94"},
      {0x98, "\xcb\x9c"},     {0x99, "\xe2\x84\xa2"}, {0x9a, "\xc5\xa1"},
      {0x9b, "\xe2\x80\xba"}, {0x9c, "\xc5\x93"},     {0x9d, "\xc2\x9d"},
      {0x9e, "\xc5\xbe"},     {0x9f, "\xc5\xb8"},
  };
  return texts;
}

// What each of the 256 bytes must become.
std::string ExpectedText(int byte) {
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  if (byte < 0xA0) return HighControlTexts().at(byte);
  // From 0xA0 up the character has the byte's own number and takes two bytes in UTF-8: 0xE9
  // becomes C3 A9.
  return std::string{static_cast<char>(0xC0 | (byte >> 6)),
                     static_cast<char>(0x80 | (byte & 0x3F))};
}

TEST(Windows1252Test, EveryByteHasItsCharacterAndComesBack) {
  // A map drops a repeated key without notice, so the count shows that no byte was listed twice or
  // left out.
  ASSERT_EQ(HighControlTexts().size(), 32u);
  // An int, because a uint8_t would wrap to 0 after 255 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    const std::string byte(1, static_cast<char>(b));
    const std::string text = Windows1252ToUtf8(byte);
    EXPECT_EQ(text, ExpectedText(b));
    std::string back;
    ASSERT_TRUE(Utf8ToWindows1252(text, &back));
    EXPECT_EQ(back, byte);
    uint8_t fromCharacter = 0;
    // The same round trip through the single-character functions, which does not depend on the
    // UTF-8 step.
    ASSERT_TRUE(Windows1252Byte(Windows1252Character(static_cast<uint8_t>(b)), &fromCharacter));
    EXPECT_EQ(fromCharacter, b);
    const bool unassigned = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    EXPECT_EQ(IsUnassignedWindows1252Byte(static_cast<uint8_t>(b)), unassigned);
    if (unassigned) {
      EXPECT_EQ(Windows1252Character(static_cast<uint8_t>(b)), char32_t(b));
    }
  }
}

TEST(Windows1252Test, AWholeStringOfEveryByteComesBack) {
  std::string all;
  // Counting down puts the zero byte last, where a conversion that relied on a terminator would
  // lose it.
  for (int b = 255; b >= 0; --b) all.push_back(static_cast<char>(b));
  std::string expected;
  for (int b = 255; b >= 0; --b) expected += ExpectedText(b);
  const std::string text = Windows1252ToUtf8(all);
  EXPECT_EQ(text, expected);
  std::string back;
  ASSERT_TRUE(Utf8ToWindows1252(text, &back));
  EXPECT_EQ(back, all);
}

TEST(Windows1252Test, RefusesTextThatNoBytesGive) {
  const std::string bad[] = {
      "\xc2\x80",          // U+0080: byte 0x80 is the euro sign
      "\xc2\x9f",          // U+009F: byte 0x9F is U+0178
      "\xc4\x80",          // U+0100
      "\xe2\x82\xad",      // U+20AD
      "\xf0\x9f\x98\x80",  // U+1F600
      "\xc3",              // a sequence cut short
      "\xa9",              // a continuation byte alone
      "\xc0\xa9",          // an overlong form of U+0029
      "\xe0\x80\xa9",      // another
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xff",
  };
  for (const std::string& text : bad) {
    std::string bytes;
    // The good characters in front make the fault come after some bytes are already converted; the
    // result must still be false for the whole text.
    EXPECT_FALSE(Utf8ToWindows1252("ok " + text, &bytes)) << testing::PrintToString(text);
  }
}

TEST(Windows1252Test, ReadsAndWritesUtf8OfEveryLength) {
  struct Case {
    char32_t character;
    std::string utf8;
  };
  const Case cases[] = {
      {0x24, "$"},
      {0xA2, "\xc2\xa2"},
      {0x7FF, "\xdf\xbf"},
      {0x20AC, "\xe2\x82\xac"},
      {0xFFFD, "\xef\xbf\xbd"},
      {0x10348, "\xf0\x90\x8d\x88"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendUtf8(&out, c.character);
    EXPECT_EQ(out, c.utf8);
    size_t pos = 0;
    char32_t read = 0;
    ASSERT_TRUE(ReadUtf8(c.utf8 + "x", &pos, &read)) << testing::PrintToString(c.utf8);
    EXPECT_EQ(read, c.character);
    EXPECT_EQ(pos, c.utf8.size());
  }
  size_t pos = 1;
  char32_t read = 0;
  EXPECT_FALSE(ReadUtf8("a\xe2\x82", &pos, &read));
  EXPECT_EQ(pos, 1u);
}

}  // namespace
}  // namespace hotsync::description
