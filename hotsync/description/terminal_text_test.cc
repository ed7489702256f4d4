// Outside bytes made fit for a terminal: handheld and desktop texts as Windows-1252, paths as
// UTF-8 where they are UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "hotsync/description/text_escape.h"

namespace hotsync::description {
namespace {

TEST(TerminalTextTest, ShowsWindows1252TextAndEscapesControls) {
  struct Case {
    std::string bytes;
    std::string shown;
    bool keepLayout;
  };
  const Case cases[] = {
      {"Kitchen", "Kitchen", false},
      {"\x80 5", "\xe2\x82\xac 5", false},
      {"\x93quoted\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d", false},
      {"\x8a\x9a\x9f", "\xc5\xa0\xc5\xa1\xc5\xb8", false},
      {"caf\xe9 \xa0\xff", "caf\xc3\xa9 \xc2\xa0\xc3\xbf", false},
      // The five unassigned bytes are controls as characters: escaped.
      {"\x81\x8d\x8f\x90\x9d", "\\x81\\x8d\\x8f\\x90\\x9d", false},
      {"\x1b[2J\x7f", "\\x1b[2J\\x7f", false},
      {std::string("a\0b", 3), "a\\x00b", false},
      {"a\nb\tc\r", "a\\x0ab\\x09c\\x0d", false},
      {"a\nb\tc\r", "a\nb\tc\\x0d", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalText(c.bytes, c.keepLayout), c.shown) << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalTextTest, ShowsPathsAsUtf8AndEscapesTheRest) {
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {"/home/ann/handheld", "/home/ann/handheld"},
      {"/home/ann/caf\xc3\xa9/\xe2\x82\xac", "/home/ann/caf\xc3\xa9/\xe2\x82\xac"},
      {"/tmp/\xf0\x9f\x98\x80", "/tmp/\xf0\x9f\x98\x80"},
      // Not UTF-8: each byte outside a valid sequence is escaped.
      {"/tmp/caf\xe9", "/tmp/caf\\xe9"},
      {"/tmp/\xe2\x82", "/tmp/\\xe2\\x82"},
      {"/tmp/\xc0\xaf", "/tmp/\\xc0\\xaf"},
      {"/tmp/\xed\xa0\x80", "/tmp/\\xed\\xa0\\x80"},
      // Control characters, also those of U+0080-U+009F, are escaped byte by byte.
      {"/tmp/\x1b[2J", "/tmp/\\x1b[2J"},
      {"/tmp/\xc2\x9b"
       "1m",
       "/tmp/\\xc2\\x9b1m"},
      {"/tmp/a\nb\x7f", "/tmp/a\\x0ab\\x7f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathText(c.path), c.shown) << testing::PrintToString(c.path);
  }
}

}  // namespace
}  // namespace hotsync::description
