// The played handheld's password: the digest in its user file is what it sends in its user
// information, and a write of the user by the desktop keeps it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/store/image_store.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;
namespace fs = std::filesystem;

// An image folder whose user file holds text, removed at the end.
class UserFileDir {
 public:
  explicit UserFileDir(const std::string& text) {
    path_ =
        fs::temp_directory_path() / ("vornsync-password-" + std::to_string(std::random_device()()));
    fs::create_directories(path_);
    std::ofstream(path_ / kUserFileName, std::ios::binary) << text;
  }
  ~UserFileDir() {
    std::error_code code;
    fs::remove_all(path_, code);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

TEST(PlayedHandheldPasswordTest, TheDigestOfTheUserFileIsSentAndKept) {
  const struct {
    const char* line;  // of the user file
    Bytes digest;
  } kCases[] = {
      {"", {}},
      {"password-digest 00ff7a\n", {0x00, 0xFF, 0x7A}},
      {"password-digest 5F4DCC3B\n", {0x5F, 0x4D, 0xCC, 0x3B}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    UserFileDir dir(std::string("name Ann\nuser-id 7\n") + c.line);
    std::unique_ptr<store::ImageStore> store;
    ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
    PlayedHandheld handheld(store.get(), PlayedHandheldOptions{});
    ASSERT_TRUE(handheld.LoadUser().ok());
    ReadUserInfoAnswer user;
    ASSERT_TRUE(DecodeAnswer(handheld.Answer(BareRequest(kDlpReadUserInfo)), &user).ok());
    EXPECT_EQ(user.password, c.digest);
    EXPECT_EQ(user.userId, 7u);

    WriteUserInfoRequest write;
    write.userId = 8;
    write.changed = kUserInfoUserId;
    DlpRequest request;
    ASSERT_TRUE(EncodeRequest(write, &request).ok());
    EXPECT_EQ(handheld.Answer(request).error, 0);
    HandheldUser saved;
    bool found = false;
    ASSERT_TRUE(LoadHandheldUser(store.get(), &saved, &found).ok());
    EXPECT_EQ(saved.userId, 8u);
    EXPECT_EQ(saved.passwordDigest, c.digest);
  }
}

TEST(PlayedHandheldPasswordTest, RefusesADigestThatIsNotHexadecimalBytes) {
  for (const char* line : {"password-digest abc\n", "password-digest zz\n", "password-digest \n",
                           "password-digest 0x12\n"}) {
    SCOPED_TRACE(line);
    UserFileDir dir(std::string("name Ann\n") + line);
    std::unique_ptr<store::ImageStore> store;
    ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
    HandheldUser user;
    bool found = false;
    const Status loaded = LoadHandheldUser(store.get(), &user, &found);
    EXPECT_EQ(loaded.code(), Status::Code::kCorrupt);
    EXPECT_NE(loaded.message().find("line 2 "), std::string::npos) << loaded.message();
  }
  // At most the 255 bytes that the user information can carry.
  UserFileDir dir("password-digest " + std::string(512, 'a') + "\n");
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(dir.path(), &store).ok());
  HandheldUser user;
  bool found = false;
  EXPECT_FALSE(LoadHandheldUser(store.get(), &user, &found).ok());
}

}  // namespace
}  // namespace hotsync::netsync
