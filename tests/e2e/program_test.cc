// The hotsync program as a user runs it: usage errors, a conduit that cannot be loaded, bad
// files in the image and the registry, configuration, a kill during a synchronization, and two
// synchronizations of one image at once.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

#include "hotsync/database/pdb_file.h"
#include "hotsync/description/handheld_description.h"
#include "hotsync/description/image_tools.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

// The first line of text that holds part, or "".
std::string LineWith(const std::string& text, const std::string& part) {
  size_t at = text.find(part);
  if (at == std::string::npos) return "";
  size_t start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, text.find('\n', at) - start);
}

// Whether the line's blank-separated words are these, in this order.
bool Words(const std::string& line, const std::vector<std::string>& words) {
  std::istringstream stream(line);
  std::vector<std::string> found;
  std::string word;
  while (stream >> word) found.push_back(word);
  return found == words;
}

constexpr char kReportHandheld[] = R"(
database "LedgrioDB"
  type "LDat"
  creator "Vldg"
  version 2
  report-info remove 1 created 0 company ""
  record id 1 dirty
    report date 2024-03-07 kind 1 name "Week 10" body "a,b\n"
)";

TEST(ProgramTest, UsageErrorsExitTwoAndTouchNothing) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "Usage: hotsync"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"sync", "--type", "often"}, "--type takes fast, slow, handheld, desktop, nothing"},
      {{"sync", "--colour", "red"}, "unknown option --colour"},
      {{"sync", "now"}, "unexpected argument \"now\""},
      {{"sync", "--log"}, "option --log needs a value"},
      {{"sync", "--type", "fast", "--type", "slow"}, "option --type given twice"},
      {{"configure", "--choice", "4", "--once"}, "--choice takes 0, 1, 2 or 3"},
      {{"configure", "--choice", "1"}, "--choice needs either --default or --once"},
      {{"configure", "--choice", "1", "--default", "--once"}, "either --default or --once"},
      {{"configure", "--once"}, "--default and --once answer the dialog with --choice"},
      {{"show"}, "which DATABASE to show?"},
      {{"show", "A", "B"}, "too many arguments"},
      {{"list", "--raw"}, "unknown option --raw"},
      {{"image", "build", "x"}, "build takes DESCRIPTION and DIR"},
      {{"sync", "--desktop", std::string(300, 'd')}, "the desktop folder's path has more than"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--home", home};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = RunHotsync(args);
    EXPECT_EQ(result.status, 2) << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.message)) << result.Describe();
    EXPECT_TRUE(result.out.empty()) << result.Describe();
  }
  ProcessResult result = RunHotsync({"--home"});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Contains(result.err, "option --home needs a value"));
  result = RunHotsync({"--verbose", "sync"});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(Contains(result.err, "unknown option --verbose"));
  // The checks of the arguments come first: nothing was written, not even the home.
  EXPECT_FALSE(fs::exists(home)) << "a usage error created " << home;
}

TEST(ProgramTest, HelpOnEveryCommand) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"sync", "--help"},
                                               {"configure", "--help"},
                                               {"info", "--help"},
                                               {"list", "--help"},
                                               {"show", "-h"},
                                               {"image", "--help"}}) {
    ProcessResult result = RunHotsync(args);
    EXPECT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(result.out.rfind("Usage: hotsync", 0), 0u) << result.Describe();
  }
  ProcessResult result = RunHotsync({"sync", "--help"});
  for (const char* option : {"--handheld DIR", "--desktop DIR", "--registry FILE", "--conduit LIB",
                             "--type TYPE", "--log FILE"}) {
    EXPECT_TRUE(Contains(result.out, option)) << option;
  }
}

