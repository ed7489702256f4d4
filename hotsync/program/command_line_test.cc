#include "hotsync/program/command_line.h"

#include <gtest/gtest.h>

namespace hotsync::program {
namespace {

// One option with a value and one flag, so that both ways through the parser are reached.
const std::vector<OptionSpec> kSpecs = {{"--type", true}, {"--raw", false}};

TEST(CommandLineTest, ReadsOptionsFlagsAndPositionals) {
  CommandLine line;
  vornsync::Status parsed = ParseCommandLine({"DB", "--type", "slow", "--raw"}, kSpecs, 1, &line);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(line.Value("--type"), "slow");
  EXPECT_TRUE(line.Has("--raw"));
  EXPECT_EQ(line.positionals, std::vector<std::string>{"DB"});
  // Parses into the same line on purpose: the flag of the first call must be gone, and --raw after
  // "--" must come back as a positional.
  ASSERT_TRUE(ParseCommandLine({"--type=-x", "--", "--raw"}, kSpecs, 1, &line).ok());
  EXPECT_EQ(line.Value("--type"), "-x");
  EXPECT_FALSE(line.Has("--raw"));
  EXPECT_EQ(line.positionals, std::vector<std::string>{"--raw"});
  ASSERT_TRUE(ParseCommandLine({"-h"}, kSpecs, 0, &line).ok());
  EXPECT_TRUE(line.help);
}

TEST(CommandLineTest, RefusesUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--colour"}, "unknown option --colour"},
      {{"--type"}, "option --type needs a value"},
      {{"--type="}, "option --type needs a value that is not empty"},
      {{"--type", "a", "--type", "b"}, "option --type given twice"},
      {{"--raw=yes"}, "option --raw takes no value"},
      {{"a", "b"}, "too many arguments (at \"b\")"},
  };
  // Each case gets a fresh line and a limit of one positional, which is why only the second of "a"
  // and "b" is refused.
  for (const Case& c : cases) {
    CommandLine line;
    vornsync::Status parsed = ParseCommandLine(c.args, kSpecs, 1, &line);
    EXPECT_EQ(parsed.code(), vornsync::Status::Code::kInvalid);
    EXPECT_EQ(parsed.message(), c.error);
  }
  // A limit of zero has its own wording, so it is tested apart from the table.
  CommandLine line;
  vornsync::Status parsed = ParseCommandLine({"x"}, kSpecs, 0, &line);
  EXPECT_EQ(parsed.code(), vornsync::Status::Code::kInvalid);
  EXPECT_EQ(parsed.message(), "unexpected argument \"x\"");
}

TEST(CommandLineTest, SplitsAListAtItsCommas) {
  const struct {
    const char* value;
    std::vector<std::string> items;  // empty: refused
  } kCases[] = {
      {"a", {"a"}},
      {"10.0.0.1,::1", {"10.0.0.1", "::1"}},
      {"a,b,c", {"a", "b", "c"}},
      {"a,", {}},
      {",a", {}},
      {"a,,b", {}},
      {",", {}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> items = {"left over"};
    const vornsync::Status split = SplitCommaList("--allow", c.value, &items);
    EXPECT_EQ(split.ok(), !c.items.empty()) << c.value;
    EXPECT_EQ(items, c.items) << c.value;
    if (!split.ok()) {
      EXPECT_NE(split.message().find("--allow"), std::string::npos) << split.message();
    }
  }
}

}  // namespace
}  // namespace hotsync::program
