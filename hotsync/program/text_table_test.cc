#include "hotsync/program/text_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace hotsync::program {
namespace {

// A std::string, so that a literal can be joined to it with +; two character arrays cannot be
// added.
const std::string kDots = kEllipsis;

// The line feed that ends the text yields no extra empty line, so the expected lists hold just the
// header and the rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

TEST(TextTableTest, CutsTextsToAWidth) {
  struct Case {
    std::string text;
    size_t width;
    std::string cut;
  };
  const Case cases[] = {
      {"Kitchen", 7, "Kitchen"},
      {"Kitchen", 8, "Kitchen"},
      {"Kitchen", 6, "Kitch" + kDots},
      {"Kitchen", 1, kDots},
      {"Kitchen", 0, ""},
      {"", 0, ""},
      // Characters, not bytes: the e-acute and the euro sign are one character each.
      {"Caf\xc3\xa9 \xe2\x82\xac"
       "5",
       6, "Caf\xc3\xa9 " + kDots},
      {"Caf\xc3\xa9 \xe2\x82\xac"
       "5",
       7,
       "Caf\xc3\xa9 \xe2\x82\xac"
       "5"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9" + kDots},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutText(c.text, c.width), c.cut) << c.text << " to " << c.width;
    EXPECT_LE(TextWidth(CutText(c.text, c.width)), c.width) << c.text;
  }
  EXPECT_EQ(TextWidth("Caf\xc3\xa9 \xe2\x82\xac"), 6u);
}

TEST(TextTableTest, RendersWholeCellsWithoutAWidth) {
  TextTable table({"Index", "Name", "Note"}, {0});
  table.AddRow({"1", "Kitchen Remodel", "a very long note that no terminal would hold whole"});
  // The empty last cell would be padded to its column's width; the expected line ends at Deck
  // because trailing blanks are dropped.
  table.AddRow({"12", "Deck", ""});
  EXPECT_EQ(table.Render("  "),
            "  Index  Name             Note\n"
            "      1  Kitchen Remodel  a very long note that no terminal would hold whole\n"
            "     12  Deck\n");
}

TEST(TextTableTest, LeavesOutColumnsThatAreEmptyInEveryRow) {
  TextTable table({"Id", "Reserved", "Name", "Other"}, {0});
  table.AddRow({"1", "", "Kitchen", ""});
  table.AddRow({"2", "", "Deck", ""});
  EXPECT_EQ(table.Render(),
            "Id  Name\n"
            " 1  Kitchen\n"
            " 2  Deck\n");
  // Without rows every column is shown: the header says what the table would hold.
  EXPECT_EQ(TextTable({"Id", "Name"}).Render(), "Id  Name\n");
}

TEST(TextTableTest, FitsTheWidthByCuttingTheWidestTexts) {
  TextTable table({"Id", "Date", "Name", "Body"}, {0}, {1});
  table.AddRow({"8001", "2024-03-08", "Week 10 Time", "!TIMEACT DATE JOB EMP ITEM DURATION NOTE"});
  table.AddRow({"8002", "2024-03-08", "Expenses", "Date,Account,Type"});
  struct Case {
    size_t width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // Wide enough: nothing is cut.
      {200,
       {"  Id  Date        Name          Body",
        "8001  2024-03-08  Week 10 Time  !TIMEACT DATE JOB EMP ITEM DURATION NOTE",
        "8002  2024-03-08  Expenses      Date,Account,Type"}},
      // The body, the widest, is cut first; the name stays whole.
      {50,
       {"  Id  Date        Name          Body",
        "8001  2024-03-08  Week 10 Time  !TIMEACT DATE JOB" + kDots,
        "8002  2024-03-08  Expenses      Date,Account,Type"}},
      // Both texts are cut to the same width; the id and the date never are.
      {40,
       {"  Id  Date        Name        Body",
        "8001  2024-03-08  Week 10 T" + kDots + "  !TIMEACT " + kDots,
        "8002  2024-03-08  Expenses    Date,Acco" + kDots}},
      // Narrower than the columns that are kept: the texts keep a few characters.
      {10,
       {"  Id  Date        Name  Body", "8001  2024-03-08  Wee" + kDots + "  !TI" + kDots,
        "8002  2024-03-08  Exp" + kDots + "  Dat" + kDots}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    const std::vector<std::string> lines = Lines(table.Render("", c.width));
    EXPECT_EQ(lines, c.lines);
    if (c.width >= 40) {
      for (const std::string& line : lines) EXPECT_LE(TextWidth(line), c.width) << line;
    }
  }
}

TEST(TextTableTest, CutsHeadersBeforeTexts) {
  TextTable table({"Id", "Written by", "Name"}, {0});
  table.AddRow({"1", "user", "Kitchen Remodel"});
  table.AddRow({"2", "conduit", "Deck"});
  struct Case {
    size_t width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {31, {"Id  Written by  Name", " 1  user        Kitchen Remodel", " 2  conduit     Deck"}},
      {29,
       {"Id  Written" + kDots + "  Name", " 1  user      Kitchen Remodel", " 2  conduit   Deck"}},
      {28, {"Id  Writte" + kDots + "  Name", " 1  user     Kitchen Remodel", " 2  conduit  Deck"}},
      // The header is as narrow as its cells: then the texts are cut.
      {26,
       {"Id  Writte" + kDots + "  Name", " 1  user     Kitchen Remo" + kDots, " 2  conduit  Deck"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(table.Render("", c.width)), c.lines) << "width " << c.width;
  }
}

TEST(TextTableTest, CountsTheIndentAndCutsHeadersToo) {
  TextTable table({"N", "Attributes"}, {0});
  table.AddRow({"1", "dirty"});
  table.AddRow({"2", "deleted, dirty"});
  EXPECT_EQ(Lines(table.Render("  ", 12)),
            (std::vector<std::string>{"  N  Attrib" + kDots, "  1  dirty", "  2  delete" + kDots}));
}

}  // namespace
}  // namespace hotsync::program