// The program's version is the project's: the one the conduit shows in its first log line.
TEST(ProgramTest, VersionIsTheProjectVersion) {
  ScratchDir scratch;
  ProcessResult version = RunHotsync({"--version"});
  ASSERT_EQ(version.status, 0) << version.Describe();
  EXPECT_TRUE(version.err.empty()) << version.Describe();
  ProcessResult sync =
      RunHotsync({"--home", scratch / "home", "sync", "--create", "--type", "slow"});
  ASSERT_EQ(sync.status, 0) << sync.Describe();
  const std::string begin = LineWith(sync.out, " Begin:");
  ASSERT_EQ(begin.rfind("VornSync Conduit ", 0), 0u) << sync.Describe();
  const std::string number = begin.substr(17, begin.size() - 17 - 7);
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(version.out, "hotsync " + number + "\n");
  EXPECT_TRUE(Contains(RunHotsync({"--help"}).out, "--version")) << "--help leaves it out";
}

// Before the conduit runs, sync names the type and where it comes from: --type, else the
// state's type for the next synchronization, else its default, else fast.
TEST(ProgramTest, SyncTellsTheTypeAndWhereItComesFrom) {
  struct Case {
    const char* state;  // state.txt, or null for none
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {nullptr, {}, "fast (the default)"},
      {nullptr, {"--type", "slow"}, "slow (--type)"},
      {"default-type nothing\n", {"--type", "desktop"}, "desktop (--type)"},
      {"default-type nothing\n",
       {},
       "nothing (configured with configure, for every synchronization)"},
      {"default-type nothing\nnext-type slow\n",
       {},
       "slow (configured for this synchronization only)"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    const std::string home = scratch / "home";
    fs::create_directories(home);
    if (c.state != nullptr) WriteFile(home + "/state.txt", c.state);
    std::vector<std::string> args = {"--home", home, "sync"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = RunHotsync(args);
    ASSERT_EQ(result.status, 0) << result.Describe();
    EXPECT_TRUE(Contains(result.err, std::string("hotsync: synchronization type: ") + c.line +
                                         "\nhotsync: handheld image: " + home +
                                         "/handheld\nhotsync: desktop folder: " + home +
                                         "/desktop\n"))
        << c.line << "\n"
        << result.Describe();
    EXPECT_EQ(ProblemLines(result.err), "") << result.Describe();
  }
}

// A --handheld folder that does not exist is a new image only with --create, so that a
// mistyped one cannot use up the list files; the home's own image is made on first use.
TEST(ProgramTest, NewHandheldImageOnlyWithCreateOrAtHome) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  fs::create_directories(home);
  const std::string built = scratch / "built";
  BuildImage(kReportHandheld, built);
  struct Case {
    std::string handheld;  // "" for the home's
    bool create;
    int status;
    std::string line;  // on stderr
  };
  const Case cases[] = {
      {scratch / "typo", false, 2,
       "hotsync: no handheld image at " + (scratch / "typo") +
           " (give --create to make a new one)\n"},
      {scratch / "new", true, 0, "hotsync: creating a new handheld image in " + (scratch / "new")},
      {built, false, 0, "hotsync: handheld image: " + built + "\n"},
      {"", false, 0, "hotsync: creating a new handheld image in " + home + "/handheld\n"},
      {"", false, 0, "hotsync: handheld image: " + home + "/handheld\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--home", home, "sync", "--type", "nothing"};
    if (!c.handheld.empty()) args.insert(args.end(), {"--handheld", c.handheld});
    if (c.create) args.push_back("--create");
    ProcessResult result = RunHotsync(args);
    EXPECT_EQ(result.status, c.status) << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.line)) << c.line << "\n" << result.Describe();
    EXPECT_EQ(Contains(result.err, "hotsync: creating a new handheld image"),
              Contains(c.line, "creating"))
        << result.Describe();
    const std::string image = c.handheld.empty() ? home + "/handheld" : c.handheld;
    EXPECT_EQ(fs::is_directory(image), c.status == 0) << image;
    if (c.status != 0) {
      EXPECT_TRUE(result.out.empty()) << result.Describe();
      EXPECT_TRUE(fs::is_empty(home)) << "a refused sync wrote into the home";
    }
  }
  // Once made, the image is no longer new.
  ProcessResult again = RunHotsync({"--home", home, "sync", "--handheld", scratch / "new"});
  EXPECT_EQ(again.status, 0) << again.Describe();
  EXPECT_FALSE(Contains(again.err, "creating a new handheld image")) << again.Describe();
}

