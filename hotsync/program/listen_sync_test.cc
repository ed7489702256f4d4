/*
 * Exercises the listen-sync helpers that need no connection: parsing --timeout, recognising a
 * listen command line, and saving and loading the recorded user. The option tests run tables of
 * cases directly. The file tests share a fixture that gives each test its own directory, so they
 * can write raw text, load it, and compare the result without touching a real home.
 */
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
  // The random number in the name keeps fixtures running at the same time out of each other's
  // directory.
  ListenSyncFilesTest() {
    std::random_device device;
    directory_ = fs::temp_directory_path() / ("vornsync-listen-" + std::to_string(device()));
    fs::create_directories(directory_);
  }
  ~ListenSyncFilesTest() override {
    std::error_code code;
    // Passing an error code selects the overload that reports failure through it instead of
    // throwing, which matters inside a destructor.
    fs::remove_all(directory_, code);
  }
  std::string Path() const { return (directory_ / kHandheldUserFileName).string(); }
  void Write(const std::string& text) const {
    // Binary mode keeps line ends as given, so the \r\n case below reaches the loader unchanged on
    // any platform. The temporary stream closes at the end of the statement, before a test loads
    // the file.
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

// The table pins both limits: 0.001 gives 1 ms while 0.0001 is under a millisecond and refused,
// and 86400 seconds (one day) passes while 86401 does not. A digit is required on both sides of
// the point, and signs, units and exponents are refused.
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
  };
  std::vector<OptionSpec> specs(std::begin(kListenOptions), std::end(kListenOptions));
  // --type is not among kListenOptions, so it is added here for the parser to accept the case that
  // must not count as listening.
  specs.push_back({"--type", true});
  for (const auto& c : kCases) {
    CommandLine line;
    ASSERT_TRUE(ParseCommandLine(c.args, specs, 0, &line).ok());
    EXPECT_EQ(IsListenSync(line), c.listening) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST_F(ListenSyncFilesTest, TheRecordedUserReadsBackAsWritten) {
  RecordedUser user;
  // Starts as true so that the check proves the load clears it when the file is absent.
  bool found = true;
  ASSERT_TRUE(LoadRecordedUser(Path(), &user, &found).ok());
  EXPECT_FALSE(found);
  const RecordedUser kUsers[] = {
      {"Ann Smith", 4213, 99},
      {"", 0, 1},
      {"100% \x01line\nbreak\x7F caf\xE9 ", 0xFFFFFFFF, 0xFFFFFFFF},
  };
  // Each pass saves over the previous file. The last user holds the largest 32-bit ids and a name
  // with a percent sign, control bytes, a non-ASCII byte and a trailing space.
  for (const RecordedUser& written : kUsers) {
    ASSERT_TRUE(SaveRecordedUser(Path(), written).ok());
    // One line per field, whatever the name holds.
    const std::string text = Read();
    // The count stays at five for each user; a newline written raw from the last name would make
    // it six.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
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
  // Comments, blank lines and \r\n ends are accepted, and fields with no line keep their zero
  // defaults.
  Write("# only a comment\r\nname Bob\r\n\r\n");
  RecordedUser user;
  bool found = false;
  ASSERT_TRUE(LoadRecordedUser(Path(), &user, &found).ok());
  EXPECT_TRUE(found);
  EXPECT_EQ(user, (RecordedUser{"Bob", 0, 0}));
}

}  // namespace
}  // namespace hotsync::program
