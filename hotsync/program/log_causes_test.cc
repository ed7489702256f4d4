#include "hotsync/program/log_causes.h"

#include <gtest/gtest.h>

namespace hotsync::program {
namespace {

TEST(LogCausesTest, CauseNumbersGetTheirMeaningOnTheTerminal) {
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"  Couldn't save report to /d/Out/Report.txt because 13",
       "  Couldn't save report to /d/Out/Report.txt because 13 (the disk is full)"},
      {"  Couldn't flush the report folder /d/Out because 10",
       "  Couldn't flush the report folder /d/Out because 10 (the disk could not be read or "
       "written)"},
      {"  VornSync Error: Could not open /d/PrsLists.IIF (5).",
       "  VornSync Error: Could not open /d/PrsLists.IIF (5: access is denied)."},
      {"  Error opening Project database on handheld. (16394).",
       "  Error opening Project database on handheld. (16394: the handheld's storage could not "
       "be read or written)."},
      {"  Error reading Account records from handheld. (16387).",
       "  Error reading Account records from handheld. (16387: not found)."},
      {"  Error reading QBPro Info (-1)",
       "  Error reading QBPro Info (-1: no memory for the block)"},
      // Numbers that are no cause stay as they are: the parser's step numbers, an unknown
      // cause, a file name that looks like one.
      {"  Error parsing IIF file: Invalid Record (2).",
       "  Error parsing IIF file: Invalid Record (2)."},
      {"  Couldn't save report to /d/x because 99", "  Couldn't save report to /d/x because 99"},
      {"  Error opening Project database on handheld. (7).",
       "  Error opening Project database on handheld. (7)."},
      {"  Parsing /d/because 13/PrsLists(5).IIF", "  Parsing /d/because 13/PrsLists(5).IIF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExplainLogCauses(c.line), c.shown) << c.line;
  }
}

}  // namespace
}  // namespace hotsync::program