TEST(ProgramTest, ConduitThatCannotBeLoadedExitsThreeNamingTheFile) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  fs::create_directories(home);
  const std::string notALibrary = scratch / "notes.so";
  WriteFile(notALibrary, "not a library\n");
  struct Case {
    std::string conduit;
    std::string message;
  };
  const Case cases[] = {
      {scratch / "missing/libvornsync.so",
       "cannot load the conduit " + (scratch / "missing/libvornsync.so") + ": no such file"},
      {notALibrary, "cannot load the conduit " + notALibrary + ": "},
      // A library that is not a conduit: the host library itself.
      {std::string(VORNSYNC_BINARY_DIR) + "/lib/libhotsync.so",
       "it has no entry point OpenConduit"},
      {scratch.path().string(), "it is a directory"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"sync", "info"}) {
      ProcessResult result = RunHotsync({"--home", home, command, "--conduit", c.conduit});
      EXPECT_EQ(result.status, 3) << result.Describe();
      EXPECT_TRUE(Contains(result.err, c.message)) << result.Describe();
    }
  }
  // The conduit that the registry names, a relative path counting from the registry's folder,
  // when it is missing: the installed conduit stands in (installed_conduit_test.cc).
  WriteFile(
      home + "/registry.reg",
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\n"
      "\"Name\"=\"VornSync\"\n\"Conduit\"=\"lib/gone.so\"\n");
  ProcessResult result = RunHotsync({"--home", home, "info"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.err, "hotsync: the registered conduit " + home +
                                       "/lib/gone.so is missing; using the installed conduit"))
      << result.Describe();
}

TEST(ProgramTest, MalformedDatabaseFilesAreNamedAndLeftWhileTheOthersSync) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  BuildImage(kReportHandheld, home + "/handheld");
  // A header that promises more records than the file holds, and a file cut in its header.
  std::string broken(78, '\0');
  broken.replace(0, 6, "Broken");
  broken[76] = 0x03;  // 1000 records
  broken[77] = static_cast<char>(0xE8);
  const std::map<std::string, std::string> bad = {
      {"Broken.pdb", broken},
      {"short.PRC", "Short\0\0\0"},
  };
  for (const auto& [name, bytes] : bad) WriteFile(home + "/handheld/" + name, bytes);

  ProcessResult result = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  for (const auto& [name, bytes] : bad) {
    EXPECT_TRUE(Contains(result.err, name + ": ")) << name << "\n" << result.Describe();
    EXPECT_EQ(ReadFile(home + "/handheld/" + name), bytes) << name << " was changed";
  }
  // The report database synchronized: its report is on the desktop and left the handheld.
  EXPECT_EQ(ReadFile(home + "/desktop/Week 10 3-7.csv"), "a,b\r\n");
  EXPECT_TRUE(Contains(result.out, "  Saved 1 reports to")) << result.Describe();

  result = RunHotsync({"--home", home, "list"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(Contains(result.err, "Broken.pdb: ")) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "LedgrioDB")) << result.Describe();
}

TEST(ProgramTest, UnparsableRegistryNamesTheLineAndRunsNothing) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string registry = home + "/registry.reg";
  WriteFile(
      registry,
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\n"
      "\"Name\"=VornSync\n");
  BuildImage(kReportHandheld, home + "/handheld");
  for (const char* command : {"sync", "configure", "info"}) {
    ProcessResult result = RunHotsync({"--home", home, command}, "\n\n\n");
    EXPECT_EQ(result.status, 3) << result.Describe();
    EXPECT_TRUE(
        Contains(result.err, "the registry file " + registry + " cannot be parsed: line 4: "))
        << result.Describe();
    EXPECT_TRUE(result.out.empty()) << result.Describe();
  }
  EXPECT_FALSE(fs::exists(home + "/desktop/Week 10 3-7.csv"));
}

