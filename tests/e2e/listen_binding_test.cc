// Whose handheld a home synchronizes over Network HotSync, through the program: the first
// handheld's user (name, id and password digest) is bound to the home once a synchronization
// with it has completed, and from then on a handheld that is not that user is refused before
// anything is read from or written to either side, unless the user says --accept-user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotsync/netsync/dlp_functions.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kDigest[] = "5f4dcc3b5aa765d61d8327deb882cf99";
constexpr char kOtherDigest[] = "0011223344556677";

// The value of the line "key VALUE" of text; "" without one.
std::string ValueOf(const std::string& text, const std::string& key) {
  const std::string prefix = key + " ";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) {
      return text.substr(at + prefix.size(), end - at - prefix.size());
    }
    at = end + 1;
  }
  return "";
}

// A home bound to "Ann Smith", whose handheld (image()) has a password, and fresh exports from
// QuickBooks waiting in its desktop folder for her next synchronization.
class BoundHomeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BuildExampleImage(image()));
    WriteFile(image() + "/user.txt",
              std::string("name Ann Smith\npassword-digest ") + kDigest + "\n");
    CopyExampleDesktop(home() + "/desktop");
    NetworkRun first = SyncOverNetwork(home(), image());
    ASSERT_EQ(first.desktop.status, 0) << first.desktop.Describe();
    ASSERT_EQ(first.handheld.status, 0) << first.handheld.Describe();
    recorded_ = ReadFile(home() + "/handheld-user.txt");
    userId_ = ValueOf(recorded_, "user-id");
    ASSERT_NE(userId_, "");
    ASSERT_NE(userId_, "0");
    ASSERT_EQ(ValueOf(recorded_, "password-digest"), kDigest) << recorded_;
    CopyExampleDesktop(home() + "/desktop");
  }

  std::string home() const { return scratch_ / "home"; }
  std::string image() const { return scratch_ / "ann"; }
  // A handheld of the example whose user file holds userFile ({id} for Ann's user id).
  std::string Stranger(const std::string& name, std::string userFile) const {
    const std::string stranger = scratch_ / name;
    EXPECT_TRUE(BuildExampleImage(stranger));
    for (size_t at = userFile.find("{id}"); at != std::string::npos; at = userFile.find("{id}")) {
      userFile.replace(at, 4, userId_);
    }
    WriteFile(stranger + "/user.txt", userFile);
    return stranger;
  }

  ScratchDir scratch_;
  std::string recorded_;
  std::string userId_;
};

struct StrangerCase {
  const char* what;
  std::string userFile;
};

const StrangerCase kStrangers[] = {
    {"a new handheld given the user's name", "name Ann Smith\n"},
    {"a new handheld with the user's name and password",
     std::string("name Ann Smith\npassword-digest ") + kDigest + "\n"},
    {"another user id",
     std::string("name Ann Smith\nuser-id 777\npassword-digest ") + kDigest + "\n"},
    {"the user's id and another password",
     std::string("name Ann Smith\nuser-id {id}\npassword-digest ") + kOtherDigest + "\n"},
    {"the user's id without a password", "name Ann Smith\nuser-id {id}\n"},
    {"the user's id and another name",
     std::string("name Bob Jones\nuser-id {id}\npassword-digest ") + kDigest + "\n"},
};

TEST_F(BoundHomeTest, AHandheldThatIsNotTheBoundUserIsRefusedAndNothingChangesOnEitherSide) {
  int index = 0;
  for (const StrangerCase& c : kStrangers) {
    SCOPED_TRACE(c.what);
    const std::string stranger = Stranger("stranger" + std::to_string(index++), c.userFile);
    const auto homeBefore = Snapshot(home());
    const auto strangerBefore = Snapshot(stranger);

    NetworkRun refused = SyncOverNetwork(home(), stranger);
    EXPECT_EQ(refused.desktop.status, 1) << refused.desktop.Describe();
    EXPECT_TRUE(Contains(refused.desktop.err, "nothing was synchronized"))
        << refused.desktop.Describe();
    EXPECT_TRUE(Contains(refused.desktop.err, "--accept-user")) << refused.desktop.Describe();
    EXPECT_TRUE(refused.desktop.out.empty()) << refused.desktop.Describe();
    // The digests are secrets: never shown.
    EXPECT_FALSE(Contains(refused.desktop.err, kDigest)) << refused.desktop.Describe();
    EXPECT_FALSE(Contains(refused.desktop.err, kOtherDigest)) << refused.desktop.Describe();
    // The handheld was told that the synchronization failed, and got nothing.
    EXPECT_TRUE(Contains(refused.handheld.out, "The desktop ended the synchronization (status"))
        << refused.handheld.Describe();
    EXPECT_TRUE(Contains(refused.handheld.out, "No database changed."))
        << refused.handheld.Describe();
    EXPECT_EQ(Snapshot(stranger), strangerBefore);
    EXPECT_EQ(Snapshot(home()), homeBefore);
  }
  // The user's own handheld still gets the new lists, which nobody used up.
  NetworkRun own = SyncOverNetwork(home(), image());
  EXPECT_EQ(own.desktop.status, 0) << own.desktop.Describe();
  EXPECT_TRUE(fs::exists(home() + "/desktop/TklLists.bak"));
  EXPECT_FALSE(fs::exists(home() + "/desktop/TklLists.IIF"));
  EXPECT_EQ(ReadFile(home() + "/handheld-user.txt"), recorded_);
}

