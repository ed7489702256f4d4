/*
 * Pins down what the log and the failed writes of one sync are reduced to: two counts, their texts
 * for people and scripts, and an exit status. The first test runs raw log lines and write failures
 * through Summarize; the second hands ready-made counts straight to SyncExitStatus, so it does not
 * depend on how they were counted.
 */
#include "hotsync/program/sync_summary.h"

#include <gtest/gtest.h>

#include "hotsync/program/program.h"

namespace hotsync::program {
namespace {

TEST(SyncSummaryTest, CountsErrorLinesAndDistinctUnwrittenFiles) {
  std::vector<LogLine> log = {{"VornSync Conduit 2.3.3 Begin:", -1}, {"", 19},
                              {"  Couldn't save report to x because 13", 17},
                              {"  Error adding Project record on handheld. (16394).", 9},
                              {"VornSync Conduit End", 20}};
  // The two failures of /i/a.pdb differ in message but count as one file, so three failures give
  // 2.
  std::vector<ImageStore::WriteFailure> failures = {
      {"/i/a.pdb", "cannot write: No space left on device"},
      {"/i/a.pdb", "cannot flush: Input/output error"},
      {"/i/b.pdb", "cannot write: No space left on device"}};
  SyncSummary summary = Summarize(log, failures);
  EXPECT_EQ(summary.errorLines, 2);
  EXPECT_EQ(summary.unwrittenFiles, 2);
  EXPECT_EQ(summary.Text(),
            "2 error lines in the log, 2 files of the handheld image could not be written");
  EXPECT_EQ(summary.Json(), "{\"summary\": {\"errorLines\": 2, \"unwrittenFiles\": 2}}");
  // A count of 1 takes the singular in both halves of the text.
  EXPECT_EQ((SyncSummary{1, 1}).Text(),
            "1 error line in the log, 1 file of the handheld image could not be written");
  EXPECT_TRUE(Summarize({{"VornSync Conduit End", 20}}, {}).clean());
}

TEST(SyncSummaryTest, AnUnwrittenImageOutranksEveryOtherStatus) {
  struct Case {
    int32_t result;
    SyncSummary summary;
    bool strict;
    int status;
  };
  // With strict, logged errors outrank even a failed conduit: result 1 with 2 error lines gives
  // kExitStrictErrors, not kExitFailed. Strict alone, with nothing logged, changes nothing.
  const Case cases[] = {
      {0, {0, 0}, false, kExitSuccess}, {0, {0, 0}, true, kExitSuccess},
      {0, {3, 0}, false, kExitSuccess}, {0, {3, 0}, true, kExitStrictErrors},
      {1, {2, 0}, false, kExitFailed},  {1, {2, 0}, true, kExitStrictErrors},
      {0, {0, 1}, false, kExitImageNotWritten}, {1, {2, 1}, true, kExitImageNotWritten},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SyncExitStatus(c.result, c.summary, c.strict), c.status)
        << c.result << " " << c.summary.Text() << " strict " << c.strict;
  }
}

}  // namespace
}  // namespace hotsync::program
