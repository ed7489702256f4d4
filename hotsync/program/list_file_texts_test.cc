#include "hotsync/program/list_file_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace hotsync::program {
namespace {

std::string Utf16Le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

TEST(ListFileTextsTest, CountsWhatBecomesAQuestionMark) {
  // Longer than the first bytes that tell the form, with characters past them.
  const std::u16string longText = std::u16string(70000, u'x') + u"\u0416\u0416\r\n";
  const struct {
    const char* what;
    std::string bytes;
    uint64_t replaced;
  } cases[] = {
      {"windows-1252",
       "!VEND\tNAME\r\nVEND\t\x93"
       "A\x94\r\n",
       0},
      {"utf-16 of windows-1252 characters", Utf16Le(u"VEND\t\u201cA\u201d\r\n"), 0},
      {"utf-16 with characters windows-1252 lacks", Utf16Le(u"VEND\t\u03a9\u65e5\r\n"), 2},
      {"utf-16 with them beyond its first bytes", Utf16Le(longText), 2},
      {"utf-8 with a mark",
       "\xEF\xBB\xBFTRIP\t\xC5\x81\xC3\xB3"
       "d\xC5\xBA\n",
       2},
      {"utf-8 without a mark is read as bytes", "TRIP\t\xC5\x81\n", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vornsync::testing::TempDir dir;
    dir.WriteFile("L.TXT", c.bytes);
    uint64_t replaced = 99;
    EXPECT_TRUE(
        CountReplacedCharacters(vornsync::platform::CurrentEnv(), dir.File("L.TXT"), &replaced));
    EXPECT_EQ(replaced, c.replaced);
  }
  vornsync::testing::TempDir dir;
  uint64_t replaced = 99;
  EXPECT_FALSE(
      CountReplacedCharacters(vornsync::platform::CurrentEnv(), dir.File("none"), &replaced));
}

// One line for the files the conduit read, each with its count; a file whose reading failed,
// or that was no list file, is not named.
TEST(ListFileTextsTest, NamesTheFilesReadInOneLine) {
  vornsync::testing::TempDir dir;
  dir.WriteFile("TklLists.IIF", "!TIMERHDR\tCOMPANYNAME\r\n");
  dir.WriteFile("PrsLists.IIF", Utf16Le(u"!VEND\tNAME\r\nVEND\t\u03a9\r\n"));
  dir.WriteFile("VLists.TXT", "\xEF\xBB\xBFTRIP\t\xE6\x97\xA5\xE6\x9C\xAC\n");
  ListFileTexts texts;
  EXPECT_EQ(texts.Note(), "");
  texts.See({"VornSync Conduit 2.3.3 Begin:", -1});
  texts.See({"  Parsing " + dir.File("TklLists.IIF"), -1});
  texts.See({"  Parsing " + dir.File("PrsLists.IIF"), -1});
  texts.See({"  Parsing " + dir.File("VLists.TXT"), -1});
  texts.See({"  Parsing " + dir.File("gone.TXT"), -1});
  EXPECT_EQ(texts.Note(),
            "characters that Windows-1252 lacks were read as \"?\": 1 in PrsLists.IIF, 2 in "
            "VLists.TXT");
  texts.See({"  Error reading " + dir.File("PrsLists.IIF") + ".", 17});
  EXPECT_EQ(texts.Note(), "characters that Windows-1252 lacks were read as \"?\": 2 in VLists.TXT");
  texts.See({"  Error reading " + dir.File("VLists.TXT") + ".", 17});
  EXPECT_EQ(texts.Note(), "");
}

}  // namespace
}  // namespace hotsync::program