// --accept-user synchronizes the other handheld and binds its user (the user's id where it had
// none and gives the user's name; its own id otherwise; its password): from then on that
// handheld synchronizes without --accept-user, and the one bound before is refused.
TEST_F(BoundHomeTest, AcceptUserSynchronizesTheOtherHandheldAndBindsIt) {
  const struct {
    const char* what;
    std::string userFile;
    std::string userId;  // recorded afterwards ({id}: Ann's)
    std::string digest;  // recorded afterwards
  } kCases[] = {
      {"a new handheld given the user's name", "name Ann Smith\n", "{id}", ""},
      {"another user id", "name Ann Smith\nuser-id 777\n", "777", ""},
      {"the user's id and another password",
       std::string("name Ann Smith\nuser-id {id}\npassword-digest ") + kOtherDigest + "\n", "{id}",
       kOtherDigest},
  };
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the home bound to Ann.
    WriteFile(home() + "/handheld-user.txt", recorded_);
    const std::string stranger = Stranger("accepted" + std::to_string(index++), c.userFile);
    NetworkRun accepted = SyncOverNetwork(home(), stranger, {"--accept-user"});
    EXPECT_EQ(accepted.desktop.status, 0) << accepted.desktop.Describe();
    EXPECT_TRUE(Contains(accepted.desktop.out, "VornSync Conduit End"));
    const std::string recorded = ReadFile(home() + "/handheld-user.txt");
    EXPECT_EQ(ValueOf(recorded, "user-id"), c.userId == "{id}" ? userId_ : c.userId) << recorded;
    EXPECT_EQ(ValueOf(recorded, "password-digest"), c.digest) << recorded;
    EXPECT_EQ(ValueOf(recorded, "desktop-id"), ValueOf(recorded_, "desktop-id"));
    // The handheld got the id it is recorded with.
    EXPECT_EQ(ValueOf(ReadFile(stranger + "/user.txt"), "user-id"), ValueOf(recorded, "user-id"));

    NetworkRun again = SyncOverNetwork(home(), stranger);
    EXPECT_EQ(again.desktop.status, 0) << again.desktop.Describe();
    NetworkRun former = SyncOverNetwork(home(), image());
    EXPECT_EQ(former.desktop.status, 1) << former.desktop.Describe();
  }
}

// The user is recorded only once a synchronization with the handheld completed: a connection
// lost at any point after the user was read leaves the home's record as it was (none, or the
// user bound before when another was accepted).
TEST(ListenBindingTest, AConnectionLostBeforeTheEndRecordsNoUser) {
  using LeaveWhen = InProcessHandheld::LeaveWhen;
  const struct {
    const char* where;
    LeaveWhen leave;
  } kPoints[] = {
      {"when the conduit opens",
       [](int, uint8_t function) { return function == netsync::kDlpOpenConduit; }},
      {"in the conduit's work", [](int index, uint8_t) { return index == 12; }},
      {"when the desktop writes the user",
       [](int, uint8_t function) { return function == netsync::kDlpWriteUserInfo; }},
      {"at the end of the synchronization",
       [](int, uint8_t function) { return function == netsync::kDlpEndOfSync; }},
  };
  for (const bool bound : {false, true}) {
    for (const auto& point : kPoints) {
      SCOPED_TRACE(std::string(point.where) + (bound ? ", another user accepted" : ", first use"));
      ScratchDir scratch;
      const std::string home = scratch / "home", image = scratch / "handheld";
      ASSERT_TRUE(BuildExampleImage(image));
      CopyExampleDesktop(home + "/desktop");
      const std::string recorded = "name Ann Smith\nuser-id 4213\ndesktop-id 99\n";
      if (bound) {
        WriteFile(home + "/handheld-user.txt", recorded);
        WriteFile(image + "/user.txt", "name Bob Jones\nuser-id 55\n");
      }
      ListeningDesktop desktop;
      ASSERT_TRUE(desktop.Start(
          home, bound ? std::vector<std::string>{"--accept-user"} : std::vector<std::string>{}))
          << desktop.result().Describe();
      const ProcessResult* result = nullptr;
      {
        InProcessHandheld handheld(image, desktop.port(), point.leave);
        ASSERT_TRUE(handheld.connected());
        result = &desktop.Finish();
      }
      EXPECT_EQ(result->status, 4) << result->Describe();
      EXPECT_TRUE(Contains(result->err, "hotsync: the handheld went away: ")) << result->Describe();
      if (bound) {
        EXPECT_EQ(ReadFile(home + "/handheld-user.txt"), recorded);
      } else {
        EXPECT_FALSE(fs::exists(home + "/handheld-user.txt"));
      }
    }
  }
}

}  // namespace
}  // namespace hotsync::e2e