TEST(ProgramTest, FirstUseWritesTheRegistryThatTheConduitReads) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  fs::create_directories(home);
  ProcessResult result = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  std::string registry = ReadFile(home + "/registry.reg");
  EXPECT_EQ(registry.rfind("REGEDIT4\n", 0), 0u) << registry;
  EXPECT_TRUE(Contains(registry, "\"Name\"=\"VornSync\"\n")) << registry;
  EXPECT_TRUE(Contains(registry, "\"Creator\"=\"Vldg\"\n")) << registry;
  EXPECT_TRUE(Contains(
      registry,
      "\"Conduit\"=\"" +
          fs::weakly_canonical(std::string(VORNSYNC_BINARY_DIR) + "/lib/libvornsync.so").string() +
          "\""))
      << registry;

  // The conduit reads its settings from the same file: an output folder set there is used.
  const std::string reports = scratch / "reports";
  fs::create_directories(reports);
  WriteFile(home + "/registry.reg", registry + "\"OutputPath\"=\"" + reports + "/\"\n");
  BuildImage(kReportHandheld, home + "/other-handheld");
  result = RunHotsync({"--home", home, "sync", "--handheld", home + "/other-handheld"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(ReadFile(reports + "/Week 10 3-7.csv"), "a,b\r\n") << result.Describe();
}

// A setting whose value has a type the conduit does not read for it is silently the default in
// the conduit; the program names each such setting once.
TEST(ProgramTest, ASettingOfTheWrongTypeIsNamedOnce) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  fs::create_directories(home);
  ASSERT_EQ(RunHotsync({"--home", home, "sync"}).status, 0);
  const std::string registry = ReadFile(home + "/registry.reg");
  WriteFile(home + "/registry.reg",
            registry +
                "\"ReplaceLists\"=\"1\"\n\"RetainChanges\"=dword:00000001\n"
                "\"InputPath\"=dword:00000001\n\"VListsFilename\"=\"Mine.TXT\"\n"
                "\"OutputPath\"=hex:41,00\n");
  ProcessResult result = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(ProblemLines(result.err),
            "hotsync: setting ReplaceLists is not a number; VornSync reads it only as a number "
            "(dword:00000001), so it is off\n"
            "hotsync: setting InputPath is not a text; VornSync reads it only as a text "
            "(\"...\"), so the desktop folder is used\n"
            "hotsync: setting OutputPath is not a text; VornSync reads it only as a text "
            "(\"...\"), so the desktop folder is used\n")
      << result.Describe();
}

// The JSON log is flushed to the disk at the end; a log that could not be made durable is a
// failed command, as one that could not be written.
TEST(ProgramTest, AJsonLogThatCannotBeFlushedFailsTheSync) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  fs::create_directories(home);
  const std::string log = scratch / "log.jsonl";
  ASSERT_EQ(RunHotsync({"--home", home, "sync"}).status, 0);
  ProcessResult result = RunHotsync({"--home", home, "sync", "--log", log});
  ASSERT_EQ(result.status, 0) << result.Describe();
  ASSERT_TRUE(Contains(ReadFile(log), "VornSync Conduit End")) << ReadFile(log);
  // With the registry in place and no type to forget, the log's flush is the program's first.
  result = RunHotsync({"--home", home, "sync", "--log", log}, "", std::chrono::seconds(60),
                      {"VORNSYNC_FAULTS=program:flush:1:EIO"});
  EXPECT_EQ(result.status, 1) << result.Describe();
  EXPECT_TRUE(Contains(result.err, "could not write the whole log to " + log)) << result.Describe();
}

