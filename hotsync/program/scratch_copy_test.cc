#include "hotsync/program/scratch_copy.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/env.h"

namespace hotsync::program {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A real folder and the empty folder of its copy.
class FolderCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    root_ = fs::temp_directory_path() / ("vornsync-folder-copy-" + std::to_string(device()));
    fs::create_directories(real_ = root_ / "real");
    fs::create_directories(copy_ = root_ / "copy");
    fs::create_directories(root_ / "outside");
    Write(root_ / "outside" / "file", "outside\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Describe(const FolderFiles& before, const FolderFiles& after) const {
    std::string text;
    for (const FileChange& change : CompareFolderFiles(before, after)) {
      static const char* const kVerbs[] = {"create ", "change ", "remove ", "rename "};
      text += kVerbs[static_cast<int>(change.kind)] +
              (change.kind == FileChange::Kind::kRenamed ? change.from + " to " : "") +
              change.path + (change.replaced ? " (r)" : "") + "; ";
    }
    return text;
  }

  fs::path root_, real_, copy_;
};

// Each kind of entry, copied by its name or with its bytes: nothing is followed, nothing but
// the list file's bytes is read, and the program's own files stay out.
TEST_F(FolderCopyTest, CopiesEachEntryAsWhatItIs) {
  Write(real_ / "L.TXT", "EMP\tAnn\n");
  Write(real_ / "R.csv", "an earlier report\n");
  fs::create_directory_symlink(".", real_ / "self");
  fs::create_symlink(root_ / "outside" / "file", real_ / "absolute");
  fs::create_symlink("../outside/file", real_ / "relative");
  fs::create_directories(real_ / "sub" / "deeper");
  Write(real_ / "sub" / "deeper" / "inner.txt", "inner\n");
  ASSERT_EQ(mkfifo((real_ / "pipe").c_str(), 0600), 0);
  { std::ofstream(real_ / "big").close(); }
  fs::resize_file(real_ / "big", uintmax_t{1} << 30);
  for (const std::string& name :
       {std::string(".hotsync.lock"), std::string(".hotsync-desktop.lock"),
        std::string(vornsync::platform::kTemporaryFilePrefix) + "1"}) {
    Write(real_ / name, "the program's own\n");
  }

  FolderCopy copy(real_, copy_);
  ASSERT_TRUE(copy.CopyEntry("L.TXT", FolderCopy::Content::kBytes).ok());
  ASSERT_TRUE(copy.CopyNames("").ok());
  copy.Finish();

  EXPECT_EQ(ReadAll(copy_ / "L.TXT"), "EMP\tAnn\n");
  struct Expected {
    const char* name;
    fs::file_type type;
    uintmax_t size;  // of a regular file
  };
  const Expected expected[] = {
      {"R.csv", fs::file_type::regular, 0},    {"big", fs::file_type::regular, 0},
      {"pipe", fs::file_type::regular, 0},     {"sub", fs::file_type::directory, 0},
      {"self", fs::file_type::symlink, 0},     {"absolute", fs::file_type::symlink, 0},
      {"relative", fs::file_type::symlink, 0},
  };
  for (const Expected& e : expected) {
    const fs::path path = copy_ / e.name;
    EXPECT_EQ(fs::symlink_status(path).type(), e.type) << e.name;
    if (e.type == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(path), e.size) << e.name;
    }
    if (e.type == fs::file_type::symlink) {
      EXPECT_TRUE(fs::equivalent(path, real_ / e.name)) << e.name << " leads elsewhere";
    }
  }
  EXPECT_TRUE(fs::is_empty(copy_ / "sub"));
  for (const char* left : {".hotsync.lock", ".hotsync-desktop.lock"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy_ / left))) << left;
  }
  EXPECT_FALSE(fs::exists(copy_ / (std::string(vornsync::platform::kTemporaryFilePrefix) + "1")));
  EXPECT_EQ(Describe(copy.Before(), copy.After()), "");
}

// What a synchronization does to the copy, as After then finds it: a list file given its backup
// name over an older backup known by name, a report made, a leftover removed.
TEST_F(FolderCopyTest, AfterFindsWhatTheSynchronizationChanged) {
  Write(real_ / "V.TXT", "TRIP\tHome Show\n");
  Write(real_ / "V.bak", "an older backup\n");
  Write(real_ / ".VornSync-7-0.tmp", "left by a killed run\n");
  Write(real_ / "Week 10 Time 3-8.iif", "an earlier report\n");
  FolderCopy copy(real_, copy_);
  ASSERT_TRUE(copy.CopyEntry("V.TXT", FolderCopy::Content::kBytes).ok());
  ASSERT_TRUE(copy.CopyNames("").ok());
  const FolderFiles before = copy.Before();

  fs::rename(copy_ / "V.TXT", copy_ / "V.bak");
  fs::remove(copy_ / ".VornSync-7-0.tmp");
  Write(copy_ / "Week 10 Time 3-8 0.iif", "a new report\n");
  EXPECT_EQ(Describe(before, copy.After()),
            "remove .VornSync-7-0.tmp; rename V.TXT to V.bak (r); create Week 10 Time 3-8 0.iif; ");
}

// A list file in a sub-folder: the folders on its way are made folders of the copy (one that is
// a link in the real folder too), and nothing is copied past an entry that is not a folder.
TEST_F(FolderCopyTest, TheFoldersOnTheWayToAnEntryAreMadeFolders) {
  fs::create_directories(real_ / "exports" / "qb");
  Write(real_ / "exports" / "qb" / "T.IIF", "!TIMERHDR\n");
  fs::create_directory_symlink("exports", real_ / "linked");
  Write(real_ / "plain", "a file\n");
  FolderCopy copy(real_, copy_);
  ASSERT_TRUE(copy.CopyEntry("linked/qb/T.IIF", FolderCopy::Content::kBytes).ok());
  ASSERT_TRUE(copy.CopyEntry("plain/T.IIF", FolderCopy::Content::kBytes).ok());
  ASSERT_TRUE(copy.CopyEntry("missing/T.IIF", FolderCopy::Content::kBytes).ok());

  EXPECT_EQ(fs::symlink_status(copy_ / "linked").type(), fs::file_type::directory);
  EXPECT_EQ(ReadAll(copy_ / "linked" / "qb" / "T.IIF"), "!TIMERHDR\n");
  EXPECT_FALSE(fs::exists(copy_ / "plain"));
  EXPECT_FALSE(fs::exists(copy_ / "missing"));
  const FolderFiles before = copy.Before();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].first, "linked/qb/T.IIF");
  fs::rename(copy_ / "linked" / "qb" / "T.IIF", copy_ / "linked" / "qb" / "T.bak");
  EXPECT_EQ(Describe(before, copy.After()), "rename linked/qb/T.IIF to linked/qb/T.bak; ");
}

}  // namespace
}  // namespace hotsync::program
