#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vornsync::platform {
namespace {

// The ANSI file functions take desktop text as it is.
TEST(Win32FileNamesTest, DesktopTextStaysAsItIs) {
  for (const std::string text : {"", "Week 12 3-7.csv", "Caf\xe9", "COM\xb9", "\x80\x81\xff"}) {
    EXPECT_EQ(FileNameFromDesktopText(text), text);
  }
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(FileNameLengthOf(static_cast<char>(byte)), 1u) << byte;
  }
}

// A name holds up to 255 characters, and a whole path up to 259 (MAX_PATH with its zero).
TEST(Win32FileNamesTest, NamesFitTheNameAndThePathLimits) {
  const struct {
    std::string folder;
    size_t most;
  } cases[] = {
      {"C:\\", 255},
      {"C:\\Reports\\", 248},  // 259 - 11
      {"C:\\Reports", 248},    // the separator still comes
      {"C:\\" + std::string(200, 'f') + "\\", 55},
      {"C:\\" + std::string(300, 'f') + "\\", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaxFileNameLength(c.folder), c.most) << c.folder;
  }
}

}  // namespace
}  // namespace vornsync::platform
