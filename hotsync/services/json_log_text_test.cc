// The log's texts as Windows-1252: what each kind of byte becomes in the file, and which
// characters read back as which bytes.
#include <gtest/gtest.h>

#include <string>

#include "hotsync/services/json_log.h"

namespace hotsync::services {
namespace {

std::string TextMember(const std::string& json) {
  return "{\"activity\": -1, \"text\": \"" + json + "\"}";
}

TEST(JsonLogTextTest, WritesEachKindOfByte) {
  struct Case {
    std::string bytes;
    std::string json;  // between the text's quotes
  };
  const Case cases[] = {
      {"\x80", "\xe2\x82\xac"},  // euro sign
      {"\x93quoted\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d"},
      {"\x85", "\xe2\x80\xa6"},                                         // ellipsis
      {"\x99", "\xe2\x84\xa2"},                                         // trade mark sign
      {"\x9f", "\xc5\xb8"},                                             // Y with diaeresis
      {"\x81\x8d\x8f\x90\x9d", "\\u0081\\u008d\\u008f\\u0090\\u009d"},  // unassigned: controls
      {"\xa0\xe9\xff", "\xc2\xa0\xc3\xa9\xc3\xbf"},
      {std::string("a\0b", 3), "a\\u0000b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const std::string expected = TextMember(c.json);
    EXPECT_EQ(JsonLogLine({c.bytes, -1}), expected);
    session::LogLine back;
    vornsync::Status parsed = ParseJsonLogLine(expected, &back);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(back.text, c.bytes);
  }
}

TEST(JsonLogTextTest, ReadsEveryFormOfACharacter) {
  struct Case {
    std::string json;
    std::string bytes;
  };
  const Case cases[] = {
      {"\\u20ac", "\x80"},             // escaped
      {"\\u20AC\\u2122", "\x80\x99"},  // upper-case digits
      {"\xc2\x81", "\x81"},            // an unassigned byte's character, not escaped
      {"\\u0080\\u0093", "\x80\x93"},  // as logs before Windows-1252 wrote 0x80-0x9F
      {"\xc2\x80\xc2\x9f", "\x80\x9f"},
      {"\\u00ff\xc3\xbf", "\xff\xff"},
  };
  for (const Case& c : cases) {
    session::LogLine line;
    vornsync::Status parsed = ParseJsonLogLine(TextMember(c.json), &line);
    ASSERT_TRUE(parsed.ok()) << c.json << ": " << parsed.message();
    EXPECT_EQ(line.text, c.bytes) << c.json;
  }
}

TEST(JsonLogTextTest, RefusesCharactersThatNoByteGives) {
  for (const std::string json : {"\\u0100", "\\u20ad", "\\ud83d\\ude00", "\xe2\x84\xa3",
                                 "\xf0\x9f\x98\x80", "\xc3", "\xc0\xa9", "\xed\xa0\x80"}) {
    session::LogLine line;
    vornsync::Status parsed = ParseJsonLogLine(TextMember(json), &line);
    EXPECT_TRUE(parsed.IsCorrupt()) << json;
  }
}

}  // namespace
}  // namespace hotsync::services
