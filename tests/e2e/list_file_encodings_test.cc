// List files as users and other programs save them, through the program: an export saved in
// UTF-16, in UTF-8 with a byte-order mark or with carriage returns alone as line ends gives the
// handheld that the same export in Windows-1252 gives; a file that is no list file of its kind
// changes nothing and keeps its name; the characters that Windows-1252 lacks are named once; and
// the parser's complaints count as errors for --strict.
#include <gtest/gtest.h>

#include <map>

#include "hotsync/description/windows_1252.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

// How a test saves a list file again.
enum class Encoding { kWindows1252, kUtf8, kUtf16Le, kUtf16Be };

struct Form {
  const char* name;
  Encoding encoding;
  bool mark;        // begins with a byte-order mark
  bool crLineEnds;  // every line ends with a carriage return alone
};

const Form kForms[] = {
    {"UTF-16LE with a byte-order mark", Encoding::kUtf16Le, true, false},
    {"UTF-16LE without a byte-order mark", Encoding::kUtf16Le, false, false},
    {"UTF-16BE with a byte-order mark", Encoding::kUtf16Be, true, false},
    {"UTF-16BE without a byte-order mark", Encoding::kUtf16Be, false, false},
    {"UTF-8 with a byte-order mark", Encoding::kUtf8, true, false},
    {"carriage returns alone as line ends", Encoding::kWindows1252, false, true},
    {"UTF-16LE with carriage returns alone", Encoding::kUtf16Le, true, true},
    {"line feeds alone as line ends", Encoding::kWindows1252, false, false},
};

void AppendUtf16(std::string* out, char16_t unit, bool bigEndian) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out->push_back(bigEndian ? high : low);
  out->push_back(bigEndian ? low : high);
}

// The text (characters) in the encoding.
std::string Encoded(const std::u32string& text, Encoding encoding, bool mark) {
  std::string out;
  switch (encoding) {
    case Encoding::kWindows1252:
      for (char32_t c : text) {
        uint8_t byte = '?';
        description::Windows1252Byte(c, &byte);
        out.push_back(static_cast<char>(byte));
      }
      break;
    case Encoding::kUtf8:
      if (mark) out = "\xEF\xBB\xBF";
      for (char32_t c : text) description::AppendUtf8(&out, c);
      break;
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be: {
      const bool big = encoding == Encoding::kUtf16Be;
      if (mark) AppendUtf16(&out, 0xFEFF, big);
      for (char32_t c : text) {
        if (c < 0x10000) {
          AppendUtf16(&out, static_cast<char16_t>(c), big);
        } else {
          AppendUtf16(&out, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), big);
          AppendUtf16(&out, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), big);
        }
      }
      break;
    }
  }
  return out;
}

// A Windows-1252 list file saved again in form; line ends become CR alone, or LF alone for the
// plain form that asks for neither.
std::string Saved(const std::string& windows1252, const Form& form) {
  std::string bytes = Replaced(windows1252, "\r\n", "\n");
  if (form.crLineEnds) bytes = Replaced(bytes, "\n", "\r");
  std::u32string text;
  for (char c : bytes) text.push_back(description::Windows1252Character(static_cast<uint8_t>(c)));
  return Encoded(text, form.encoding, form.mark);
}

std::map<std::string, std::string> TopLevelFiles(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return files;
}

// The image's database files by name, byte for byte except for the three dates of the header
// (creation, modification and last backup, bytes 36 to 47), which tell when the sync ran.
std::map<std::string, std::string> ImageWithoutDates(const std::string& handheld) {
  std::map<std::string, std::string> files = TopLevelFiles(handheld);
  for (auto& [name, bytes] : files) {
    if (bytes.size() >= 48) bytes.replace(36, 12, 12, '\0');
  }
  return files;
}

// A home with the demo handheld and the desktop files given.
void MakeDemoHome(const std::string& home, const std::map<std::string, std::string>& desktop) {
  ProcessResult built =
      RunHotsync({"image", "build", SourceDir() + "/examples/handheld", home + "/handheld"});
  ASSERT_EQ(built.status, 0) << built.Describe();
  fs::create_directories(home + "/desktop");
  for (const auto& [name, bytes] : desktop) WriteFile(home + "/desktop/" + name, bytes);
}

