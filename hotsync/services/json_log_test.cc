#include "hotsync/services/json_log.h"

#include <gtest/gtest.h>

namespace hotsync::services {
namespace {

TEST(JsonLogTest, WritesTheLineForm) {
  struct Case {
    session::LogLine line;
    const char* json;
  };
  const Case cases[] = {
      {{"VornSync Conduit 2.3.3 Begin:", -1},
       R"({"activity": -1, "text": "VornSync Conduit 2.3.3 Begin:"})"},
      {{"", 19}, R"({"activity": 19, "text": ""})"},
      {{"  Saved 1 reports to \"C:\\out\\\".", -1},
       R"({"activity": -1, "text": "  Saved 1 reports to \"C:\\out\\\"."})"},
      {{"a\nb\tc\rd\x01\x1f\x7f", 17},
       R"({"activity": 17, "text": "a\nb\tc\rd\u0001\u001f)"
       "\x7f\"}"},
      {{"caf\xe9 \x80\xff", 20},
       "{\"activity\": 20, \"text\": \"caf\xc3\xa9 \xe2\x82\xac\xc3\xbf\"}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonLogLine(c.line), c.json);
    session::LogLine back;
    vornsync::Status parsed = ParseJsonLogLine(c.json, &back);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(back, c.line);
  }
}

TEST(JsonLogTest, EveryByteComesBack) {
  session::LogLine line{"", -2147483647 - 1};
  for (int b = 1; b < 256; ++b) line.text.push_back(static_cast<char>(b));
  line.text.push_back('\0');
  session::LogLine back;
  vornsync::Status parsed = ParseJsonLogLine(JsonLogLine(line), &back);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(back, line);
}

TEST(JsonLogTest, ReadsOtherSpacingAndOrder) {
  session::LogLine line;
  vornsync::Status parsed = ParseJsonLogLine(R"(  {"text":"x\/\u00e9","activity":8}  )", &line);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(line, (session::LogLine{"x/\xe9", 8}));
}

TEST(JsonLogTest, RefusesWhatIsNotALogLine) {
  for (const char* bad :
       {"", "{}", R"({"activity": 1})", R"({"text": "a"})",
        R"({"activity": 1, "text": "a", "extra": 2})", R"({"activity": 1, "text": "a"} x)",
        R"({"activity": 1.5, "text": "a"})", R"({"activity": 1, "text": "\u0100"})",
        "{\"activity\": 1, \"text\": \"\xe2\x82\xad\"}", R"({"activity": 1, "text": "a)",
        R"({"activity": 99999999999, "text": "a"})", "{\"activity\": 1, \"text\": \"a\nb\"}",
        R"({"activity": 1, "activity": 2, "text": "a"})"}) {
    session::LogLine line;
    vornsync::Status parsed = ParseJsonLogLine(bad, &line);
    EXPECT_TRUE(parsed.IsCorrupt()) << bad;
    EXPECT_FALSE(parsed.message().empty());
  }
}

}  // namespace
}  // namespace hotsync::services
