#include "hotsync/program/listen_sync.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace hotsync::program {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ListenSyncFilesTest : public testing::Test {
 protected:
  ListenSyncFilesTest() {
    std::random_device device;
    directory_ = fs::temp_directory_path() / ("vornsync-listen-" + std::to_string(device()));
    fs::create_directories(directory_);
  }
  ~ListenSyncFilesTest() override {
    std::error_code code;
    fs::remove_all(directory_, code);
  }
  std::string Path() const { return (directory_ / kHandheldUserFileName).string(); }
  void Write(const std::string& text) const {
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
  }
  std::string Read() const {
    std::ifstream in(Path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path directory_;
};

TEST(ListenSyncOptionsTest, ReadsTheTimeout) {
  const struct {
    const char* text;
    bool ok;
    std::chrono::milliseconds timeout;
  } kCases[] = {
      {"30", true, 30s},      {"0.5", true, 500ms},   {"1.25", true, 1250ms},
      {"0.001", true, 1ms},   {"86400", true, 86400s}, {"0", false, 0ms},
      {"0.0", false, 0ms},    {"0.0001", false, 0ms}, {"86401", false, 0ms},
      {"", false, 0ms},       {"-1", false, 0ms},     {"1.", false, 0ms},
      {".5", false, 0ms},     {"5s", false, 0ms},     {"1e3", false, 0ms},
      {"9999999", false, 0ms},
  };
  for (const auto& c : kCases) {
    std::chrono::milliseconds timeout{-1};
    EXPECT_EQ(ParseTimeout(c.text, &timeout), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(timeout, c.timeout) << c.text;
    }
  }
}

TEST(ListenSyncOptionsTest, ReadsTheMostBytesOfASession) {
  const struct {
    const char* text;
    bool ok;
    uint64_t bytes;
  } kCases[] = {
      {"1", true, 1},
      {"5000", true, 5000},
      {"64K", true, 64 << 10},
      {"3M", true, 3 << 20},
      {"16G", true, uint64_t{16} << 30},
      {"1024G", true, uint64_t{1} << 40},
      {"1099511627776", true, uint64_t{1} << 40},
      {"1025G", false, 0},
      {"1099511627777", false, 0},
      {"0", false, 0},
      {"0K", false, 0},
      {"", false, 0},
      {"K", false, 0},
      {"5k", false, 0},
      {"1.5G", false, 0},
      {"-1", false, 0},
      {"12T", false, 0},
      {"99999999999999999", false, 0},
  };
  for (const auto& c : kCases) {
    uint64_t bytes = 7;
    EXPECT_EQ(ParseByteCount(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(ListenSyncOptionsTest, TellsAListenSyncByItsOptions) {
  const struct {
    std::vector<std::string> args;
    bool listening;
  } kCases[] = {
      {{}, false},
      {{"--type", "slow"}, false},
      {{"--listen", "any"}, true},
      {{"--timeout", "3"}, true},  // refused later: it goes with --listen
      {{"--accept-user"}, true},
      {{"--allow", "127.0.0.1"}, true},
      {{"--max-bytes", "1G"}, true},
      {{"--session-timeout", "60"}, true},
  };
  std::vector<OptionSpec> specs(std::begin(kListenOptions), std::end(kListenOptions));
  specs.push_back({"--type", true});
  for (const auto& c : kCases) {
    CommandLine line;
    ASSERT_TRUE(ParseCommandLine(c.args, specs, 0, &line).ok());
    EXPECT_EQ(IsListenSync(line), c.listening) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST_F(ListenSyncFilesTest, TheRecordedUserReadsBackAsWritten) {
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
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              written.passwordDigest.empty() ? 6 : 7)
        << text;
    RecordedUser read;
    ASSERT_TRUE(LoadRecordedUser(Path(), &read, &found).ok());
    EXPECT_TRUE(found);
    EXPECT_EQ(read, written) << written.name;
  }
}

TEST_F(ListenSyncFilesTest, RefusesALineItCannotRead) {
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

}  // namespace
}  // namespace hotsync::program