std::map<std::string, std::string> FilesOf(const std::string& folder,
                                           const std::vector<std::string>& names) {
  std::map<std::string, std::string> files;
  for (const std::string& name : names) files[name] = ReadFile(folder + "/" + name);
  return files;
}

// The demo's exports and real QuickBooks exports, saved again in every form, give the handheld
// databases that the originals give, byte for byte, with the same log and desktop folder.
TEST(ListFileEncodingsTest, ExportsInEveryEncodingGiveTheHandheldOfTheOriginals) {
  const std::string demo = SourceDir() + "/examples/desktop";
  const std::string samples = SourceDir() + "/tests/data/iif";
  const struct {
    const char* what;
    std::map<std::string, std::string> desktop;  // Windows-1252 originals
  } sets[] = {
      {"the demo's three list files",
       FilesOf(demo, {"TklLists.IIF", "PrsLists.IIF", "VLists.TXT"})},
      {"an all-lists export of a sample company",
       {{"PrsLists.IIF",
         ReadFile(samples + "/qbd-enterprise-all-lists-export-sample-company.iif")}}},
      {"an export with Windows-1252 quotes",
       {{"PrsLists.IIF",
         ReadFile(samples + "/accounts-vendor-header-journal-windows-1252-crlf.iif")}}},
      {"a hand-made lists file",
       {{"PrsLists.IIF", ReadFile(samples + "/handmade-full-lists-fixture-quotes-nonascii.iif")}}},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.what);
    ScratchDir scratch;
    const std::string original = scratch / "original";
    MakeDemoHome(original, set.desktop);
    const ProcessResult expected = RunHotsync({"--home", original, "sync"});
    ASSERT_EQ(expected.status, 0) << expected.Describe();
    ASSERT_FALSE(Contains(expected.out, "Error")) << expected.out;
    const std::string expectedLog = Replaced(expected.out, original, "HOME");
    const auto expectedImage = ImageWithoutDates(original + "/handheld");
    std::vector<std::string> expectedDesktop;
    for (const auto& [name, bytes] : TopLevelFiles(original + "/desktop")) {
      expectedDesktop.push_back(name);
    }

    for (const Form& form : kForms) {
      SCOPED_TRACE(form.name);
      const std::string home = scratch / ("home-" + std::to_string(&form - kForms));
      std::map<std::string, std::string> desktop;
      for (const auto& [name, bytes] : set.desktop) desktop[name] = Saved(bytes, form);
      MakeDemoHome(home, desktop);
      const ProcessResult result = RunHotsync({"--home", home, "sync"});
      ASSERT_EQ(result.status, 0) << result.Describe();
      EXPECT_EQ(Replaced(result.out, home, "HOME"), expectedLog);
      EXPECT_EQ(ImageWithoutDates(home + "/handheld"), expectedImage);
      EXPECT_EQ(ProblemLines(result.err), "") << result.err;
      // Every file was used up (under its backup name, bytes unchanged), as the originals were.
      std::vector<std::string> names;
      for (const auto& [name, bytes] : TopLevelFiles(home + "/desktop")) names.push_back(name);
      EXPECT_EQ(names, expectedDesktop);
      for (const auto& [name, bytes] : desktop) {
        const std::string backup = name.substr(0, name.rfind('.')) + ".bak";
        EXPECT_EQ(ReadFile(home + "/desktop/" + backup), bytes) << backup;
      }
    }
  }
}

