// End-to-end scenarios: each folder of tests/e2e/scenarios/ is a desktop folder, a registry
// file and a handheld description; the test runs `hotsync sync --log` on a copy and compares
// the log, the handheld afterwards and the desktop folder afterwards with the expected ones.
// Each scenario runs twice: over the handheld image, and over Network HotSync (`hotsync sync
// --listen` on loopback with `hotsync handheld serve` playing the handheld from the image),
// which must give the same log, handheld and desktop folder.
// tests/e2e/scenarios/README.md describes the folder; VORNSYNC_UPDATE_SCENARIOS=1 writes
// what a run gives as the expected files, for review. The folders are listed when the binary
// starts, and tests/CMakeLists.txt registers one ctest for each of them, so a new folder needs
// no change here.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hotsync/description/handheld_description.h"
#include "hotsync/description/image_tools.h"
#include "hotsync/services/json_log.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/text_diff.h"

namespace hotsync::e2e {
namespace {

fs::path ScenarioRoot() { return fs::path(SourceDir()) / "tests" / "e2e" / "scenarios"; }

std::vector<std::string> ListScenarios() {
  std::vector<std::string> names;
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(ScenarioRoot(), code)) {
    if (entry.is_directory() && fs::exists(entry.path() / "handheld.txt")) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The log lines of a JSON Lines text, each in the program's form, and the summary line that may
// end it as it stands; *error for a bad line.
bool CanonicalLog(const std::string& text, const std::string& home, std::string* canonical,
                  std::string* error) {
  canonical->clear();
  int number = 0;
  for (const std::string& line : SplitLines(text)) {
    ++number;
    if (line.empty()) continue;
    if (line.rfind("{\"summary\": ", 0) == 0) {
      *canonical += line + "\n";
      continue;
    }
    if (line.rfind("{\"detail\": ", 0) == 0 || line.rfind("{\"changes\": ", 0) == 0) {
      // The texts of a detail or of the changes are a line's: the home is named as in the
      // lines.
      *canonical += Replaced(line, home, "{home}") + "\n";
      continue;
    }
    session::LogLine logLine;
    if (vornsync::Status parsed = services::ParseJsonLogLine(line, &logLine); !parsed.ok()) {
      *error = "line " + std::to_string(number) + ": " + parsed.message();
      return false;
    }
    logLine.text = Replaced(logLine.text, home, "{home}");
    *canonical += services::JsonLogLine(logLine) + "\n";
  }
  return true;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// Runs the program's sync with args over Network HotSync: the sync listens on a free loopback
// port and a played handheld serves the image folder handheld to it. The sync's result, with
// what the played handheld printed after it when the handheld failed.
ProcessResult RunOverNetwork(const std::vector<std::string>& args, const std::string& handheld) {
  // args: --home HOME sync OPTIONS...
  std::vector<std::string> options(args.begin() + 3, args.end());
  options.insert(options.end(), {"--timeout", "20"});
  ListeningDesktop desktop;
  if (!desktop.Start(args[1], options)) return desktop.result();
  ProcessResult served = Serve(handheld, desktop.address(), {"--timeout", "20"});
  ProcessResult result = desktop.Finish();
  if (served.status != 0) result.err += "--- the played handheld: " + served.Describe();
  return result;
}

enum class Path { kImage, kNetwork };

void RunScenario(const std::string& name, Path path) {
  const fs::path scenario = ScenarioRoot() / name;
  ScratchDir scratch;
  const std::string home = (scratch.path() / "home").string();
  const fs::path desktop = fs::path(home) / "desktop";
  fs::create_directories(desktop);
  if (fs::is_directory(scenario / "desktop")) {
    fs::copy(scenario / "desktop", desktop, fs::copy_options::recursive);
  }
  if (fs::exists(scenario / "registry.reg")) {
    fs::copy_file(scenario / "registry.reg", fs::path(home) / "registry.reg");
  }
  std::vector<database::Database> databases;
  vornsync::Status read =
      description::ReadDescriptions((scenario / "handheld.txt").string(), &databases);
  ASSERT_TRUE(read.ok()) << read.message();
  bool opened;
  vornsync::Status built = description::BuildImage(databases, home + "/handheld", &opened);
  ASSERT_TRUE(built.ok()) << built.message();

  std::vector<std::string> args = {"--home", home, "sync", "--log", home + "/log.jsonl"};
  for (std::string word : SplitWords(ReadFile(scenario / "args"))) {
    word = Replaced(word, "{home}", home);
    word = Replaced(word, "{scenario}", scenario.string());
    args.push_back(word);
  }
  if (path == Path::kNetwork) {
    for (const std::string& arg : args) {
      if (arg == "--handheld" || arg == "--create" || arg == "--dry-run") {
        GTEST_SKIP() << "the scenario's " << arg << " names no handheld on the network";
      }
    }
  }
  ProcessResult run =
      path == Path::kImage ? RunHotsync(args) : RunOverNetwork(args, home + "/handheld");
  SCOPED_TRACE("hotsync " + run.Describe());
  int expectedStatus = 0;
  if (fs::exists(scenario / "expected-status")) {
    expectedStatus = std::atoi(ReadFile(scenario / "expected-status").c_str());
  }

  std::string actualLog, actualHandheld;
  std::string error;
  ASSERT_TRUE(CanonicalLog(ReadFile(home + "/log.jsonl"), home, &actualLog, &error))
      << "the program's log: " << error;
  std::vector<std::string> problems;
  vornsync::Status described =
      description::DescribeImage(home + "/handheld", false, &actualHandheld, &problems);
  ASSERT_TRUE(described.ok()) << described.message();
  EXPECT_TRUE(problems.empty()) << problems.front();

  if (path == Path::kImage && std::getenv("VORNSYNC_UPDATE_SCENARIOS") != nullptr) {
    WriteFile(scenario / "expected-log.jsonl", actualLog);
    WriteFile(scenario / "expected-handheld.txt", actualHandheld);
    if (fs::exists(scenario / "expected-desktop") || !fs::is_empty(desktop)) {
      fs::remove_all(scenario / "expected-desktop");
      fs::create_directories(scenario / "expected-desktop");
      fs::copy(desktop, scenario / "expected-desktop", fs::copy_options::recursive);
      // The locks are left in the folder by every synchronization; the comparison skips them.
      for (const char* lock : {".hotsync-desktop.lock", ".hotsync-home.lock", ".hotsync.lock"}) {
        fs::remove(scenario / "expected-desktop" / lock);
      }
      if (fs::is_empty(desktop)) WriteFile(scenario / "expected-desktop" / ".keep", "");
    }
    if (run.status != 0) WriteFile(scenario / "expected-status", std::to_string(run.status) + "\n");
    GTEST_SKIP() << "wrote the expected files of " << scenario << "; review them";
  }

  EXPECT_EQ(run.status, expectedStatus);

  std::string expectedLog;
  ASSERT_TRUE(CanonicalLog(ReadFile(scenario / "expected-log.jsonl"), home, &expectedLog, &error))
      << "expected-log.jsonl: " << error;
  EXPECT_TRUE(actualLog == expectedLog) << "the log differs:\n" << LineDiff(expectedLog, actualLog);

  std::vector<database::Database> expectedDatabases;
  vornsync::Status parsed = description::ParseHandheldDescription(
      ReadFile(scenario / "expected-handheld.txt"), &expectedDatabases);
  ASSERT_TRUE(parsed.ok()) << "expected-handheld.txt: " << parsed.message();
  std::vector<const database::Database*> pointers;
  for (const database::Database& db : expectedDatabases) pointers.push_back(&db);
  std::string expectedHandheld = description::DescribeHandheld(pointers, false);
  EXPECT_TRUE(actualHandheld == expectedHandheld) << "the handheld differs:\n"
                                                  << LineDiff(expectedHandheld, actualHandheld);

  if (fs::exists(scenario / "expected-desktop")) {
    auto expectedFiles = FilesBelow(scenario / "expected-desktop");
    auto actualFiles = FilesBelow(desktop);
    std::string listing;
    for (const auto& [file, bytes] : expectedFiles) {
      auto found =
          std::find_if(actualFiles.begin(), actualFiles.end(),
                       [&wanted = file](const auto& entry) { return entry.first == wanted; });
      if (found == actualFiles.end()) {
        listing += "missing: " + file + "\n";
      } else if (found->second != bytes) {
        listing += "differs: " + file + "\n" + LineDiff(bytes, found->second);
      }
    }
    for (const auto& [file, bytes] : actualFiles) {
      auto found =
          std::find_if(expectedFiles.begin(), expectedFiles.end(),
                       [&wanted = file](const auto& entry) { return entry.first == wanted; });
      if (found == expectedFiles.end()) listing += "unexpected: " + file + "\n";
    }
    EXPECT_TRUE(listing.empty()) << "the desktop folder differs:\n" << listing;
  }
}

class ScenarioTest : public testing::TestWithParam<std::string> {};

TEST_P(ScenarioTest, SyncGivesTheExpectedLogHandheldAndDesktop) {
  RunScenario(GetParam(), Path::kImage);
}

TEST_P(ScenarioTest, SyncOverTheNetworkGivesTheSameLogHandheldAndDesktop) {
  RunScenario(GetParam(), Path::kNetwork);
}

std::string ScenarioName(const testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, testing::ValuesIn(ListScenarios()), ScenarioName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ScenarioTest);

}  // namespace
}  // namespace hotsync::e2e
