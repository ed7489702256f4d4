#include "hotsync/description/text_escape.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace hotsync::description {
namespace {

using vornsync::Status;

// Each failure keeps its code; only the message's bytes are made fit for a terminal.
TEST(TextEscapeTest, TerminalStatusKeepsTheCode) {
  const std::string raw = "cannot open /tmp/\x1b[2J\xe9";
  const std::string shown = "cannot open /tmp/\\x1b[2J\xc3\xa9";
  ASSERT_EQ(TerminalText(raw), shown);
  const std::function<Status(std::string)> makers[] = {
      Status::NotFound, Status::Exists,  Status::Busy,    Status::TooLarge,
      Status::Corrupt,  Status::Invalid, Status::IoError,
  };
  for (const auto& make : makers) {
    const Status original = make(raw);
    const Status terminal = TerminalStatus(original);
    EXPECT_EQ(terminal.code(), original.code());
    EXPECT_EQ(terminal.message(), shown);
  }
  EXPECT_TRUE(TerminalStatus(Status::Ok()).ok());
}

}  // namespace
}  // namespace hotsync::description