// A file that holds no line of the sections its kind reads fills no list and changes nothing on
// the handheld; it keeps its name, the good backup of the last export stays, and the log says
// that the file could not be read. --strict then fails the synchronization.
TEST(ListFileEncodingsTest, AFileThatIsNoListFileChangesNothingAndKeepsItsName) {
  std::string binary;
  uint32_t state = 12345;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1103515245 + 12345;
    binary.push_back(static_cast<char>(state >> 24));
  }
  binary = "\x89PNG\r\n\x1a\n" + binary;
  const std::string csv =
      "NAME,TYPE,ACCOUNT,RATE\r\nPetty Cash,BANK,ACC,0\r\nPROJECT Kitchen,EMP,TASK,45\r\n";
  const std::string html =
      "<!DOCTYPE html>\n<html><head><title>PROJECT LIST</title></head>\n<body>\n"
      "<table><tr><td>!CUST</td><td>NAME</td></tr>\n<tr><td>CUST</td><td>Smith</td></tr>\n"
      "</table></body></html>\n";
  const std::string transactions =
      ReadFile(SourceDir() + "/tests/data/iif/transactions-only-bare-cr-line-endings.iif");
  const Form utf16 = kForms[0];
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
  } cases[] = {
      {"binary bytes as the expense file", "PrsLists.IIF", binary},
      {"a CSV file as the expense file", "PrsLists.IIF", csv},
      {"an HTML page as the expense file", "PrsLists.IIF", html},
      {"a UTF-16 HTML page as the expense file", "PrsLists.IIF", Saved(html, utf16)},
      {"an IIF file of transactions only", "PrsLists.IIF", transactions},
      {"a CSV file as the own list file", "VLists.TXT", csv},
      {"binary bytes as the time-tracking file", "TklLists.IIF", binary},
      {"a UTF-16 CSV file as the time-tracking file", "TklLists.IIF", Saved(csv, utf16)},
  };

  // One home synchronized with the demo: its lists are on the handheld and its files are used
  // up, each with a good backup.
  ScratchDir scratch;
  const std::string synced = scratch / "synced";
  MakeDemoHome(synced, FilesOf(SourceDir() + "/examples/desktop",
                               {"TklLists.IIF", "PrsLists.IIF", "VLists.TXT"}));
  ProcessResult first = RunHotsync({"--home", synced, "sync"});
  ASSERT_EQ(first.status, 0) << first.Describe();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string home = scratch / ("home-" + std::to_string(&c - cases));
    fs::copy(synced, home, fs::copy_options::recursive);
    const std::string desktop = home + "/desktop";
    const std::string path = desktop + "/" + c.name;
    WriteFile(path, c.bytes);
    const auto handheldBefore = TopLevelFiles(home + "/handheld");
    const auto desktopBefore = TopLevelFiles(desktop);

    for (bool strict : {false, true}) {
      SCOPED_TRACE(strict ? "--strict" : "without --strict");
      std::vector<std::string> args = {"--home", home, "sync"};
      if (strict) args.push_back("--strict");
      ProcessResult result = RunHotsync(args);
      EXPECT_EQ(result.status, strict ? 5 : 0) << result.Describe();
      EXPECT_TRUE(Contains(result.out, "  Parsing " + path + "\n")) << result.out;
      EXPECT_TRUE(Contains(result.out, "  Error reading " + path + ".\n")) << result.out;
      EXPECT_TRUE(Contains(result.out,
                           "  VornSync Error: No list is written to the handheld this time, "
                           "since " +
                               path + " could not be read.\n"))
          << result.out;
      EXPECT_FALSE(Contains(result.out, "Parsed file")) << result.out;
      EXPECT_FALSE(Contains(result.out, "Deleted")) << result.out;
      EXPECT_TRUE(Contains(result.err, "hotsync: list files read: none\n")) << result.err;
      EXPECT_EQ(TopLevelFiles(home + "/handheld"), handheldBefore);
      EXPECT_EQ(TopLevelFiles(desktop), desktopBefore);
    }
  }
}

// Characters that Windows-1252 lacks become "?" on the handheld, and the program says so in one
// line that names each file and how many there were; a file without such characters is not
// named.
TEST(ListFileEncodingsTest, CharactersThatWindows1252LacksAreNamedOnce) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::u32string expense =
      U"!VEND\tNAME\r\nVEND\t\u03A9mega Supply\r\nVEND\t\u65E5\u672C Trading\r\n"
      U"VEND\tCaf\u00E9 \u201CNord\u201D\r\n";
  const std::u32string own = U"TRIP\t\u0141\u00F3d\u017A Fair\nTRIP\t\U0001F69A Depot\n";
  const std::u32string timer =
      U"!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\r\nTIMERHDR\tHarbor \u20AC\t1\r\n";
  MakeDemoHome(home, {{"PrsLists.IIF", Encoded(expense, Encoding::kUtf16Le, false)},
                      {"VLists.TXT", Encoded(own, Encoding::kUtf8, true)},
                      {"TklLists.IIF", Encoded(timer, Encoding::kUtf16Be, true)}});
  ProcessResult result = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "QuickBooks Pro Company Info: \"Harbor \u20AC\" 1"))
      << result.out;
  EXPECT_EQ(ProblemLines(result.err),
            "hotsync: characters that Windows-1252 lacks were read as \"?\": 3 in PrsLists.IIF, "
            "3 in VLists.TXT\n")
      << result.err;

  ProcessResult payees = RunHotsync({"--home", home, "show", "PurselPayees", "--csv"});
  ASSERT_EQ(payees.status, 0) << payees.Describe();
  EXPECT_TRUE(Contains(payees.out, "?mega Supply")) << payees.out;
  EXPECT_TRUE(Contains(payees.out, "?? Trading")) << payees.out;
  EXPECT_TRUE(Contains(payees.out, "Caf\u00E9 \u201CNord\u201D")) << payees.out;
  ProcessResult trips = RunHotsync({"--home", home, "show", "PurselTrips", "--csv"});
  ASSERT_EQ(trips.status, 0) << trips.Describe();
  EXPECT_TRUE(Contains(trips.out, "?\u00F3d? Fair")) << trips.out;
  EXPECT_TRUE(Contains(trips.out, "? Depot")) << trips.out;
}

