// What the user guide (docs/user-guide.md) tells a user of the program, checked through the
// program as the user runs it: settings of the wrong type, the actions of the action dialog, and
// the guide's own example of the demo's log and desktop folder.
#include <gtest/gtest.h>

#include <set>

#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

// The stderr lines that name a setting of the wrong type.
std::string SettingLines(const std::string& err) {
  std::istringstream stream(err);
  std::string lines, line;
  while (std::getline(stream, line)) {
    if (line.rfind("hotsync: setting ", 0) == 0) lines += line + "\n";
  }
  return lines;
}

constexpr char kCustomEmployee[] = R"description(
database "TiklaProEmployees"
  type "TEmp"
  creator "Vldg"
  version 2
  attributes backup
  record id 5 dirty
    item value 1 name "Kim (helper)"
)description";

// A setting the conduit cannot use is named on stderr and taken as its default; the same
// setting well typed has its effect (section 8.3).
TEST(GuideClaimsTest, SettingsOfTheWrongTypeAreNamedAndTakenAsTheirDefault) {
  struct Case {
    const char* what;
    std::string settings;  // lines added to the conduit's key; {qb} stands for a list folder
    bool customDeleted;    // ReplaceLists in force
    bool fromQb;           // the list file was read from {qb}
    std::string named;     // the setting lines on stderr
  };
  const std::string replaceNamed =
      "hotsync: setting ReplaceLists is not a number; VornSync reads it only as a number "
      "(dword:00000001), so it is off\n";
  const std::string inputNamed =
      "hotsync: setting InputPath is not a text; VornSync reads it only as a text (\"...\"), so "
      "the desktop folder is used\n";
  const Case cases[] = {
      {"a switch written as a text", "\"ReplaceLists\"=\"1\"\n", false, false, replaceNamed},
      {"a switch written as a number other than 1", "\"ReplaceLists\"=dword:00000002\n", true,
       false, ""},
      {"a switch that is off", "\"ReplaceLists\"=dword:00000000\n", false, false, ""},
      {"a folder as an expandable text", "\"InputPath\"=hex(2):{qbhex}\n", false, false,
       inputNamed},
      {"a folder as a number", "\"InputPath\"=dword:00000001\n", false, false, inputNamed},
      {"an empty folder", "\"InputPath\"=\"\"\n", false, false, ""},
      {"a folder as a text", "\"InputPath\"=\"{qb}\"\n", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const std::string home = scratch / "home";
    fs::create_directories(home);
    const std::string qb = scratch / "qb";
    std::string qbHex;
    for (unsigned char byte : qb + std::string(1, '\0')) {
      char digits[4];
      std::snprintf(digits, sizeof digits, "%s%02x", qbHex.empty() ? "" : ",", byte);
      qbHex += digits;
    }
    ProcessResult first = RunHotsync({"--home", home, "sync", "--type", "nothing"});
    ASSERT_EQ(first.status, 0) << first.Describe();
    WriteFile(scratch / "handheld.txt", kCustomEmployee);
    fs::remove_all(home + "/handheld");
    ProcessResult built =
        RunHotsync({"image", "build", scratch / "handheld.txt", home + "/handheld"});
    ASSERT_EQ(built.status, 0) << built.Describe();
    WriteFile(home + "/desktop/VLists.TXT", "EMP\tDana Whitfield\n");
    WriteFile(qb + "/VLists.TXT", "EMP\tDana Whitfield\n");
    std::string settings = Replaced(Replaced(c.settings, "{qbhex}", qbHex), "{qb}", qb);
    WriteFile(home + "/registry.reg", ReadFile(home + "/registry.reg") + settings);

    ProcessResult result = RunHotsync({"--home", home, "sync"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(SettingLines(result.err), c.named) << result.Describe();
    EXPECT_EQ(Contains(result.out, "  Deleted 1 custom Employee records.\n"), c.customDeleted)
        << result.Describe();
    const std::string folder = c.fromQb ? qb : home + "/desktop";
    EXPECT_TRUE(Contains(result.out, "  Parsing " + folder + "/VLists.TXT\n")) << result.Describe();
    EXPECT_TRUE(fs::exists(folder + "/VLists.bak")) << folder;
  }
}

// The action dialog's four actions, answered in the terminal: 0, 1 and 2 synchronize alike,
// for the next synchronization only unless set as default; 3 does nothing (section 10).
TEST(GuideClaimsTest, TheDialogsActionsThroughTheProgram) {
  ScratchDir scratch;
  const std::string start = scratch / "start";
  ProcessResult built =
      RunHotsync({"image", "build", SourceDir() + "/examples/handheld", start + "/handheld"});
  ASSERT_EQ(built.status, 0) << built.Describe();
  fs::create_directories(start + "/desktop");
  fs::copy(SourceDir() + "/examples/desktop", start + "/desktop", fs::copy_options::recursive);

  struct Case {
    const char* answers;  // to the dialog: action, set as default, OK
    const char* type;     // the type the sync then names
    const char* source;   // where it says the type comes from
    bool synchronizes;
  };
  const Case cases[] = {
      {"0\nn\no\n", "fast", "configured for this synchronization only", true},
      {"1\nn\no\n", "desktop", "configured for this synchronization only", true},
      {"2\ny\no\n", "handheld", "configured with configure, for every synchronization", true},
      {"3\nn\no\n", "nothing", "configured for this synchronization only", false},
  };
  std::string firstLog, firstImage;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    const std::string home = scratch / ("home-" + std::string(1, c.answers[0]));
    fs::copy(start, home, fs::copy_options::recursive);
    ProcessResult configured = RunHotsync({"--home", home, "configure"}, c.answers);
    ASSERT_EQ(configured.status, 0) << configured.Describe();
    ProcessResult synced = RunHotsync({"--home", home, "sync"});
    ASSERT_EQ(synced.status, 0) << synced.Describe();
    EXPECT_TRUE(Contains(synced.err, std::string("hotsync: synchronization type: ") + c.type +
                                         " (" + c.source + ")\n"))
        << synced.Describe();
    ProcessResult dumped = RunHotsync({"image", "dump", "--no-times", home + "/handheld"});
    ASSERT_EQ(dumped.status, 0) << dumped.Describe();
    if (!c.synchronizes) {
      EXPECT_EQ(synced.out, "VornSync - sync configured to Do Nothing.\n") << synced.Describe();
      EXPECT_TRUE(FilesBelow(home + "/desktop") == FilesBelow(start + "/desktop"));
      ProcessResult before = RunHotsync({"image", "dump", "--no-times", start + "/handheld"});
      EXPECT_EQ(dumped.out, before.out) << "do nothing changed the handheld";
      continue;
    }
    EXPECT_TRUE(Contains(synced.out, "VornSync Conduit End\n")) << synced.Describe();
    EXPECT_TRUE(fs::exists(home + "/desktop/VLists.bak"));
    // Every action but "do nothing" does the same: the log and the databases of the first.
    if (firstLog.empty()) {
      firstLog = Replaced(synced.out, home, "HOME");
      firstImage = dumped.out;
      continue;
    }
    EXPECT_EQ(Replaced(synced.out, home, "HOME"), firstLog);
    EXPECT_EQ(dumped.out, firstImage);
  }
}

// The home is --home, else $VORNSYNC_HOME, else .vornsync in the user's home folder; the image,
// the desktop folder and the registry file are in it (sections 1 and 8.1).
TEST(GuideClaimsTest, TheHomeAndWhereItComesFrom) {
  ScratchDir scratch;
  const std::string user = scratch / "user";
  const std::string variable = scratch / "variable";
  const std::string option = scratch / "option";
  fs::create_directories(option);  // a --home folder must be there (or given --create)
  struct Case {
    std::vector<std::string> environment;  // for env(1): -u NAME first, then NAME=value
    std::vector<std::string> global;       // options before the command
    std::string home;
  };
  const Case cases[] = {
      {{"-u", "VORNSYNC_HOME", "HOME=" + user}, {}, user + "/.vornsync"},
      {{"HOME=" + user, "VORNSYNC_HOME=" + variable}, {}, variable},
      {{"HOME=" + user, "VORNSYNC_HOME=" + variable}, {"--home", option}, option},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    std::vector<std::string> args = {"/usr/bin/env"};
    args.insert(args.end(), c.environment.begin(), c.environment.end());
    args.push_back(HotsyncBinary());
    args.insert(args.end(), c.global.begin(), c.global.end());
    args.insert(args.end(), {"sync", "--type", "nothing"});
    ChildProcess child;
    ASSERT_TRUE(child.Start(args));
    ProcessResult result = child.Finish();
    ASSERT_EQ(result.status, 0) << result.Describe();
    EXPECT_TRUE(Contains(result.err, "hotsync: handheld image: " + c.home + "/handheld\n"))
        << result.Describe();
    EXPECT_TRUE(Contains(result.err, "hotsync: desktop folder: " + c.home + "/desktop\n"))
        << result.Describe();
    EXPECT_TRUE(fs::is_regular_file(c.home + "/registry.reg"));
    EXPECT_TRUE(fs::is_directory(c.home + "/handheld"));
  }
  EXPECT_FALSE(fs::exists(user + "/.vornsync/state.txt"));
}

// The fenced block that follows the line of the guide that holds heading, without the fences.
std::string GuideBlockAfter(const std::string& guide, const std::string& heading) {
  size_t at = guide.find(heading);
  if (at == std::string::npos) return "";
  size_t open = guide.find("```\n", at);
  if (open == std::string::npos) return "";
  open += 4;
  size_t close = guide.find("```\n", open);
  return close == std::string::npos ? "" : guide.substr(open, close - open);
}

// Section 2's log of the demo is the log that the program gives, and section 13's desktop
// folder afterwards holds the files it lists.
TEST(GuideClaimsTest, TheGuidesDemoLogAndDesktopFolder) {
  const std::string guide = ReadFile(SourceDir() + "/docs/user-guide.md");
  const std::string log = GuideBlockAfter(guide, "A complete log of the demo in the README");
  ASSERT_FALSE(log.empty()) << "the guide has no demo log";
  const std::string session = GuideBlockAfter(guide, "## 13. A first synchronization");
  const std::string lsLine = "$ ls /tmp/h/desktop\n";
  const size_t listed = session.find(lsLine);
  ASSERT_NE(listed, std::string::npos) << session;
  // The names are separated by two blanks; a name may hold one.
  std::string line = session.substr(listed + lsLine.size());
  line = line.substr(0, line.find('\n'));
  std::set<std::string> expected;
  for (size_t from = 0; from <= line.size();) {
    size_t gap = line.find("  ", from);
    if (gap == std::string::npos) gap = line.size();
    expected.insert(line.substr(from, gap - from));
    from = gap + 2;
  }

  ScratchDir scratch;
  const std::string home = scratch / "guide-home";
  ProcessResult built =
      RunHotsync({"image", "build", SourceDir() + "/examples/handheld", home + "/handheld"});
  ASSERT_EQ(built.status, 0) << built.Describe();
  fs::create_directories(home + "/desktop");
  fs::copy(SourceDir() + "/examples/desktop", home + "/desktop", fs::copy_options::recursive);
  ProcessResult synced = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(synced.status, 0) << synced.Describe();
  EXPECT_EQ(Replaced(synced.out, home, "/tmp/guide-home"), log);
  std::set<std::string> files;
  for (const auto& [name, bytes] : FilesBelow(home + "/desktop")) files.insert(name);
  EXPECT_EQ(files, expected);
}

// Section 13's dry run: after the QuickBooks files, an own list file of one trip; the dry run
// shows the deletions as the guide does.
TEST(GuideClaimsTest, TheGuidesDryRunExample) {
  const std::string guide = ReadFile(SourceDir() + "/docs/user-guide.md");
  std::string example = GuideBlockAfter(guide, "### Trying a synchronization first: --dry-run");
  const std::string command = "$ hotsync --home /tmp/guide-home sync --dry-run\n";
  ASSERT_EQ(example.rfind(command, 0), 0u) << example;
  example = example.substr(command.size());

  ScratchDir scratch;
  const std::string home = scratch / "guide-home";
  ProcessResult built =
      RunHotsync({"image", "build", SourceDir() + "/examples/handheld", home + "/handheld"});
  ASSERT_EQ(built.status, 0) << built.Describe();
  fs::create_directories(home + "/desktop");
  for (const char* file : {"TklLists.IIF", "PrsLists.IIF"}) {
    fs::copy_file(SourceDir() + "/examples/desktop/" + file, home + "/desktop/" + file);
  }
  ProcessResult first = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(first.status, 0) << first.Describe();
  WriteFile(home + "/desktop/VLists.TXT", "TRIP\tPortland Home Show\n");
  ProcessResult dry = RunHotsync({"--home", home, "sync", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.Describe();
  EXPECT_EQ(Replaced(dry.out, home, "/tmp/guide-home"), example);
}

}  // namespace
}  // namespace hotsync::e2e

namespace hotsync::e2e {
namespace {

// Section 4: the digits after a rate's point are kept as a number, so 35.05 and 35.5 store the
// same rate; cents are written as two digits from 10 to 99.
// Section 6.2: a report's file has a carriage return before every line feed, and nothing more.
// Section 3.4: a valid file-name setting naming a file that is not there reads no file, not
// even the default one, and logs nothing.
// Section 7: the report database VornSync makes has no block, and every later synchronization
// that reads a time-tracking file logs "Error reading QBPro Info (16387)" (an error line for
// --strict) while the list files still get their backup names.
TEST(GuideClaimsTest, RatesReportLineEndsMissingNamedFilesAndTheMadeReportDatabase) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string desktop = home + "/desktop";
  fs::create_directories(desktop);
  WriteFile(desktop + "/VLists.TXT",
            "PROJECT\tFive Cents\t\t35.05\t\t\t\nPROJECT\tHalf\t\t35.5\t\t\t\n"
            "PROJECT\tFifty Cents\t\t35.50\t\t\t\n");
  ProcessResult first = RunHotsync({"--home", home, "sync", "--create"});
  ASSERT_EQ(first.status, 0) << first.Describe();
  ProcessResult shown = RunHotsync({"--home", home, "show", "TiklaProProjects", "--csv"});
  ASSERT_EQ(shown.status, 0) << shown.Describe();
  for (const char* line : {",35.5,Five Cents,", ",35.5,Half,", ",35.50,Fifty Cents,"}) {
    EXPECT_TRUE(Contains(shown.out, line)) << line << "\n" << shown.out;
  }
  EXPECT_FALSE(Contains(first.out, "QBPro Info")) << "no time-tracking file, no company";

  // A later synchronization: the database VornSync made still has no block.
  WriteFile(desktop + "/TklLists.IIF", ReadFile(SourceDir() + "/examples/desktop/TklLists.IIF"));
  ProcessResult later = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(later.status, 0) << later.Describe();
  // The program may add the cause's meaning after the number on its output.
  EXPECT_TRUE(Contains(later.out, "  Error reading QBPro Info (16387")) << later.Describe();
  EXPECT_TRUE(fs::exists(desktop + "/TklLists.bak")) << later.Describe();
  WriteFile(desktop + "/TklLists.IIF", ReadFile(SourceDir() + "/examples/desktop/TklLists.IIF"));
  ProcessResult strict = RunHotsync({"--home", home, "sync", "--strict"});
  EXPECT_EQ(strict.status, 5) << strict.Describe();

  // The report's line ends.
  const std::string handheld = scratch / "reports";
  WriteFile(scratch / "reports.txt",
            "database \"LedgrioDB\"\n  type \"LDat\"\n  creator \"Vldg\"\n  version 2\n"
            "  report-info remove 1 created 0 company \"\"\n  record id 1 dirty\n"
            "    report date 2024-03-07 kind 2 name \"Ends\" body \"a\\r\\nb\\nc\\rd\"\n");
  ASSERT_EQ(RunHotsync({"image", "build", scratch / "reports.txt", handheld}).status, 0);
  ProcessResult saved = RunHotsync({"--home", home, "sync", "--handheld", handheld});
  ASSERT_EQ(saved.status, 0) << saved.Describe();
  EXPECT_EQ(ReadFile(desktop + "/Ends 3-7.txt"), "a\r\r\nb\r\nc\rd");

  // A file-name setting that names a file that is not there.
  WriteFile(desktop + "/VLists.TXT", "TASK\tNot Read\n");
  const std::string registry = ReadFile(home + "/registry.reg");
  WriteFile(home + "/registry.reg", registry + "\"VListsFilename\"=\"Mine.TXT\"\n");
  ProcessResult named = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(named.status, 0) << named.Describe();
  EXPECT_FALSE(Contains(named.out, "VLists.TXT")) << named.Describe();
  EXPECT_FALSE(Contains(named.out, "Mine.TXT")) << named.Describe();
  EXPECT_TRUE(fs::exists(desktop + "/VLists.TXT")) << "the default file was read";
}

// Section 13: the exit statuses that --help gives are every one the program uses.
TEST(GuideClaimsTest, HelpNamesEveryExitStatus) {
  ProcessResult help = RunHotsync({"--help"});
  ASSERT_EQ(help.status, 0) << help.Describe();
  const std::string text = Replaced(help.out, "\n", " ");
  for (const char* status : {"2 for a usage error", "3 when the conduit cannot be loaded",
                             "4 when the handheld image could not be written",
                             "5 for sync --strict", "6 when a synchronization was cancelled"}) {
    EXPECT_TRUE(Contains(text, status)) << status << "\n" << help.out;
  }
}

}  // namespace
}  // namespace hotsync::e2e
