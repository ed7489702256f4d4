#include "hotsync/program/folder_paths.h"

#include <gtest/gtest.h>

namespace hotsync::program {
namespace {

// Which folder holds which: by whole components (never a prefix of a name), with the relative
// path between them, on both systems' separators.
TEST(FolderPathsTest, LiesInComparesWholeComponents) {
  struct Case {
    const char* inner;
    const char* outer;
    char separator;
    bool liesIn;
    const char* relative;
  };
  const Case cases[] = {
      {"/home/ann/desktop", "/home/ann", '/', true, "desktop"},
      {"/home/ann", "/home/ann", '/', true, ""},
      {"/home/ann/", "/home/ann", '/', true, ""},
      {"/home/ann/a/b", "/home/ann", '/', true, "a/b"},
      {"/home/anna", "/home/ann", '/', false, ""},
      {"/home", "/home/ann", '/', false, ""},
      {"/other/ann", "/home/ann", '/', false, ""},
      {"/anything", "/", '/', true, "anything"},
      {"C:\\Users\\ann\\in\\x", "C:\\Users\\ann", '\\', true, "in\\x"},
      {"C:\\Users\\ann2", "C:\\Users\\ann", '\\', false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.inner) + " in " + c.outer);
    std::string relative = "unchanged";
    EXPECT_EQ(LiesIn(c.inner, c.outer, c.separator, &relative), c.liesIn);
    if (c.liesIn) {
      EXPECT_EQ(relative, c.relative);
    }
  }
}

TEST(FolderPathsTest, ComponentsJoinsAndParents) {
  EXPECT_EQ(PathComponents("a//./b/", '/'), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(PathComponents("sub\\L.TXT", '\\'), (std::vector<std::string>{"sub", "L.TXT"}));
  EXPECT_EQ(PathComponents("sub\\L.TXT", '/'), (std::vector<std::string>{"sub\\L.TXT"}));
  EXPECT_TRUE(PathComponents("", '/').empty());
  EXPECT_EQ(JoinRelative("", "L.TXT", '/'), "L.TXT");
  EXPECT_EQ(JoinRelative("sub", "L.TXT", '\\'), "sub\\L.TXT");
  EXPECT_EQ(ParentOf("L.TXT", '/'), "");
  EXPECT_EQ(ParentOf("a/b/L.TXT", '/'), "a/b");
  EXPECT_EQ(ParentOf("a\\L.TXT", '\\'), "a");
  EXPECT_EQ(WithoutTrailingSeparators("/x//"), "/x");
  EXPECT_EQ(WithoutTrailingSeparators("/"), "/");
  EXPECT_TRUE(EndsWithSeparator("C:\\x\\"));
  EXPECT_FALSE(EndsWithSeparator("/x"));
}

}  // namespace
}  // namespace hotsync::program
