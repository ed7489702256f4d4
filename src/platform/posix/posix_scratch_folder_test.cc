#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/scratch_folder.h"

namespace vornsync::platform {
namespace {

namespace fs = std::filesystem;

// A temporary folder of the test's own, put in force as $TMPDIR, with a folder outside it that
// the scratch folder's links lead to.
class ScratchFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    root_ = fs::temp_directory_path() / ("vornsync-scratch-" + std::to_string(device()));
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "outside" / "kept.txt") << "kept\n";
    const char* previous = getenv("TMPDIR");
    if (previous != nullptr) previousTemporary_ = previous;
    hadTemporary_ = previous != nullptr;
    setenv("TMPDIR", temporary().c_str(), 1);
  }
  void TearDown() override {
    if (hadTemporary_) {
      setenv("TMPDIR", previousTemporary_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::error_code code;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, code);
    fs::remove_all(root_, code);
  }

  std::string temporary() const { return (root_ / "tmp").string(); }
  bool OutsideIsKept() const { return fs::exists(root_ / "outside" / "kept.txt"); }

  // Fills the folder as a dry run does: files, a folder that no one may enter, and links that
  // lead outside it and to itself.
  void Fill(const std::string& folder) const {
    const fs::path path(folder);
    std::ofstream(path / "list.txt") << "a list\n";
    fs::create_directories(path / "locked" / "inner");
    std::ofstream(path / "locked" / "inner" / "report.csv") << "1,2\n";
    fs::permissions(path / "locked", fs::perms::none);
    fs::create_directory_symlink(root_ / "outside", path / "outside-link");
    fs::create_directory_symlink(".", path / "self");
    fs::create_symlink(root_ / "outside" / "kept.txt", path / "file-link");
  }

  fs::path root_;
  std::string previousTemporary_;
  bool hadTemporary_ = false;
};

TEST_F(ScratchFolderTest, IsTheOwnersAloneFromTheStartAndGoesWithEverythingInIt) {
  struct Case {
    mode_t umask;
  };
  for (const Case& c : {Case{000}, Case{022}, Case{077}, Case{0700}}) {
    const mode_t previous = umask(c.umask);
    std::unique_ptr<ScratchFolder> folder;
    const Status made = MakeScratchFolder("hotsync-test-", &folder);
    umask(previous);
    ASSERT_TRUE(made.ok()) << made.message();
    const std::string path = folder->path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(temporary()));
    EXPECT_EQ(fs::path(path).filename().string().rfind("hotsync-test-", 0), 0u) << path;
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u) << "umask " << c.umask;
    Fill(path);
    folder.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "umask " << c.umask;
    EXPECT_TRUE(OutsideIsKept()) << "a link was followed";
  }
}

TEST_F(ScratchFolderTest, AFolderOutsideTheTemporaryFolderCannotBeMade) {
  setenv("TMPDIR", (root_ / "missing").c_str(), 1);
  std::unique_ptr<ScratchFolder> folder;
  const Status made = MakeScratchFolder("hotsync-test-", &folder);
  EXPECT_FALSE(made.ok());
  EXPECT_NE(made.message().find("cannot make a folder in " + (root_ / "missing").string()),
            std::string::npos)
      << made.message();
  EXPECT_EQ(folder, nullptr);
}

// A signal that ends the program removes the folder first, and the program then ends by that
// signal; a signal ignored from the start stays ignored, and the folder goes at the end. (The
// death tests fork: the child sees this process's temporary folder.)
using ScratchFolderDeathTest = ScratchFolderTest;

TEST_F(ScratchFolderDeathTest, ASignalRemovesTheFolderAndEndsTheProgram) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          signal(number, SIG_DFL);
          std::unique_ptr<ScratchFolder> folder;
          if (!MakeScratchFolder("hotsync-test-", &folder).ok()) _exit(3);
          Fill(folder->path());
          kill(getpid(), number);
          // The program goes on until the signal ends it.
          for (int i = 0; i < 500; ++i) usleep(10'000);
          _exit(4);
        },
        testing::KilledBySignal(number), "")
        << strsignal(number);
    EXPECT_TRUE(fs::is_empty(temporary())) << strsignal(number);
    EXPECT_TRUE(OutsideIsKept()) << strsignal(number);
  }
}

TEST_F(ScratchFolderDeathTest, ASignalIgnoredFromTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        std::unique_ptr<ScratchFolder> folder;
        if (!MakeScratchFolder("hotsync-test-", &folder).ok()) _exit(3);
        kill(getpid(), SIGHUP);
        usleep(100'000);
        if (!fs::is_directory(folder->path())) _exit(4);
        folder.reset();
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_empty(temporary()));
}

}  // namespace
}  // namespace vornsync::platform
