/*
 * Checks the parsing and naming of sync types, and the program state as it is saved to and loaded
 * from real files. The fixture gives each state test a directory named after the test, with no
 * state file in it at first. A test then saves or writes one at path_, and the directory is
 * removed at the end.
 */
#include "hotsync/program/program_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace hotsync::program {
namespace {

TEST(SyncTypeTest, NamesAndNumbers) {
  struct Case {
    const char* text;
    int32_t type;
  };
  const Case cases[] = {{"fast", 0},    {"slow", 1}, {"handheld", 2}, {"desktop", 3},
                        {"nothing", 6}, {"4", 4},    {"-1", -1},      {"2147483647", 2147483647}};
  for (const Case& c : cases) {
    // 99 is none of the expected numbers, so a parse that returned true without setting the type
    // would fail the second check.
    int32_t type = 99;
    EXPECT_TRUE(ParseSyncType(c.text, &type)) << c.text;
    EXPECT_EQ(type, c.type);
  }
  int32_t type;
  // "2147483648" is one above the largest int32_t, "Fast" shows that case counts in names, and
  // "1x" that a number must fill the whole text.
  for (const char* bad : {"", "Fast", "2147483648", "1x", "-", "0x1"}) {
    EXPECT_FALSE(ParseSyncType(bad, &type)) << bad;
  }
  EXPECT_EQ(SyncTypeName(3), "desktop");
  EXPECT_EQ(SyncTypeName(5), "5");
}

class ProgramStateTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ =
        std::filesystem::temp_directory_path() /
        ("program-state-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
    path_ = (directory_ / kStateFileName).string();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::filesystem::path directory_;
  std::string path_;
};

TEST_F(ProgramStateTest, MissingFileIsTheEmptyStateAndFastIsInForce) {
  ProgramState state;
  std::string error;
  ASSERT_TRUE(LoadProgramState(path_, &state, &error)) << error;
  EXPECT_FALSE(state.defaultType);
  EXPECT_FALSE(state.nextType);
  EXPECT_EQ(state.TypeInForce(), 0);
}

TEST_F(ProgramStateTest, SavedStateReadsBack) {
  ProgramState state;
  state.defaultType = 3;
  state.nextType = 6;
  std::string error;
  ASSERT_TRUE(SaveProgramState(path_, state, &error)) << error;
  ProgramState back;
  ASSERT_TRUE(LoadProgramState(path_, &back, &error)) << error;
  EXPECT_EQ(back.defaultType, 3);
  EXPECT_EQ(back.nextType, 6);
  EXPECT_EQ(back.TypeInForce(), 6);
  // While it is set, nextType 6 wins over defaultType 3; clearing it brings the default back.
  back.nextType.reset();
  EXPECT_EQ(back.TypeInForce(), 3);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
}

TEST_F(ProgramStateTest, BrokenFileNamesTheLine) {
  std::ofstream(path_) << "# comment\ndefault-type desktop\nnext-type sometimes\n";
  ProgramState state;
  std::string error;
  EXPECT_FALSE(LoadProgramState(path_, &state, &error));
  EXPECT_NE(error.find(path_), std::string::npos) << error;
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

}  // namespace
}  // namespace hotsync::program
