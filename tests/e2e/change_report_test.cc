// What a synchronization changed, by name, through the program: the summary line on stderr,
// the whole report with --changes, the JSON log's "changes", and the dry run's report of what
// it would change.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

// The demo home, its handheld built from the example with one edit: the user changed on the
// handheld the client of a project that the conduit wrote.
void MakeHome(const std::string& home, const ScratchDir& scratch) {
  const std::string description = scratch / "handheld";
  fs::copy(SourceDir() + "/examples/handheld", description);
  const std::string projects = description + "/tiklapro.txt";
  std::string text = ReadFile(projects);
  const std::string written =
      "record id 101\n    project value 7 rate 0 origin 1 name \"Kitchen Remodel\" client "
      "\"Alvarez, Rosa\"";
  const size_t at = text.find(written);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, written.size(),
               "record id 101 dirty\n    project value 7 rate 0 origin 1 name \"Kitchen "
               "Remodel\" client \"Alvarez, R.\"");
  WriteFile(projects, text);
  ProcessResult built = RunHotsync({"image", "build", description, home + "/handheld"});
  ASSERT_EQ(built.status, 0) << built.Describe();
  fs::create_directories(home + "/desktop");
  for (const char* name : {"TklLists.IIF", "PrsLists.IIF", "VLists.TXT"}) {
    fs::copy(SourceDir() + "/examples/desktop/" + name, home + "/desktop/" + name);
  }
}

TEST(SyncChangesTest, ASyncReportsWhatItChangedByName) {
  for (bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "sync");
    ScratchDir scratch;
    const std::string home = scratch / "home";
    MakeHome(home, scratch);
    std::vector<std::string> args = {"--home", home, "sync", "--changes"};
    if (dryRun) {
      args.push_back("--dry-run");
    } else {
      args.insert(args.end(), {"--log", home + "/log.jsonl"});
    }
    ProcessResult result = RunHotsync(args);
    ASSERT_EQ(result.status, 0) << result.Describe();
    // Written by the conduit, then changed in the desktop list; deleted from it; added to it.
    EXPECT_TRUE(Contains(result.out,
                         "Project updated: Alvarez, Rosa:Back Porch\n  rate: \"45.5\" -> \"0\"\n"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, "Project deleted: Pembrook Library:Shelving 2022\n"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, "Employee deleted: Morgan Fields\n")) << result.out;
    EXPECT_TRUE(Contains(result.out, "Employee added: Luis Ortega\n")) << result.out;
    // The user's edit on the handheld, replaced by the desktop's value.
    EXPECT_TRUE(Contains(result.out,
                         "Project updated: Alvarez, Rosa:Kitchen Remodel (overwritten on the "
                         "handheld)\n"
                         "  client: \"Alvarez, R.\" -> \"Alvarez, Rosa\"\n"))
        << result.out;
    EXPECT_TRUE(Contains(result.err, "hotsync: changes: Project ")) << result.err;
    if (!dryRun) {
      const std::string log = ReadFile(home + "/log.jsonl");
      EXPECT_TRUE(Contains(log, "{\"changes\": [{\"list\": \"Project\", ")) << log;
      EXPECT_TRUE(Contains(log, "\"deleted\": [\"Pembrook Library:Shelving 2022\"]")) << log;
      EXPECT_TRUE(Contains(log,
                           "{\"name\": \"Alvarez, Rosa:Kitchen Remodel\", \"fields\": "
                           "{\"client\": {\"before\": \"Alvarez, R.\", \"after\": "
                           "\"Alvarez, Rosa\"}}, \"overwrittenOnHandheld\": true}"))
          << log;
      // A second synchronization has nothing more to change, and says so.
      ProcessResult again = RunHotsync({"--home", home, "sync", "--log", home + "/again.jsonl"});
      ASSERT_EQ(again.status, 0) << again.Describe();
      EXPECT_TRUE(Contains(again.err, "hotsync: changes: none\n")) << again.err;
      EXPECT_FALSE(Contains(again.out, "Project updated")) << again.out;
      EXPECT_TRUE(Contains(ReadFile(home + "/again.jsonl"), "{\"changes\": []}\n"));
      // A sync that nobody reads the report of (no terminal, no --changes, no --log) makes none.
      ProcessResult quiet = RunHotsync({"--home", home, "sync"});
      ASSERT_EQ(quiet.status, 0) << quiet.Describe();
      EXPECT_FALSE(Contains(quiet.err, "hotsync: changes:")) << quiet.err;
    }
  }
}

}  // namespace
}  // namespace hotsync::e2e