TEST(ProgramTest, ConfiguredTypeHoldsForTheNextSyncOrEveryLaterOne) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  fs::create_directories(home);
  const std::string doNothing = "VornSync - sync configured to Do Nothing.\n";
  const std::string begin = "VornSync Conduit 2.3.3 Begin:\n";

  ProcessResult result = RunHotsync({"--home", home, "configure", "--choice", "3", "--once"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "for the next synchronization only")) << result.Describe();

  // The dialog shows the type in force (do nothing: action 3); cancelling changes nothing.
  result = RunHotsync({"--home", home, "configure"}, "\n\nc\n");
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "(*) 3  Do nothing")) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "Cancelled")) << result.Describe();

  result = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(result.out, doNothing) << result.Describe();
  result = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(result.out.rfind(begin, 0), 0u) << "the once-only type was used twice\n"
                                            << result.Describe();

  // Piped answers: action 3 (do nothing), set as default, OK.
  result = RunHotsync({"--home", home, "configure"}, "3\ny\no\n");
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "for every later synchronization")) << result.Describe();
  for (int run = 0; run < 2; ++run) {
    result = RunHotsync({"--home", home, "sync"});
    EXPECT_EQ(result.out, doNothing) << result.Describe();
  }
  // --type wins over the configured type, and leaves it as it is.
  result = RunHotsync({"--home", home, "sync", "--type", "slow"});
  EXPECT_EQ(result.out.rfind(begin, 0), 0u) << result.Describe();
  result = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(result.out, doNothing) << result.Describe();
  // A once-only choice goes before the default, once.
  result = RunHotsync({"--home", home, "configure", "--choice", "0", "--once"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  result = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(result.out.rfind(begin, 0), 0u) << result.Describe();
  result = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(result.out, doNothing) << result.Describe();
}

TEST(ProgramTest, InfoShowsNameVersionAndInformation) {
  ScratchDir scratch;
  ProcessResult result = RunHotsync({"--home", scratch / "home", "info"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  for (const char* line :
       {"Name: VornSync\n", "Version: 1.1 (0x101)\n", "Information 0 (name): VornSync\n",
        "Information 1 (framework version): 5.0 (0x500)\n",
        "Information 2 (default action): fast (0x0)\n"}) {
    EXPECT_TRUE(Contains(result.out, line)) << line << "\n" << result.Describe();
  }
  EXPECT_FALSE(fs::exists(scratch / "home/registry.reg")) << "info wrote a registry";
}

TEST(ProgramTest, ListShowAndDumpTheDemoHandheld) {
  ScratchDir scratch;
  const std::string image = scratch / "handheld";
  const std::string examples = SourceDir() + "/examples/handheld";
  ProcessResult result = RunHotsync({"image", "build", examples, image});
  ASSERT_EQ(result.status, 0) << result.Describe();

  result = RunHotsync({"list", "--handheld", image});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "Name ")) << result.out;
  EXPECT_TRUE(Words(LineWith(result.out, "LedgrioDB"),
                    {"LedgrioDB", "LDat", "Vldg", "2", "5", "backup", "LedgrioDB.pdb"}))
      << result.out;

  result = RunHotsync({"show", "LedgrioDB", "--handheld", image});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "remove after transfer (byte 279): 1")) << result.out;
  EXPECT_TRUE(Contains(LineWith(result.out, "Week 10 Time"), "2024-03-08  0 (iif)  Week 10 Time"))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "deleted, dirty")) << result.out;
  result = RunHotsync({"show", "TiklaProProjects", "--handheld", image});
  EXPECT_TRUE(Words(LineWith(result.out, "Garage Shelves"),
                    {"3", "104", "dirty", "0", "user", "31", "40", "Garage", "Shelves", "Chen,",
                     "Martin", "HH-1", "Measured", "on", "site"}))
      << result.out;
  result = RunHotsync({"show", "TiklaProEmployees", "--handheld", image, "--raw"});
  EXPECT_TRUE(Contains(result.out,
                       "Record 0: id 201, attributes -, category 1, 19 bytes\n"
                       "  0000  00 00 00 01 44 61 6e 61"))
      << result.out;

  result = RunHotsync({"show", "Nowhere", "--handheld", image});
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(Contains(result.err, "holds no database named \"Nowhere\"")) << result.err;
  result = RunHotsync({"list", "--handheld", scratch / "none"});
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(Contains(result.err, "no handheld image at " + (scratch / "none"))) << result.err;
  EXPECT_FALSE(fs::exists(scratch / "none")) << "list created an image";

  // The dump reads back as the databases the description gave.
  result = RunHotsync({"image", "dump", image});
  ASSERT_EQ(result.status, 0) << result.Describe();
  std::vector<database::Database> described, dumped;
  vornsync::Status read = description::ReadDescriptions(examples, &described);
  ASSERT_TRUE(read.ok()) << read.message();
  vornsync::Status parsed = description::ParseHandheldDescription(result.out, &dumped);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  std::sort(
      described.begin(), described.end(),
      [](const database::Database& a, const database::Database& b) { return a.name < b.name; });
  EXPECT_EQ(dumped, described);
}

