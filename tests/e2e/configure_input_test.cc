// configure's dialog read from a pipe that ends before every prompt is answered: each prompt
// left takes its default, as an empty answer does, so that `configure < answers` with fewer
// lines than prompts confirms what they say.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

TEST(ConfigureInputTest, TheEndOfTheInputTakesEachPromptsDefault) {
  struct Case {
    const char* input;
    const char* outcome;  // the line configure ends with
  };
  const Case cases[] = {
      {"2\n", "Synchronization type handheld for the next synchronization only.\n"},
      {"3\ny", "Synchronization type nothing for every later synchronization.\n"},
      {"", "Synchronization type fast for the next synchronization only.\n"},
      // An answer given still counts: a cancel before the end cancels.
      {"1\nn\nc\n", "Cancelled: the synchronization type stays fast.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    const std::string home = scratch / "home";
    fs::create_directories(home);
    ProcessResult result = RunHotsync({"--home", home, "configure"}, c.input);
    EXPECT_EQ(result.status, 0) << c.input << "\n" << result.Describe();
    EXPECT_TRUE(result.out.ends_with(c.outcome)) << c.input << "\n" << result.Describe();
  }
}

}  // namespace
}  // namespace hotsync::e2e
