#include "hotsync/services/recorded_user.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace hotsync::services {
namespace {

class RecordedUserTest : public testing::Test {
 protected:
  std::string Path() const { return dir_.File(kHandheldUserFileName); }
  void Write(const std::string& text) const {
    ASSERT_TRUE(dir_.WriteFile(kHandheldUserFileName, text));
  }
  std::string Read() const { return dir_.ReadFile(kHandheldUserFileName); }

  vornsync::testing::TempDir dir_;
};

TEST_F(RecordedUserTest, TheRecordedUserReadsBackAsWritten) {
  RecordedUser user;
  bool found = true;
  ASSERT_TRUE(LoadRecordedUser(Path(), &user, &found).ok());
  EXPECT_FALSE(found);
  const RecordedUser kUsers[] = {
      {"Ann Smith", 4213, 99},
      {"", 0, 1},
      {"100% \x01line\nbreak\x7F caf\xE9 ", 0xFFFFFFFF, 0xFFFFFFFF},
      {"Ann Smith", 4213, 99, {0x5F, 0x4D, 0x00, 0xFF}},
      {"Ann Smith", 4213, 99, std::vector<uint8_t>(255, 0xA5)},
  };
  for (const RecordedUser& written : kUsers) {
    ASSERT_TRUE(SaveRecordedUser(Path(), written).ok());
    // One line per field, whatever the name holds; the digest's only where there is one.
    const std::string text = Read();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), written.passwordDigest.empty() ? 6 : 7)
        << text;
    RecordedUser read;
    ASSERT_TRUE(LoadRecordedUser(Path(), &read, &found).ok());
    EXPECT_TRUE(found);
    EXPECT_EQ(read, written) << written.name;
  }
}

TEST_F(RecordedUserTest, RefusesALineItCannotRead) {
  const struct {
    const char* text;
    int line;
  } kCases[] = {
      {"name Ann\nuser-id x\n", 2},
      {"# comment\nname %4\n", 2},
      {"name %zz\n", 1},
      {"desktop-id 4294967296\n", 1},
      {"colour blue\n", 1},
      {"user-id\n", 1},
      {"name Ann\npassword-digest abc\n", 2},
      {"password-digest 0g\n", 1},
      {"password-digest \n", 1},
  };
  for (const auto& c : kCases) {
    Write(c.text);
    RecordedUser user{"kept", 1, 2};
    bool found = false;
    vornsync::Status status = LoadRecordedUser(Path(), &user, &found);
    EXPECT_FALSE(status.ok()) << c.text;
    EXPECT_NE(status.message().find("line " + std::to_string(c.line)), std::string::npos)
        << status.message();
    EXPECT_NE(status.message().find(kHandheldUserFileName), std::string::npos);
  }
  Write("# only a comment\r\nname Bob\r\n\r\n");
  RecordedUser user;
  bool found = false;
  ASSERT_TRUE(LoadRecordedUser(Path(), &user, &found).ok());
  EXPECT_TRUE(found);
  EXPECT_EQ(user, (RecordedUser{"Bob", 0, 0}));
}

// The file is the same, byte for byte, as homes already hold it.
TEST_F(RecordedUserTest, KeepsTheFileAsHomesAlreadyHoldIt) {
  const std::string kFile =
      "# The handheld user that hotsync sync --listen synchronizes with this home, and the id\n"
      "# this desktop gives the handheld. Another user is refused unless --accept-user.\n"
      "# The password digest is the handheld's own, not the password; keep this file private.\n"
      "name Ann %25 %0A%7F\xE9\n"
      "user-id 4213\n"
      "desktop-id 99\n"
      "password-digest 5f4d00ff\n";
  const RecordedUser kUser{"Ann % \n\x7F\xE9", 4213, 99, {0x5F, 0x4D, 0x00, 0xFF}};
  ASSERT_TRUE(SaveRecordedUser(Path(), kUser).ok());
  EXPECT_EQ(Read(), kFile);
  Write("name Ann %25 %0a%7f\xE9\nuser-id 4213\ndesktop-id 99\npassword-digest 5F4D00FF\n");
  RecordedUser read;
  bool found = false;
  ASSERT_TRUE(LoadRecordedUser(Path(), &read, &found).ok());
  EXPECT_EQ(read, kUser);
}

}  // namespace
}  // namespace hotsync::services
