#include "hotsync/program/listen_sync.h"

#include <gtest/gtest.h>

namespace hotsync::program {
namespace {

using namespace std::chrono_literals;

TEST(ListenSyncOptionsTest, ReadsTheTimeout) {
  const struct {
    const char* text;
    bool ok;
    std::chrono::milliseconds timeout;
  } kCases[] = {
      {"30", true, 30s},       {"0.5", true, 500ms},    {"1.25", true, 1250ms},
      {"0.001", true, 1ms},    {"86400", true, 86400s}, {"0", false, 0ms},
      {"0.0", false, 0ms},     {"0.0001", false, 0ms},  {"86401", false, 0ms},
      {"", false, 0ms},        {"-1", false, 0ms},      {"1.", false, 0ms},
      {".5", false, 0ms},      {"5s", false, 0ms},      {"1e3", false, 0ms},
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

}  // namespace
}  // namespace hotsync::program
