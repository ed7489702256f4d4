// Typing mistakes that a synchronization would otherwise pass over in silence: a --home or
// --desktop folder that does not exist, a list file whose name differs in case, a setting name
// that VornSync does not read, and a gap in the ApplicationN keys that hides the conduit's entry.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

constexpr char kKeys[] = "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\";

std::string Registry(const std::string& entryValues) {
  return std::string("REGEDIT4\n\n") + kKeys + "Application0]\n\"Name\"=\"VornSync\"\n" +
         entryValues;
}

TEST(TyposTest, AGivenHomeOrDesktopThatIsMissingIsRefusedBeforeAnythingRuns) {
  ScratchDir scratch;
  const std::string typo = scratch / "hoem";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"--home", typo, "sync"},
       "hotsync: no home at " + typo + " (no such directory; give --create to make it)\n"},
      {{"--home", typo, "sync", "--dry-run"},
       "hotsync: no home at " + typo + " (no such directory; give --create to make it)\n"},
      {{"--home", typo, "configure", "--choice", "0", "--once"},
       "hotsync: no home at " + typo + " (no such directory; give --create to make it)\n"},
  };
  for (const Case& c : cases) {
    ProcessResult result = RunHotsync(c.args);
    EXPECT_EQ(result.status, 2) << result.Describe();
    EXPECT_EQ(result.err, c.line) << result.Describe();
    EXPECT_TRUE(result.out.empty()) << result.Describe();
    EXPECT_FALSE(fs::exists(typo)) << "a refused command made the home";
  }
  // --create makes it, as it makes a new image.
  ProcessResult made = RunHotsync({"--home", typo, "sync", "--create"});
  EXPECT_EQ(made.status, 0) << made.Describe();
  EXPECT_TRUE(fs::is_directory(typo + "/handheld")) << made.Describe();
  const std::string other = scratch / "other";
  made = RunHotsync({"--home", other, "configure", "--create", "--choice", "0", "--once"});
  EXPECT_EQ(made.status, 0) << made.Describe();
  EXPECT_TRUE(fs::exists(other + "/registry.reg")) << made.Describe();

  // The home that no option names is still made on first use: $VORNSYNC_HOME, else ~/.vornsync
  // (the environment set through env(1), which replaces a variable that this process has).
  auto runWith = [](const std::vector<std::string>& environment) {
    std::vector<std::string> args = {"/usr/bin/env", "-u", "VORNSYNC_HOME"};
    args.insert(args.end(), environment.begin(), environment.end());
    args.insert(args.end(), {HotsyncBinary(), "sync"});
    ChildProcess child;
    EXPECT_TRUE(child.Start(args));
    return child.Finish();
  };
  const std::string envHome = scratch / "env-home";
  made = runWith({"VORNSYNC_HOME=" + envHome});
  EXPECT_EQ(made.status, 0) << made.Describe();
  EXPECT_TRUE(fs::is_directory(envHome + "/desktop")) << made.Describe();
  const std::string user = scratch / "user";
  fs::create_directories(user);
  made = runWith({"HOME=" + user});
  EXPECT_EQ(made.status, 0) << made.Describe();
  EXPECT_TRUE(fs::is_directory(user + "/.vornsync/handheld")) << made.Describe();

  // A --desktop folder that is not there: refused before the conduit runs, nothing made.
  const std::string home = scratch / "home";
  fs::create_directories(home);
  const std::string desktop = scratch / "Desktop typo";
  const std::string file = scratch / "a-file";
  WriteFile(file, "x");
  const Case desktops[] = {
      {{"--home", home, "sync", "--desktop", desktop},
       "hotsync: no desktop folder at " + desktop + " (no such directory)\n"},
      {{"--home", home, "sync", "--desktop", desktop, "--dry-run"},
       "hotsync: no desktop folder at " + desktop + " (no such directory)\n"},
      {{"--home", home, "sync", "--desktop", file},
       "hotsync: no desktop folder at " + file + " (it is a file, not a directory)\n"},
  };
  for (const Case& c : desktops) {
    ProcessResult result = RunHotsync(c.args);
    EXPECT_EQ(result.status, 2) << result.Describe();
    EXPECT_EQ(result.err, c.line) << result.Describe();
    EXPECT_TRUE(result.out.empty()) << result.Describe();
  }
  EXPECT_TRUE(fs::is_empty(home)) << "a refused synchronization wrote into the home";
}

