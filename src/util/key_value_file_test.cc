#include "util/key_value_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vornsync {
namespace {

struct Read {
  int number;
  std::string key;
  std::string value;
  bool operator==(const Read&) const = default;
};

std::vector<Read> ReadAll(std::string_view text) {
  std::vector<Read> lines;
  EXPECT_TRUE(ForEachKeyValueLine(text, [&](const KeyValueLine& line) {
                lines.push_back({line.number, std::string(line.key), std::string(line.value)});
                return Status::Ok();
              }).ok());
  return lines;
}

TEST(KeyValueFileTest, LinesSplitIntoTheKeyAndWhatFollowsItsOneBlank) {
  EXPECT_EQ(ReadAll("# a comment\n"
                    "name Ann Lee\r\n"
                    "\n"
                    "\r\n"
                    "name  two spaces \n"
                    "key\n"
                    "key \n"
                    "  indented\tvalue\n"
                    "last no end"),
            (std::vector<Read>{{2, "name", "Ann Lee"},
                               {5, "name", " two spaces "},
                               {6, "key", ""},
                               {7, "key", ""},
                               {8, "indented", "value"},
                               {9, "last", "no end"}}));
  EXPECT_TRUE(ReadAll("").empty());
  EXPECT_TRUE(ReadAll("\n\n#\n").empty());
}

TEST(KeyValueFileTest, TheFirstFailureOfTheVisitStopsTheReading) {
  std::vector<int> seen;
  Status status = ForEachKeyValueLine("a 1\nb 2\nc 3\n", [&](const KeyValueLine& line) {
    seen.push_back(line.number);
    return line.key == "b" ? Status::Corrupt("line " + std::to_string(line.number)) : Status::Ok();
  });
  EXPECT_EQ(status.code(), Status::Code::kCorrupt);
  EXPECT_EQ(status.message(), "line 2");
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(KeyValueFileTest, AnEscapedValueKeepsEveryByteOnItsLine) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  const std::string escaped = EscapeKeyValueText(every);
  EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(EscapeKeyValueText("Ann %1\n\x7F \xE9"), "Ann %251%0A%7F \xE9");
  std::string back;
  ASSERT_TRUE(UnescapeKeyValueText(escaped, &back));
  EXPECT_EQ(back, every);
  ASSERT_TRUE(UnescapeKeyValueText("%0a%0A", &back));
  EXPECT_EQ(back, "\n\n");

  for (const char* bad : {"%", "a%4", "%zz", "%4g", "x%"}) {
    SCOPED_TRACE(bad);
    back = "kept";
    EXPECT_FALSE(UnescapeKeyValueText(bad, &back));
    EXPECT_EQ(back, "kept");
  }
}

TEST(KeyValueFileTest, TheWriterWritesWhatTheReaderReads) {
  KeyValueWriter writer;
  writer.Comment("what this file is");
  writer.TextLine("name", "Ann\n%");
  writer.NumberLine("user-id", 4294967295u);
  writer.Line("date", "2023-06-13 00:00:01");
  EXPECT_EQ(writer.text(),
            "# what this file is\n"
            "name Ann%0A%25\n"
            "user-id 4294967295\n"
            "date 2023-06-13 00:00:01\n");
  EXPECT_EQ(ReadAll(writer.text()), (std::vector<Read>{{2, "name", "Ann%0A%25"},
                                                       {3, "user-id", "4294967295"},
                                                       {4, "date", "2023-06-13 00:00:01"}}));
}

}  // namespace
}  // namespace vornsync