// The demo folder and handheld synchronized twice: the first run imports the three list files
// and transfers the changed reports; the second finds no list file and no changed report, and
// leaves every database file and the desktop folder exactly as the first left them.
TEST(ProgramTest, SecondSyncOfTheDemoImportsAndTransfersNothing) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string handheld = home + "/handheld";
  const std::string desktop = home + "/desktop";
  fs::create_directories(desktop);
  fs::copy(SourceDir() + "/examples/desktop", desktop, fs::copy_options::recursive);
  ProcessResult result =
      RunHotsync({"image", "build", SourceDir() + "/examples/handheld", handheld});
  ASSERT_EQ(result.status, 0) << result.Describe();

  result = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "QuickBooks Pro Company Info: \"Harbor Lane Carpentry\""))
      << result.out;
  EXPECT_TRUE(
      Contains(result.err, "hotsync: list files read: TklLists.IIF, PrsLists.IIF, VLists.TXT\n"))
      << result.Describe();
  EXPECT_TRUE(Contains(result.out, "  Saved 3 reports to")) << result.out;
  for (const char* backup : {"TklLists.bak", "PrsLists.bak", "VLists.bak"}) {
    EXPECT_TRUE(fs::exists(fs::path(desktop) / backup)) << backup;
  }

  auto snapshot = [](const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
      files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
  };
  const auto handheldBefore = snapshot(handheld);
  const auto desktopBefore = snapshot(desktop);

  result = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.out,
            "VornSync Conduit 2.3.3 Begin:\n"
            "\n"
            "  VornSync: No reports were transferred from the handheld.\n"
            "VornSync Conduit End\n");
  EXPECT_EQ(snapshot(handheld), handheldBefore);
  EXPECT_EQ(snapshot(desktop), desktopBefore);
  EXPECT_TRUE(Contains(result.err, "hotsync: list files read: none\n")) << result.Describe();
}

// Every database file of the image is whole; their descriptions by name (without times).
std::map<std::string, std::string> ReadWholeImage(const std::string& directory,
                                                  std::string* fault) {
  std::map<std::string, std::string> databases;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".pdb") continue;
    std::string bytes = ReadFile(entry.path());
    database::Database db;
    if (vornsync::Status parsed =
            database::ParseDatabaseFile(database::Bytes(bytes.begin(), bytes.end()), &db);
        !parsed.ok()) {
      *fault += name + ": " + parsed.message() + "\n";
      continue;
    }
    databases[db.name] = description::DescribeHandheld({&db}, false);
  }
  return databases;
}

// A desktop list file of the conduit's own format: projects and names numbered from first.
std::string BigListFile(int first, int count, int rateBase) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    std::string n = std::to_string(i);
    text += "PROJECT\tCustomer " + std::to_string(i % 300) + ":Job " + n + "\tClient\t" +
            std::to_string(rateBase + i % 50) + ".25\tWO-" + n + "\tnote " + n + "\tN\n";
    for (const char* kind : {"EMP", "TASK", "ACC", "TYPE", "TRIP", "PAYEE"}) {
      text += std::string(kind) + "\t" + kind + " name " + n + "\n";
    }
  }
  return text;
}

