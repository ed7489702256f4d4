#include "hotsync/program/sync_summary.h"

#include <gtest/gtest.h>

#include "hotsync/program/program.h"

namespace hotsync::program {
namespace {

TEST(SyncSummaryTest, CountsErrorLinesAndDistinctUnwrittenFiles) {
  std::vector<session::LogLine> log = {{"VornSync Conduit 2.3.3 Begin:", -1},
                                       {"", 19},
                                       {"  Couldn't save report to x because 13", 17},
                                       {"  Error adding Project record on handheld. (16394).", 9},
                                       {"VornSync Conduit End", 20}};
  std::vector<store::ImageStore::WriteFailure> failures = {
      {"/i/a.pdb", "cannot write: No space left on device"},
      {"/i/a.pdb", "cannot flush: Input/output error"},
      {"/i/b.pdb", "cannot write: No space left on device"}};
  SyncSummary summary = Summarize(log, failures);
  EXPECT_EQ(summary.errorLines, 2);
  EXPECT_EQ(summary.unwrittenFiles, 2);
  EXPECT_EQ(summary.Text(),
            "2 error lines in the log, 2 files of the handheld image could not be written");
  EXPECT_EQ(summary.Json(), "{\"summary\": {\"errorLines\": 2, \"unwrittenFiles\": 2}}");
  EXPECT_EQ((SyncSummary{1, 1}).Text(),
            "1 error line in the log, 1 file of the handheld image could not be written");
  EXPECT_TRUE(Summarize({{"VornSync Conduit End", 20}}, {}).clean());
}

// An error line is one of an error activity, or a plain line that reports an error: the
// parser's and the timer header's complaints and the company-info step's failures are plain
// lines.
TEST(SyncSummaryTest, ErrorLines) {
  const struct {
    session::LogLine line;
    bool error;
  } cases[] = {
      {{"VornSync Conduit 2.3.3 Begin:", -1}, false},
      {{"", 19}, false},
      {{"VornSync Conduit End", 20}, false},
      {{"  Parsing /d/PrsLists.IIF", -1}, false},
      {{"  Parsed file:\n    0 projects\n", -1}, false},
      {{"  Deleted 2 Conduit Created Project records from the handheld.", -1}, false},
      {{"QuickBooks Pro Company Info: \"Error Builders\" 1", -1}, false},
      {{"  Error parsing IIF file: Invalid Record Header (1).", -1}, true},
      {{"  Error parsing IIF file: Invalid Record (2).", -1}, true},
      {{"  Error parsing IIF file: Invalid Project Record (6).", -1}, true},
      {{"  Error parsing Timer IIF file: Invalid Header (8).", -1}, true},
      {{"  Error reading QBPro Info (16387)", -1}, true},
      {{"  Error writing QBPro Info (16394)", -1}, true},
      {{"  Error reading /d/PrsLists.IIF.", 17}, true},
      {{"  Error adding Project record on handheld. (16394).", 9}, true},
      {{"VornSync Conduit Failed", 21}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsErrorLine(c.line), c.error) << c.line.text << " (" << c.line.activity << ")";
  }
  EXPECT_EQ(Summarize({{"  Error parsing IIF file: Invalid Record (1).", -1}}, {}).errorLines, 1);
}

TEST(SyncSummaryTest, AnUnwrittenImageOutranksEveryOtherStatus) {
  struct Case {
    int32_t result;
    SyncSummary summary;
    bool strict;
    int status;
  };
  const Case cases[] = {
      {0, {0, 0}, false, kExitSuccess},         {0, {0, 0}, true, kExitSuccess},
      {0, {3, 0}, false, kExitSuccess},         {0, {3, 0}, true, kExitStrictErrors},
      {1, {2, 0}, false, kExitFailed},          {1, {2, 0}, true, kExitStrictErrors},
      {0, {0, 1}, false, kExitImageNotWritten}, {1, {2, 1}, true, kExitImageNotWritten},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SyncExitStatus(c.result, c.summary, c.strict), c.status)
        << c.result << " " << c.summary.Text() << " strict " << c.strict;
  }
}

}  // namespace
}  // namespace hotsync::program
