#include "hotsync/services/program_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hotsync::services {
namespace {

TEST(SyncTypeTest, NamesAndNumbers) {
  struct Case {
    const char* text;
    int32_t type;
  };
  const Case cases[] = {{"fast", 0},    {"slow", 1}, {"handheld", 2}, {"desktop", 3},
                        {"nothing", 6}, {"4", 4},    {"-1", -1},      {"2147483647", 2147483647}};
  for (const Case& c : cases) {
    // 99 is in none of the cases, so a parse that returns true without storing a type fails the
    // next comparison.
    int32_t type = 99;
    EXPECT_TRUE(ParseSyncType(c.text, &type)) << c.text;
    EXPECT_EQ(type, c.type);
  }
  int32_t type;
  // 2147483648 is one past the largest int32_t; "1x" and "0x1" stop at a character that is not a
  // digit.
  for (const char* bad : {"", "Fast", "2147483648", "1x", "-", "0x1"}) {
    EXPECT_FALSE(ParseSyncType(bad, &type)) << bad;
  }
  EXPECT_EQ(SyncTypeName(3), "desktop");
  EXPECT_EQ(SyncTypeName(5), "5");
}

class ProgramStateTest : public testing::Test {
 protected:
  void SetUp() override {
    // The seed and the test's name keep the tests apart; TearDown removes the directory with what
    // the test left in it.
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
  vornsync::Status loaded = LoadProgramState(path_, &state);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_FALSE(state.defaultType);
  EXPECT_FALSE(state.nextType);
  EXPECT_EQ(state.TypeInForce(), 0);
}

TEST_F(ProgramStateTest, SavedStateReadsBack) {
  ProgramState state;
  state.defaultType = 3;
  state.nextType = 6;
  vornsync::Status saved = SaveProgramState(path_, state);
  ASSERT_TRUE(saved.ok()) << saved.message();
  ProgramState back;
  vornsync::Status loaded = LoadProgramState(path_, &back);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(back.defaultType, 3);
  EXPECT_EQ(back.nextType, 6);
  // With both types set the next one wins, 6 over 3; once it is reset, the default 3 is in force.
  EXPECT_EQ(back.TypeInForce(), 6);
  back.nextType.reset();
  EXPECT_EQ(back.TypeInForce(), 3);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    EXPECT_EQ(entry.path().string(), path_);
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(ProgramStateTest, BrokenFileNamesTheLine) {
  std::ofstream(path_) << "# comment\ndefault-type desktop\nnext-type sometimes\n";
  ProgramState state;
  vornsync::Status loaded = LoadProgramState(path_, &state);
  EXPECT_FALSE(loaded.ok());
  const std::string& error = loaded.message();
  EXPECT_NE(error.find(path_), std::string::npos) << error;
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

// The file is the same, byte for byte, as homes already hold it, and one edited by hand with
// other blanks reads as before.
TEST_F(ProgramStateTest, KeepsTheFileAsHomesAlreadyHoldIt) {
  ProgramState state;
  state.defaultType = 3;
  state.nextType = 5;
  ASSERT_TRUE(SaveProgramState(path_, state).ok());
  std::ifstream in(path_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "# The synchronization type chosen with `hotsync configure`: default-type for every\n"
            "# synchronization, next-type for the next one only.\n"
            "default-type desktop\n"
            "next-type 5\n");

  std::ofstream(path_, std::ios::binary | std::ios::trunc)
      << "  default-type\tslow  \r\n\nnext-type   -2\n";
  ProgramState back;
  ASSERT_TRUE(LoadProgramState(path_, &back).ok());
  EXPECT_EQ(back.defaultType, 1);
  EXPECT_EQ(back.nextType, -2);
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << "default-type slow fast\n";
  EXPECT_EQ(LoadProgramState(path_, &back).code(), vornsync::Status::Code::kCorrupt);
}

}  // namespace
}  // namespace hotsync::services