// A kill at any moment of a synchronization that writes many records leaves every database
// file whole, holding the database as it was before or as the whole synchronization leaves
// it, and the next synchronization runs normally.
TEST(ProgramTest, KillDuringSyncLeavesEveryDatabaseWhole) {
  ScratchDir scratch;
  // The image before: what a first synchronization wrote from one list.
  const std::string base = scratch / "base";
  WriteFile(base + "/desktop/VLists.TXT", BigListFile(0, 12000, 10));
  BuildImage(kReportHandheld, base + "/handheld");
  ProcessResult result = RunHotsync({"--home", base, "sync"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  // The next list keeps a third of the entries, changes a third and adds as many new ones.
  WriteFile(base + "/desktop/VLists.TXT", BigListFile(4000, 12000, 20));
  std::string fault;
  const std::map<std::string, std::string> before = ReadWholeImage(base + "/handheld", &fault);
  ASSERT_TRUE(fault.empty()) << fault;

  // A whole synchronization, for the state afterwards and its duration.
  const std::string reference = scratch / "reference";
  fs::copy(base, reference, fs::copy_options::recursive);
  auto start = std::chrono::steady_clock::now();
  result = RunHotsync({"--home", reference, "sync"});
  auto duration = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(result.status, 0) << result.Describe();
  const std::map<std::string, std::string> after = ReadWholeImage(reference + "/handheld", &fault);
  ASSERT_TRUE(fault.empty()) << fault;
  ASSERT_NE(before, after);

  // Kills spread over the synchronization: run k dies in the k-th of equal slices of it.
  constexpr int kRuns = 6;
  std::random_device device;
  unsigned seed = device();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int interrupted = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string home = scratch / ("run" + std::to_string(run));
    fs::copy(base, home, fs::copy_options::recursive);
    auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
        duration * (run + std::uniform_real_distribution<double>(0, 1)(random)) / kRuns);
    SCOPED_TRACE("run " + std::to_string(run) + " killed after " + std::to_string(delay.count()) +
                 " us");
    ChildProcess child;
    ASSERT_TRUE(child.Start({HotsyncBinary(), "--home", home, "sync"}));
    std::this_thread::sleep_for(delay);
    child.Signal(SIGKILL);
    ProcessResult killed = child.Finish(30s);

    std::map<std::string, std::string> now = ReadWholeImage(home + "/handheld", &fault);
    ASSERT_TRUE(fault.empty()) << "after the kill: " << fault;
    int old = 0, fresh = 0;
    for (const auto& [name, description] : now) {
      auto was = before.find(name);
      auto will = after.find(name);
      bool isOld = was != before.end() && was->second == description;
      bool isNew = will != after.end() && will->second == description;
      EXPECT_TRUE(isOld || isNew) << "database " << name << " is neither as before nor as after:\n"
                                  << description;
      old += isOld && !isNew;
      fresh += isNew && !isOld;
    }
    if (killed.signal == SIGKILL && old > 0 && fresh > 0) ++interrupted;

    ProcessResult next = RunHotsync({"--home", home, "sync"});
    EXPECT_EQ(next.status, 0) << next.Describe();
    EXPECT_TRUE(Contains(next.out, "VornSync Conduit End\n")) << next.Describe();
    EXPECT_EQ(ProblemLines(next.err), "") << next.Describe();
    for (const auto& entry : fs::directory_iterator(home + "/handheld")) {
      EXPECT_NE(entry.path().filename().string().rfind(".hotsync-tmp-", 0), 0u)
          << "left behind: " << entry.path();
    }
  }
  std::cout << "[          ] " << interrupted << " of " << kRuns
            << " runs were killed between two database writes\n";
}

