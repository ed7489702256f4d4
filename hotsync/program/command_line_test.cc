#include "hotsync/program/command_line.h"

#include <gtest/gtest.h>

namespace hotsync::program {
namespace {

const std::vector<OptionSpec> kSpecs = {{"--type", true}, {"--raw", false}};

TEST(CommandLineTest, ReadsOptionsFlagsAndPositionals) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"DB", "--type", "slow", "--raw"}, kSpecs, 1, &line, &error))
      << error;
  EXPECT_EQ(line.Value("--type"), "slow");
  EXPECT_TRUE(line.Has("--raw"));
  EXPECT_EQ(line.positionals, std::vector<std::string>{"DB"});
  ASSERT_TRUE(ParseCommandLine({"--type=-x", "--", "--raw"}, kSpecs, 1, &line, &error));
  EXPECT_EQ(line.Value("--type"), "-x");
  EXPECT_FALSE(line.Has("--raw"));
  EXPECT_EQ(line.positionals, std::vector<std::string>{"--raw"});
  ASSERT_TRUE(ParseCommandLine({"-h"}, kSpecs, 0, &line, &error));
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
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.args, kSpecs, 1, &line, &error));
    EXPECT_EQ(error, c.error);
  }
  CommandLine line;
  std::string error;
  EXPECT_FALSE(ParseCommandLine({"x"}, kSpecs, 0, &line, &error));
  EXPECT_EQ(error, "unexpected argument \"x\"");
}

}  // namespace
}  // namespace hotsync::program
