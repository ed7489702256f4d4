/*
 * Holds both mappings between error codes and Sync Manager results to tables written out here
 * separately, so that an entry moved or changed in the mappings shows up as a failure. It also
 * checks that the texts tell the codes apart, and that a result sent as a code comes back as the
 * same result.
 */
#include "hotsync/netsync/dlp_errors.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host/sync_manager.h"

namespace hotsync::netsync {
namespace {

// After the known codes come 0x16, the first past the table, and 0xFFFF, the highest a code can
// be. Both must give the generic result instead of indexing the table.
TEST(DlpErrorsTest, EveryCodeHasItsSyncManagerResult) {
  const struct {
    uint16_t code;
    int32_t result;
  } kCases[] = {
      {kDlpErrNone, kSmSuccess},
      {kDlpErrSystem, kSmErrGeneric},
      {kDlpErrIllegalRequest, kSmErrGeneric},
      {kDlpErrMemory, kSmErrGeneric},
      {kDlpErrParameter, kSmErrBadArgument},
      {kDlpErrNotFound, kSmErrNotFound},
      {kDlpErrNoneOpen, kSmErrBadArgument},
      {kDlpErrDatabaseOpen, kSmErrAlreadyOpen},
      {kDlpErrTooManyOpen, kSmErrTooManyOpen},
      {kDlpErrAlreadyExists, kSmErrAlreadyExists},
      {kDlpErrCannotOpen, kSmErrStorage},
      {kDlpErrRecordDeleted, kSmErrNotFound},
      {kDlpErrRecordBusy, kSmErrAlreadyOpen},
      {kDlpErrNotSupported, kSmErrBadArgument},
      {kDlpErrUnused, kSmErrGeneric},
      {kDlpErrReadOnly, kSmErrReadOnly},
      {kDlpErrNotEnoughSpace, kSmErrStorage},
      {kDlpErrLimitExceeded, kSmErrRecordTooLarge},
      {kDlpErrSyncCancelled, kSmErrNoSession},
      {kDlpErrBadWrapper, kSmErrGeneric},
      {kDlpErrArgumentMissing, kSmErrGeneric},
      {kDlpErrArgumentSize, kSmErrGeneric},
      {0x16, kSmErrGeneric},
      {0xFFFF, kSmErrGeneric},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SmResultFromDlpError(c.code), c.result) << c.code;
  }
}

TEST(DlpErrorsTest, EveryCodeHasItsOwnText) {
  std::set<std::string> texts;
  for (uint16_t code = 0; code <= kDlpErrLast; ++code) {
    const std::string text = DlpErrorText(code);
    EXPECT_FALSE(text.empty()) << code;
    // The second member of what insert returns is false when the set already holds the text, so
    // two codes with one text fail here.
    EXPECT_TRUE(texts.insert(text).second) << "the same text twice: " << text;
  }
  EXPECT_EQ(DlpErrorText(kDlpErrNotFound), "not found");
  // Above kDlpErrLast the text is made from the number itself.
  EXPECT_EQ(DlpErrorText(0x1234), "unknown error 0x1234");
}

// Two results share kDlpErrLimitExceeded, and 0x7777 takes the switch's default.
TEST(DlpErrorsTest, ThePlayedHandheldAnswersEachResult) {
  const struct {
    int32_t result;
    uint16_t code;
  } kCases[] = {
      {kSmSuccess, kDlpErrNone},
      {kSmErrGeneric, kDlpErrSystem},
      {kSmErrBadArgument, kDlpErrParameter},
      {kSmErrNotFound, kDlpErrNotFound},
      {kSmErrAlreadyOpen, kDlpErrDatabaseOpen},
      {kSmErrAlreadyExists, kDlpErrAlreadyExists},
      {kSmErrDatabaseFull, kDlpErrLimitExceeded},
      {kSmErrRecordTooLarge, kDlpErrLimitExceeded},
      {kSmErrTooManyOpen, kDlpErrTooManyOpen},
      {kSmErrReadOnly, kDlpErrReadOnly},
      {kSmErrStorage, kDlpErrNotEnoughSpace},
      {kSmErrNoSession, kDlpErrSyncCancelled},
      {0x7777, kDlpErrSystem},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DlpErrorFromSmResult(c.result), c.code) << c.result;
  }
  // Apart from the full database, which the handheld reports as a size limit, a result
  // survives the trip to the handheld and back.
  for (int32_t result : {kSmSuccess, kSmErrGeneric, kSmErrBadArgument, kSmErrNotFound,
                         kSmErrAlreadyOpen, kSmErrAlreadyExists, kSmErrRecordTooLarge,
                         kSmErrTooManyOpen, kSmErrReadOnly, kSmErrStorage, kSmErrNoSession}) {
    // For example, kSmErrStorage goes out as kDlpErrNotEnoughSpace and comes back as
    // kSmErrStorage, while kSmErrDatabaseFull would come back as kSmErrRecordTooLarge.
    EXPECT_EQ(SmResultFromDlpError(DlpErrorFromSmResult(result)), result) << result;
  }
}

}  // namespace
}  // namespace hotsync::netsync