// A second synchronization of an image that one holds is refused, and the first goes on.
TEST(ProgramTest, TwoSyncsOfOneImageNeverOverlap) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  WriteFile(home + "/desktop/VLists.TXT", BigListFile(0, 3000, 10));
  BuildImage(kReportHandheld, home + "/handheld");

  const std::string log = scratch / "log.jsonl";
  ChildProcess first;
  ASSERT_TRUE(first.Start({HotsyncBinary(), "--home", home, "sync", "--log", log}));
  // The start line comes from inside the conduit: the image is locked by then. Stopping the
  // process there keeps it holding the lock while the second one tries.
  ASSERT_TRUE(first.WaitForOutput("VornSync Conduit 2.3.3 Begin:", 30s));
  first.Signal(SIGSTOP);
  ProcessResult second = RunHotsync({"--home", home, "sync", "--log", log});
  ProcessResult list = RunHotsync({"--home", home, "list"});
  first.Signal(SIGCONT);
  ProcessResult firstResult = first.Finish(60s);

  EXPECT_EQ(second.status, 3) << second.Describe();
  EXPECT_TRUE(Contains(second.err, "is in use by another synchronization")) << second.Describe();
  EXPECT_TRUE(second.out.empty()) << second.Describe();
  // Reading the image is not a second synchronization: list goes on while the first holds it.
  EXPECT_EQ(list.status, 0) << list.Describe();
  EXPECT_EQ(firstResult.status, 0) << firstResult.Describe();
  EXPECT_TRUE(Contains(firstResult.out, "  Saved 1 reports to")) << firstResult.Describe();
  EXPECT_TRUE(Contains(firstResult.out, "VornSync Conduit End")) << firstResult.Describe();
  // The refused one left the log of the first alone: it holds all of the first's lines.
  std::string json = ReadFile(log);
  EXPECT_EQ(json.rfind("{\"activity\": -1, \"text\": \"VornSync Conduit 2.3.3 Begin:\"}\n", 0), 0u)
      << json;
  // The conduit's end line, then the report of the changes, end the log.
  const std::string end = "{\"activity\": 20, \"text\": \"VornSync Conduit End\"}\n{\"changes\": ";
  EXPECT_NE(json.find(end), std::string::npos) << json;
  EXPECT_EQ(json.find('\n', json.find(end) + end.size()), json.size() - 1) << json;

  // Afterwards the image is free again.
  ProcessResult third = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(third.status, 0) << third.Describe();
}

// While a synchronization holds the image, list, show and image dump read it, touching none of
// its files, and the synchronization goes on.
TEST(ProgramTest, ReadersGoOnWhileASyncHoldsTheImage) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string image = home + "/handheld";
  WriteFile(home + "/desktop/VLists.TXT", BigListFile(0, 3000, 10));
  BuildImage(kReportHandheld, image);

  ChildProcess sync;
  ASSERT_TRUE(sync.Start({HotsyncBinary(), "--home", home, "sync"}));
  // As above: stopped inside the conduit, the process holds the image's lock.
  ASSERT_TRUE(sync.WaitForOutput("VornSync Conduit 2.3.3 Begin:", 30s));
  sync.Signal(SIGSTOP);
  auto fileNames = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(image)) names.insert(entry.path().filename());
    return names;
  };
  const std::set<std::string> before = fileNames();
  ProcessResult list = RunHotsync({"--home", home, "list"});
  ProcessResult show = RunHotsync({"--home", home, "show", "LedgrioDB"});
  ProcessResult dump = RunHotsync({"image", "dump", "--no-times", image});
  const std::set<std::string> after = fileNames();
  sync.Signal(SIGCONT);
  ProcessResult synced = sync.Finish(60s);

  ASSERT_EQ(list.status, 0) << list.Describe();
  EXPECT_TRUE(Words(LineWith(list.out, "LedgrioDB"),
                    {"LedgrioDB", "LDat", "Vldg", "2", "1", "-", "LedgrioDB.pdb"}))
      << list.out;
  ASSERT_EQ(show.status, 0) << show.Describe();
  EXPECT_TRUE(Contains(show.out, "Database \"LedgrioDB\": type LDat, creator Vldg")) << show.out;
  EXPECT_TRUE(Contains(LineWith(show.out, "Week 10"), "2024-03-07  1 (csv)  Week 10")) << show.out;
  ASSERT_EQ(dump.status, 0) << dump.Describe();
  std::vector<database::Database> described, dumped;
  ASSERT_TRUE(description::ParseHandheldDescription(kReportHandheld, &described).ok());
  vornsync::Status parsed = description::ParseHandheldDescription(dump.out, &dumped);
  ASSERT_TRUE(parsed.ok()) << parsed.message() << "\n" << dump.out;
  EXPECT_EQ(dumped, described);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(before.count(".hotsync.lock") == 1);

  EXPECT_EQ(synced.status, 0) << synced.Describe();
  EXPECT_TRUE(Contains(synced.out, "  Saved 1 reports to")) << synced.Describe();
}

}  // namespace
}  // namespace hotsync::e2e
