#include "hotsync/program/folder_changes.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace hotsync::program {
namespace {

FolderFiles Files(std::vector<std::pair<std::string, size_t>> files) {
  FolderFiles result;
  for (const auto& [path, content] : files) result.push_back({path, FileSignature{10, content}});
  std::sort(result.begin(), result.end());
  return result;
}

std::string Describe(const std::vector<FileChange>& changes) {
  std::string text;
  for (const FileChange& change : changes) {
    switch (change.kind) {
      case FileChange::Kind::kCreated:
        text += "create " + change.path;
        break;
      case FileChange::Kind::kChanged:
        text += "change " + change.path;
        break;
      case FileChange::Kind::kRemoved:
        text += "remove " + change.path;
        break;
      case FileChange::Kind::kRenamed:
        text += "rename " + change.from + " to " + change.path + (change.replaced ? " (r)" : "");
        break;
    }
    text += "; ";
  }
  return text;
}

TEST(CompareFolderFilesTest, NamesCreatedChangedRemovedAndRenamedFiles) {
  struct Case {
    const char* what;
    FolderFiles before;
    FolderFiles after;
    const char* changes;
  };
  const Case cases[] = {
      {"nothing", Files({{"a", 1}}), Files({{"a", 1}}), ""},
      {"a new file", Files({}), Files({{"r.csv", 1}}), "create r.csv; "},
      {"a file gone", Files({{"x", 1}}), Files({}), "remove x; "},
      {"new bytes under the same name", Files({{"x", 1}}), Files({{"x", 2}}), "change x; "},
      {"a list file backed up", Files({{"T.IIF", 1}}), Files({{"T.bak", 1}}),
       "rename T.IIF to T.bak; "},
      {"an older backup replaced", Files({{"T.IIF", 1}, {"T.bak", 2}}), Files({{"T.bak", 1}}),
       "rename T.IIF to T.bak (r); "},
      {"a file gone and another with other bytes", Files({{"a", 1}}), Files({{"b", 2}}),
       "remove a; create b; "},
      {"of two files with the same bytes, the one in the same folder",
       Files({{"q/L.TXT", 1}, {"L.TXT", 1}}), Files({{"q/L.bak", 1}, {"L.TXT", 1}}),
       "rename q/L.TXT to q/L.bak; "},
      {"a removed file is the source of one rename only", Files({{"a", 1}}),
       Files({{"b", 1}, {"c", 1}}), "rename a to b; create c; "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(CompareFolderFiles(c.before, c.after)), c.changes) << c.what;
  }
}

// Entries known by their name only (their bytes were not copied) and links: a name is never
// taken for a file's bytes, and a link is known by where it leads.
TEST(CompareFolderFilesTest, NamesAndLinksAreKnownForWhatTheyAre) {
  using Kind = FileSignature::Kind;
  const FileSignature name{0, 0, Kind::kName};
  const FileSignature empty{0, ContentHash().value(), Kind::kFile};
  const FileSignature bytes{10, 1, Kind::kFile};
  const FileSignature link{5, 7, Kind::kLink};
  const FileSignature otherLink{5, 8, Kind::kLink};
  struct Case {
    const char* what;
    FolderFiles before;
    FolderFiles after;
    const char* changes;
  };
  const Case cases[] = {
      {"a backup known by its name, replaced",
       {{"T.IIF", bytes}, {"T.bak", name}},
       {{"T.bak", bytes}},
       "rename T.IIF to T.bak (r); "},
      {"an empty list file backed up while a leftover is removed",
       {{".VornSync-7-0.tmp", name}, {"V.TXT", empty}},
       {{"V.bak", empty}},
       "remove .VornSync-7-0.tmp; rename V.TXT to V.bak; "},
      {"names that stay", {{"a", name}, {"b", link}}, {{"a", name}, {"b", link}}, ""},
      {"a link renamed", {{"L.TXT", link}}, {{"L.bak", link}}, "rename L.TXT to L.bak; "},
      {"a link that leads elsewhere now", {{"a", link}}, {{"a", otherLink}}, "change a; "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(CompareFolderFiles(c.before, c.after)), c.changes) << c.what;
  }
}

TEST(ContentHashTest, TheSameBytesHashAlikeHoweverTheyAreCut) {
  ContentHash whole, pieces, other;
  whole.Add("TRIP\tPortland\n", 14);
  pieces.Add("TRIP", 4);
  pieces.Add("\tPort", 5);
  pieces.Add("land\n", 5);
  other.Add("TRIP\tPortland\r", 14);
  EXPECT_EQ(whole.value(), pieces.value());
  EXPECT_NE(whole.value(), other.value());
  EXPECT_NE(ContentHash().value(), whole.value());
}

}  // namespace
}  // namespace hotsync::program