TEST(TyposTest, ListFileNamesSettingNamesAndKeyGapsAreNamed) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string desktop = home + "/desktop";
  fs::create_directories(desktop);
  // The example's lists under names that differ in case from those the conduit reads; the
  // conduit's own list file under the name that a setting gives it, in another case.
  fs::copy_file(SourceDir() + "/examples/desktop/TklLists.IIF", desktop + "/TklLists.iif");
  fs::copy_file(SourceDir() + "/examples/desktop/VLists.TXT", desktop + "/mine.txt");
  fs::copy_file(SourceDir() + "/examples/desktop/PrsLists.IIF", desktop + "/PrsLists.IIF");
  WriteFile(home + "/registry.reg",
            Registry("\"VListsFilename\"=\"Mine.TXT\"\n\"ReplaceList\"=dword:00000001\n"
                     "\"outputpath\"=\"" +
                     desktop +
                     "/\"\n\"Creator\"=\"Vldg\"\n"
                     "\"RetainChange\"=dword:00000001\n"));
  ProcessResult result = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  for (const std::string& line : {
           "hotsync: the list file TklLists.IIF is not in " + desktop +
               ", but TklLists.iif is: rename it to TklLists.IIF\n",
           "hotsync: the list file Mine.TXT is not in " + desktop +
               ", but mine.txt is: rename it to Mine.TXT\n",
           std::string("hotsync: setting replacelist is not one that VornSync reads; did you "
                       "mean ReplaceLists?\n"),
           std::string("hotsync: setting retainchange is not one that VornSync reads; did you "
                       "mean RetainChanges?\n"),
       }) {
    EXPECT_TRUE(Contains(result.err, line)) << line << result.Describe();
  }
  // Names in another case are the same names to the conduit; the registration's own values
  // are no settings of VornSync's but are read.
  for (const char* quiet : {"outputpath is not", "creator is not", "conduit is not", "name is not",
                            "PrsLists.IIF is not in"}) {
    EXPECT_FALSE(Contains(result.err, quiet)) << quiet << result.Describe();
  }
  // The conduit's log is as it always is: it read only the file under its exact name.
  EXPECT_TRUE(Contains(result.out, "PrsLists.IIF")) << result.Describe();
  EXPECT_FALSE(Contains(result.out, "TklLists.iif")) << result.Describe();

  // A gap in the ApplicationN keys: the search ends at Application1, so the entry in
  // Application2 is never found.
  WriteFile(home + "/registry.reg", std::string("REGEDIT4\n\n") + kKeys +
                                        "Application0]\n\"Name\"=\"Another\"\n\n" + kKeys +
                                        "Application2]\n\"Name\"=\"VornSync\"\n\"OutputPath\"=\"" +
                                        desktop + "/\"\n");
  result = RunHotsync({"--home", home, "sync", "--type", "nothing"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.err,
                       "hotsync: the key Software\\Palm Computing\\Pilot Desktop\\Application2 "
                       "names VornSync, but the search for it stops at the first missing key, "
                       "Application1, so its settings are not used: renumber the keys so that "
                       "they follow one another\n"))
      << result.Describe();
  // Without the gap, nothing is said.
  WriteFile(home + "/registry.reg", std::string("REGEDIT4\n\n") + kKeys +
                                        "Application0]\n\"Name\"=\"Another\"\n\n" + kKeys +
                                        "Application1]\n\"Name\"=\"VornSync\"\n");
  result = RunHotsync({"--home", home, "sync", "--type", "nothing"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_FALSE(Contains(result.err, "missing key")) << result.Describe();
}

}  // namespace
}  // namespace hotsync::e2e
