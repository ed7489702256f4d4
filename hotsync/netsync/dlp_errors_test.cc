#include "hotsync/netsync/dlp_errors.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/sync_manager.h"

namespace hotsync::netsync {
namespace {

// Over every code an answer can carry: the result of a code is answered by a code of the same
// result (so what a conduit learns survives the trip from the handheld to the desktop and
// back), and is one of the table; the codes past the table are unknown, and mean the generic
// failure.
TEST(DlpErrorsTest, EveryCodeGoesToItsResultAndBack) {
  std::set<int32_t> results;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const int32_t result = SmResultFromDlpError(static_cast<uint16_t>(code));
    const uint16_t answered = DlpErrorFromSmResult(result);
    ASSERT_EQ(SmResultFromDlpError(answered), result) << code;
    ASSERT_LE(answered, kDlpErrLast) << code;
    if (code > kDlpErrLast) {
      ASSERT_EQ(result, kSmErrGeneric) << code;
    }
    results.insert(result);
  }
  // Every result but the full database (a size limit to the handheld, as a record too large)
  // has a code of its own.
  EXPECT_EQ(results,
            (std::set<int32_t>{kSmSuccess, kSmErrGeneric, kSmErrBadArgument, kSmErrNotFound,
                               kSmErrAlreadyOpen, kSmErrAlreadyExists, kSmErrRecordTooLarge,
                               kSmErrTooManyOpen, kSmErrReadOnly, kSmErrStorage, kSmErrNoSession}));
}

// Over every Sync Manager result and some that are none: each goes to a code and back to
// itself, but the full database, which the handheld reports as a size limit, and a result
// that is none, which it answers as a failure of its system.
TEST(DlpErrorsTest, EveryResultGoesToItsCodeAndBack) {
  std::vector<int32_t> results = {kSmSuccess, -1, kSmErrGeneric - 1, 0x7777};
  for (int32_t result = kSmErrGeneric; result <= kSmErrNoSession + 1; ++result) {
    results.push_back(result);
  }
  for (int32_t result : results) {
    const uint16_t code = DlpErrorFromSmResult(result);
    const int32_t back = SmResultFromDlpError(code);
    if (result == kSmErrDatabaseFull) {
      EXPECT_EQ(code, kDlpErrLimitExceeded);
      EXPECT_EQ(back, kSmErrRecordTooLarge);
    } else if (result == kSmSuccess || (result >= kSmErrGeneric && result <= kSmErrNoSession)) {
      EXPECT_EQ(back, result) << result;
    } else {
      EXPECT_EQ(code, kDlpErrSystem) << result;
    }
  }
}

TEST(DlpErrorsTest, EveryCodeHasItsOwnText) {
  std::set<std::string> texts;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const std::string text = DlpErrorText(static_cast<uint16_t>(code));
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_TRUE(texts.insert(text).second) << "the same text twice: " << text;
  }
  EXPECT_EQ(DlpErrorText(kDlpErrNotFound), "not found");
  EXPECT_EQ(DlpErrorText(0x1234), "unknown error 0x1234");
}

}  // namespace
}  // namespace hotsync::netsync