// The parser's complaints about a list file are error lines: they are counted in the summary,
// which names the file and line of each, and --strict fails the synchronization on them. Each
// complaint is followed on stderr and in the JSON log by the file, the number and the text (its
// first 80 characters) of the line it is about.
TEST(ListFileEncodingsTest, ParserComplaintsAreErrorLinesThatNameTheirLine) {
  const std::string longName(100, 'K');
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
    std::string complaint;
    int line;
    std::string text;  // the line as the terminal shows it (a tab as \x09), cut to 80 bytes
  } cases[] = {
      {"a section header without NAME", "PrsLists.IIF", "!ACCNT\tACCNTTYPE\r\nACCNT\tBANK\r\n",
       "  Error parsing IIF file: Invalid Record Header (1).", 1, "!ACCNT\\x09ACCNTTYPE"},
      {"a header after good sections", "PrsLists.IIF",
       "!VEND\tNAME\r\nVEND\tAcme\r\nVEND\tBolt\r\n!ACCNT\tACCNTTYPE\r\nACCNT\tBANK\r\n",
       "  Error parsing IIF file: Invalid Record Header (1).", 4, "!ACCNT\\x09ACCNTTYPE"},
      {"a project line that is too short", "VLists.TXT",
       "TRIP\tLondon\nPROJECT\t" + longName + "\tBrown\n",
       "  Error parsing IIF file: Invalid Project Record (2).", 2,
       "PROJECT\\x09" + longName.substr(0, 80 - 8)},
      {"a timer header without a company name", "TklLists.IIF",
       "!TIMERHDR\tCOMPANYCREATETIME\r\nTIMERHDR\t1\r\n",
       "  Error parsing Timer IIF file: Invalid Header (2).", 1, "!TIMERHDR\\x09COMPANYCREATETIME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool strict : {false, true}) {
      ScratchDir scratch;
      const std::string home = scratch / "home";
      MakeDemoHome(home, {{c.name, c.bytes}});
      std::vector<std::string> args = {"--home", home, "sync", "--log", home + "/log.jsonl"};
      if (strict) args.push_back("--strict");
      ProcessResult result = RunHotsync(args);
      EXPECT_EQ(result.status, strict ? 5 : 0) << result.Describe();
      EXPECT_TRUE(Contains(result.out, c.complaint + "\n")) << result.out;
      const std::string file = home + "/desktop/" + c.name;
      EXPECT_TRUE(Contains(result.err, "hotsync: line " + std::to_string(c.line) + " of " + file +
                                           ": " + c.text + "\n"))
          << result.err;
      EXPECT_TRUE(Contains(result.err, "hotsync: 1 error line in the log (" + std::string(c.name) +
                                           " line " + std::to_string(c.line) +
                                           "), 0 files of the handheld image could not be "
                                           "written\n"))
          << result.err;
      const std::string log = ReadFile(home + "/log.jsonl");
      EXPECT_TRUE(Contains(log, "\"text\": \"" + c.complaint + "\"}\n{\"detail\": {\"file\": \"" +
                                    file + "\", \"line\": " + std::to_string(c.line) + ", "))
          << log;
      EXPECT_TRUE(Contains(log, "{\"summary\": {\"errorLines\": 1, \"unwrittenFiles\": 0}}"));
    }
  }
}

}  // namespace
}  // namespace hotsync::e2e
