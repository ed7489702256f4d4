#include "hotsync/netsync/played_user_file.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

TEST(HandheldUserTest, TheUserFileKeepsEveryField) {
  vornsync::testing::TempDir dir;
  const HandheldUser user{"Ann %1\n\x01 \xE9t\xE9",         7,        8, 0xFFFFFFFF,
                          DlpDate{2023, 6, 13, 0, 0, 1, 0}, DlpDate()};
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
  ASSERT_TRUE(SaveHandheldUser(store.get(), user).ok());
  HandheldUser read;
  bool found = false;
  ASSERT_TRUE(LoadHandheldUser(store.get(), &read, &found).ok());
  EXPECT_TRUE(found);
  EXPECT_EQ(read, user);
  // No line of the file is broken by the name.
  EXPECT_NE(dir.ReadFile(kUserFileName).find("name Ann %251%0A%01 "), std::string::npos);

  vornsync::testing::TempDir empty;
  ASSERT_TRUE(store::ImageStore::Open(empty.path(), &store).ok());
  ASSERT_TRUE(LoadHandheldUser(store.get(), &read, &found).ok());
  EXPECT_FALSE(found);
  EXPECT_EQ(read, HandheldUser());
}

TEST(HandheldUserTest, RefusesAUserFileItCannotRead) {
  const struct {
    const char* text;
    int line;
  } kCases[] = {
      {"name Ann\nshoe-size 9\n", 2},
      {"# comment\n\nuser-id twelve\n", 3},
      {"user-id 4294967296\n", 1},
      {"last-sync 2023-13-01 00:00:00\n", 1},
      {"last-sync yesterday\n", 1},
      {"name bad%zz\n", 1},
      {"name cut%4\n", 1},
      {"viewer-id\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    vornsync::testing::TempDir dir;
    ASSERT_TRUE(dir.WriteFile(kUserFileName, c.text));
    std::unique_ptr<store::ImageStore> store;
    ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
    HandheldUser user;
    bool found = false;
    const Status loaded = LoadHandheldUser(store.get(), &user, &found);
    EXPECT_EQ(loaded.code(), Status::Code::kCorrupt);
    EXPECT_NE(loaded.message().find("line " + std::to_string(c.line) + " "), std::string::npos)
        << loaded.message();
    EXPECT_NE(loaded.message().find(dir.File(kUserFileName)), std::string::npos);
  }
}

// The file is the same, byte for byte, as images already hold it.
TEST(HandheldUserTest, KeepsTheFileAsImagesAlreadyHoldIt) {
  const std::string kFile =
      "# The handheld's user, as the desktop last wrote it (hotsync handheld serve).\n"
      "name Ann %25%7F \xE9\n"
      "user-id 7\n"
      "viewer-id 0\n"
      "last-sync-pc 4294967295\n"
      "last-sync 2023-06-13 00:00:01\n"
      "last-successful-sync none\n"
      "password-digest 00ab\n";
  HandheldUser user{"Ann %\x7F \xE9", 7,           0, 0xFFFFFFFF, DlpDate{2023, 6, 13, 0, 0, 1, 0},
                    DlpDate(),        {0x00, 0xAB}};
  vornsync::testing::TempDir dir;
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
  ASSERT_TRUE(SaveHandheldUser(store.get(), user).ok());
  EXPECT_EQ(dir.ReadFile(kUserFileName), kFile);

  ASSERT_TRUE(dir.WriteFile(kUserFileName,
                            "name Ann %25%7f \xE9\r\nuser-id 7\r\n"
                            "last-sync-pc 4294967295\r\n"
                            "last-sync 2023-06-13 00:00:01\r\n"
                            "password-digest 00AB\r\n"));
  HandheldUser read;
  bool found = false;
  ASSERT_TRUE(LoadHandheldUser(store.get(), &read, &found).ok());
  EXPECT_EQ(read, user);
}

}  // namespace
}  // namespace hotsync::netsync
