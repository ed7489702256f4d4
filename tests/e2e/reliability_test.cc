// What users rely on when the outside fails under a synchronization, tried through the hotsync
// program: a disk that refuses writes, a failing call at any point of the operating-system seam,
// a kill at any moment, files of the image that cannot be read, and databases whose records
// share an id. Afterwards no report is lost or torn, no list file is used up without its lists
// on the handheld, no database file is torn, the exit status says what happened, and the next
// synchronization reaches what a run without the failure gives.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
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

// The example: both QuickBooks exports and the conduit's own list file on the desktop; list
// databases with the conduit's and the user's records and a report database with new, old and
// deleted reports and the remove flag set on the handheld.
void MakeExampleHomeWithReports(const std::string& home, int extraReports = 0) {
  std::string description;
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/examples/handheld")) {
    if (entry.path().extension() == ".txt") description += ReadFile(entry.path()) + "\n";
  }
  std::vector<database::Database> databases = ParseDescription(description);
  for (database::Database& db : databases) {
    if (db.name != "LedgrioDB") continue;
    std::string more;
    for (int i = 0; i < extraReports; ++i) {
      more += "record id " + std::to_string(20000 + i) + " dirty\n  report date 2024-04-0" +
              std::to_string(1 + i % 9) + " kind " + std::to_string(i % 3) + " name \"Run " +
              std::to_string(i) + "\" body \"line one of " + std::to_string(i) +
              "\\nline two\\n\"\n";
    }
    if (!more.empty()) {
      std::vector<database::Database> parsed =
          ParseDescription("database \"X\"\n  type \"LDat\"\n  creator \"Vldg\"\n" + more);
      db.records.insert(db.records.end(), parsed[0].records.begin(), parsed[0].records.end());
    }
  }
  BuildImage(databases, home + "/handheld");
  fs::create_directories(home + "/desktop");
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/examples/desktop")) {
    fs::copy_file(entry.path(), home + "/desktop/" + entry.path().filename().string());
  }
}

// Every database file of the image, parsed (a torn file is a fault), by database name.
std::map<std::string, database::Database> ReadImage(const std::string& directory,
                                                    std::string* fault) {
  std::map<std::string, database::Database> databases;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".hotsync-tmp-", 0) == 0 || name == ".hotsync.lock") continue;
    std::string bytes = ReadFile(entry.path());
    database::Database db;
    if (vornsync::Status parsed =
            database::ParseDatabaseFile(database::Bytes(bytes.begin(), bytes.end()), &db);
        !parsed.ok()) {
      *fault += name + ": " + parsed.message() + "\n";
      continue;
    }
    databases[db.name] = db;
  }
  return databases;
}

std::map<std::string, std::string> DesktopFiles(const std::string& home) {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : FilesBelow(home + "/desktop")) files[name] = bytes;
  return files;
}

// The report files of a desktop folder: every file that is not a list file or its backup.
std::map<std::string, std::string> ReportFiles(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> reports;
  for (const auto& [name, bytes] : files) {
    bool listFile = name == "TklLists.IIF" || name == "PrsLists.IIF" || name == "VLists.TXT" ||
                    (name.size() > 4 && name.substr(name.size() - 4) == ".bak");
    if (!listFile) reports[name] = bytes;
  }
  return reports;
}

// The list databases that the three list files of the example fill between them.
const char* const kListDatabases[] = {"TiklaProProjects",  "TiklaProItems",  "TiklaProTasks",
                                      "TiklaProEmployees", "PurselAccounts", "PurselTypes",
                                      "PurselTrips",       "PurselPayees"};

// The state a synchronization without failures leaves.
struct CleanResult {
  std::map<std::string, std::string> image;    // Contents
  std::map<std::string, std::string> desktop;  // every file
};

CleanResult RunClean(const std::string& home) {
  CleanResult clean;
  ProcessResult result = RunHotsync({"--home", home, "sync", "--strict"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  std::string fault;
  clean.image = UserVisibleContents(ReadImage(home + "/handheld", &fault));
  EXPECT_TRUE(fault.empty()) << fault;
  clean.desktop = DesktopFiles(home);
  return clean;
}

// What must hold right after a synchronization that failed or was killed: no torn database, no
// list file backed up without its lists, no report lost (it is on the handheld, or whole on the
// desktop) and no report file that is not whole.
// setIntact false skips the list-file check, for a run in which undoing a backup failed too.
void CheckNothingLost(const std::string& home, const CleanResult& clean,
                      const std::map<std::string, std::string>& reportsBefore,
                      bool setIntact = true) {
  std::string fault;
  std::map<std::string, database::Database> image = ReadImage(home + "/handheld", &fault);
  EXPECT_TRUE(fault.empty()) << "torn database files:\n" << fault;
  std::map<std::string, std::string> contents = UserVisibleContents(image);
  std::map<std::string, std::string> desktop = DesktopFiles(home);
  // The list files are used up together, and only once all their lists are on the handheld:
  // one of them imported alone later would replace the lists the others filled.
  int backedUp = 0;
  for (const char* backup : {"TklLists.bak", "PrsLists.bak", "VLists.bak"}) {
    backedUp += static_cast<int>(desktop.count(backup));
  }
  if (setIntact) {
    EXPECT_TRUE(backedUp == 0 || backedUp == 3) << backedUp << " of the 3 list files backed up";
  }
  if (setIntact && backedUp != 0) {
    for (const char* name : kListDatabases) {
      EXPECT_EQ(contents[name], clean.image.at(name))
          << "the list files were backed up without their lists in " << name;
    }
  }
  // Each report of the handheld's database before is still a changed report there, or its
  // file is on the desktop whole.
  std::map<std::string, std::string> reports = ReportFiles(desktop);
  std::multiset<std::string> contentsOnDesktop;
  for (const auto& [name, bytes] : reports) contentsOnDesktop.insert(bytes);
  // A report record ends with its name and its body, each with a terminating zero.
  std::set<std::string> bodiesOnHandheld;
  if (image.count("LedgrioDB") != 0) {
    for (const database::Record& r : image.at("LedgrioDB").records) {
      std::string data(r.data.begin(), r.data.end());
      size_t end = data.rfind('\0');
      size_t start =
          end == std::string::npos || end == 0 ? std::string::npos : data.rfind('\0', end - 1);
      if ((r.attributes & 0x40) != 0 && start != std::string::npos) {
        bodiesOnHandheld.insert(data.substr(start + 1, end - start - 1));
      }
    }
  }
  for (const auto& [name, bytes] : reportsBefore) {
    if (contentsOnDesktop.count(bytes) != 0) continue;
    // Not on the desktop: then still on the handheld as a changed report. Its body (LF lines)
    // is the file's content without the CRs.
    std::string body;
    for (char c : bytes) {
      if (c != '\r') body += c;
    }
    EXPECT_EQ(bodiesOnHandheld.count(body), 1u) << "report " << name << " was lost";
  }
  // A file under a report's name holds a whole report.
  std::set<std::string> whole;
  for (const auto& [name, bytes] : reportsBefore) whole.insert(bytes);
  for (const auto& [name, bytes] : reports) {
    if (name[0] == '.') continue;  // a temporary file, removed at the next transfer
    EXPECT_EQ(whole.count(bytes), 1u)
        << name << " is not a whole report: " << bytes.size() << " bytes";
  }
}

// After the next synchronization without failures: the lists and reports of a clean run, every
// report on the desktop (twice at most, and twice only when allowDuplicates), nothing left over.
// Returns the number of reports on the desktop twice. listsAsClean false skips the comparison
// of the lists, for a run whose list files were left split (a backup and its undo both failed).
int CheckHealed(const std::string& home, const CleanResult& clean, bool allowDuplicates,
                bool listsAsClean = true) {
  ProcessResult next = RunHotsync({"--home", home, "sync", "--strict"});
  EXPECT_EQ(next.status, 0) << next.Describe();
  EXPECT_TRUE(Contains(next.out, "VornSync Conduit End\n")) << next.Describe();
  std::string fault;
  std::map<std::string, std::string> image =
      UserVisibleContents(ReadImage(home + "/handheld", &fault));
  EXPECT_TRUE(fault.empty()) << fault;
  if (listsAsClean) {
    EXPECT_EQ(image, clean.image);
  } else {
    EXPECT_EQ(image["LedgrioDB"], clean.image.at("LedgrioDB"));
  }
  std::map<std::string, std::string> desktop = DesktopFiles(home);
  std::map<std::string, std::string> expected = ReportFiles(clean.desktop);
  std::map<std::string, int> copies;
  for (const auto& [name, bytes] : ReportFiles(desktop)) {
    EXPECT_NE(name[0], '.') << "left behind: " << name;
    ++copies[bytes];
  }
  int duplicates = 0;
  for (const auto& [name, bytes] : expected) {
    EXPECT_GE(copies[bytes], 1) << name << " is missing";
    EXPECT_LE(copies[bytes], allowDuplicates ? 2 : 1) << name << " was saved too often";
    duplicates += copies[bytes] > 1;
  }
  for (const char* backup : {"TklLists.bak", "PrsLists.bak", "VLists.bak"}) {
    EXPECT_EQ(desktop.count(backup), 1u) << backup;
  }
  for (const auto& entry : fs::directory_iterator(home + "/handheld")) {
    EXPECT_NE(entry.path().filename().string().rfind(".hotsync-tmp-", 0), 0u)
        << "left behind: " << entry.path();
  }
  return duplicates;
}

class ReliabilityTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeExampleHomeWithReports(scratch_ / "base");
    fs::copy(scratch_ / "base", scratch_ / "clean", fs::copy_options::recursive);
    clean_ = RunClean(scratch_ / "clean");
    reportsBefore_ = ReportFiles(clean_.desktop);
    ASSERT_EQ(reportsBefore_.size(), 3u);
  }
  // A fresh copy of the example home, named name.
  std::string Fresh(const std::string& name) {
    std::string home = scratch_ / name;
    fs::remove_all(home);
    fs::copy(scratch_ / "base", home, fs::copy_options::recursive);
    return home;
  }

  ScratchDir scratch_;
  CleanResult clean_;
  std::map<std::string, std::string> reportsBefore_;
};

// A disk that takes no writes: the host says so (exit 4, the file and the reason), the lists are
// not used up and no database file changed; the next synchronization does the whole work.
TEST_F(ReliabilityTest, AnImageThatCannotBeWrittenIsNeverReportedAsWritten) {
  struct Case {
    const char* what;
    std::string faults;  // VORNSYNC_FAULTS
    std::string limit;   // a file size limit in bytes, "" for none
    const char* reason;
    bool nothingWritten;  // every write fails, not only those of the larger files
  };
  // The lock file, the folder's two listings (for the leftovers of a killed run, then for the
  // files) and each database file take one open as the image is read; every open after them
  // creates a file.
  size_t filesRead = 0;
  for (const auto& entry : fs::directory_iterator(scratch_ / "base/handheld")) {
    filesRead += entry.path().extension() == ".pdb";
  }
  const std::string firstCreate = std::to_string(filesRead + 4);
  const Case cases[] = {
      {"read-only folder", "image:open:" + firstCreate + "+:EACCES", "", "Permission denied", true},
      {"full disk", "image:write:1+:ENOSPC", "", "No space left on device", true},
      {"failing flush", "image:flush:1+:EIO", "", "Input/output error", true},
      // The projects database outgrows it; the report files and the other databases fit.
      {"file size limit", "", "600", "File too large", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string home = Fresh("case");
    std::string fault;
    const std::map<std::string, std::string> before =
        UserVisibleContents(ReadImage(home + "/handheld", &fault));
    const auto files = FilesBelow(home + "/handheld");
    const std::string projects = ReadFile(home + "/handheld/TiklaProProjects.pdb");
    ProcessResult result;
    if (c.limit.empty()) {
      result = RunHotsync({"--home", home, "sync"}, "", 60s, {"VORNSYNC_FAULTS=" + c.faults});
    } else {
      // A real limit of the system, nothing injected (as "ulimit -f" in a shell).
      std::vector<std::string> argv = {
          "/usr/bin/prlimit", "--fsize=" + c.limit, HotsyncBinary(), "--home", home, "sync"};
      ChildProcess child;
      ASSERT_TRUE(child.Start(argv));
      result = child.Finish(60s);
    }
    EXPECT_EQ(result.status, 4) << result.Describe();
    EXPECT_TRUE(
        Contains(result.err, "hotsync: could not write the handheld image: " + home + "/handheld/"))
        << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.reason)) << result.Describe();
    EXPECT_TRUE(Contains(result.err, "of the handheld image could not be written\n"))
        << result.Describe();
    // The list files keep their names; every database file is as it was.
    std::map<std::string, std::string> desktop = DesktopFiles(home);
    for (const char* list : {"TklLists.IIF", "PrsLists.IIF", "VLists.TXT"}) {
      EXPECT_EQ(desktop.count(list), 1u) << list << " was used up";
    }
    EXPECT_EQ(ReadFile(home + "/handheld/TiklaProProjects.pdb"), projects);
    if (c.nothingWritten) {
      EXPECT_TRUE(FilesBelow(home + "/handheld") == files);
    }
    CheckNothingLost(home, clean_, reportsBefore_);
    // Where the report database could not be written, its reports were saved and stay on the
    // handheld: the next run saves them again beside the first copies (a duplicate, never a
    // loss).
    EXPECT_EQ(CheckHealed(home, clean_, /*allowDuplicates=*/true), c.nothingWritten ? 3 : 0);
  }
}

// A file of the image that cannot be read (not one that is malformed) refuses the
// synchronization before the conduit runs: otherwise its database would be made again, empty.
TEST_F(ReliabilityTest, AnImageFileThatCannotBeReadRefusesTheSync) {
  std::string home = Fresh("unreadable");
  const auto desktopBefore = DesktopFiles(home);
  // The first open is the lock file's, the next two the folder's listings; the fourth a
  // database file's.
  ProcessResult result =
      RunHotsync({"--home", home, "sync"}, "", 60s, {"VORNSYNC_FAULTS=image:open:4:EACCES"});
  EXPECT_EQ(result.status, 3) << result.Describe();
  EXPECT_TRUE(Contains(result.err, "cannot read the handheld image file " + home + "/handheld/"))
      << result.Describe();
  EXPECT_TRUE(Contains(result.err, "Permission denied")) << result.Describe();
  EXPECT_FALSE(Contains(result.out, "VornSync")) << "the conduit ran:\n" << result.Describe();
  EXPECT_EQ(DesktopFiles(home), desktopBefore);
  CheckHealed(home, clean_, false);
}

// A malformed file whose header still names a database keeps its name: the conduit's create
// fails and is logged, and no second database of the name appears.
TEST_F(ReliabilityTest, AMalformedFileIsNeverJoinedByASecondDatabaseOfItsName) {
  std::string home = Fresh("malformed");
  std::string path = home + "/handheld/TiklaProProjects.pdb";
  std::string bytes = ReadFile(path);
  bytes.resize(60);  // the header cut short: the name is still there
  WriteFile(path, bytes);
  ProcessResult result = RunHotsync({"--home", home, "sync", "--strict"});
  EXPECT_EQ(result.status, 5) << result.Describe();
  EXPECT_TRUE(Contains(result.err, "TiklaProProjects.pdb: truncated header")) << result.Describe();
  EXPECT_TRUE(Contains(result.out,
                       "  Error opening Project database on handheld. (16389: a "
                       "database of that name exists already).\n"))
      << result.Describe();
  EXPECT_TRUE(Contains(result.err,
                       "hotsync: 1 error line in the log, 0 files of the handheld "
                       "image could not be written\n"))
      << result.Describe();
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(home + "/handheld")) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names.count("TiklaProProjects-2.pdb"), 0u);
  EXPECT_EQ(ReadFile(path), bytes);
  // The file that fed the projects keeps its name while the projects cannot be written.
  EXPECT_EQ(DesktopFiles(home).count("TklLists.IIF"), 1u);
}

// Records that share an id in a database file are each updated, saved and deleted as
// themselves.
TEST_F(ReliabilityTest, RecordsThatShareAnIdInAFileKeepOneIdentityEach) {
  std::string home = Fresh("ids");
  std::string fault;
  std::map<std::string, database::Database> image = ReadImage(home + "/handheld", &fault);
  ASSERT_TRUE(fault.empty()) << fault;
  database::Database& reports = image.at("LedgrioDB");
  database::Database& projects = image.at("TiklaProProjects");
  // Two new reports of one id; a stale conduit record and the user's own record of one id; a
  // conduit record of id 0 that the desktop list changes.
  reports.records[1].uniqueId = reports.records[0].uniqueId;
  const uint32_t stale = projects.records[2].uniqueId;  // "Shelving 2022", conduit's
  projects.records[3].uniqueId = stale;                 // "Garage Shelves", the user's
  projects.records[1].uniqueId = 0;                     // "Back Porch", changed on the desktop
  for (const auto& [name, db] : image) {
    database::Bytes bytes = database::SerializeDatabase(db);
    std::string file;
    for (const auto& entry : fs::directory_iterator(home + "/handheld")) {
      std::string text = ReadFile(entry.path());
      database::Database old;
      if (database::ParseDatabaseFile(database::Bytes(text.begin(), text.end()), &old).ok() &&
          old.name == name) {
        file = entry.path().string();
      }
    }
    WriteFile(file, std::string(bytes.begin(), bytes.end()));
  }
  ProcessResult result = RunHotsync({"--home", home, "sync", "--strict"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.err,
                       "hotsync: mended as read: LedgrioDB.pdb: 1 record had a "
                       "unique id of 0 or one already in use; given new ids\n"))
      << result.Describe();
  EXPECT_TRUE(Contains(result.err, "hotsync: mended as read: TiklaProProjects.pdb: 2 records"))
      << result.Describe();
  // Every report on the desktop once, and the lists as a clean run leaves them.
  EXPECT_EQ(ReportFiles(DesktopFiles(home)), reportsBefore_);
  EXPECT_EQ(UserVisibleContents(ReadImage(home + "/handheld", &fault)), clean_.image);
}

// The program's system calls, failed one at a time: every open, read, write, flush, rename,
// link and remove of the handheld image's layer, of the program's own files (its registry file
// and state) and of the conduit's desktop layer, each position with one errno of a rotation,
// then from that position on for ever.
TEST_F(ReliabilityTest, EveryFailingSystemCallLosesNothingAndTheNextSyncHeals) {
  // How many calls of each kind a whole synchronization makes.
  std::string counts = scratch_ / "counts";
  std::string home = Fresh("count");
  ProcessResult counted =
      RunHotsync({"--home", home, "sync"}, "", 60s, {"VORNSYNC_SYSTEM_CALL_COUNTS=" + counts});
  ASSERT_EQ(counted.status, 0) << counted.Describe();
  std::vector<std::tuple<std::string, std::string, int>> kinds;
  std::istringstream lines(ReadFile(counts));
  std::string layer, call;
  int total = 0;
  while (lines >> layer >> call >> total) kinds.emplace_back(layer, call, total);
  ASSERT_FALSE(kinds.empty());

  const char* const errnos[] = {"EIO", "ENOSPC", "EACCES", "EEXIST"};
  std::map<int, int> statuses;
  int runs = 0, duplicated = 0, keptListFiles = 0, splitSets = 0;
  std::string summary;
  for (const auto& [layerName, callName, calls] : kinds) {
    summary += " " + layerName + ":" + callName + "=" + std::to_string(calls);
    for (int n = 1; n <= calls; ++n) {
      for (bool persistent : {false, true}) {
        std::string position = std::to_string(n) + (persistent ? "+" : "");
        std::string spec = layerName + ":" + callName + ":" + position + ":" +
                           errnos[runs % (sizeof errnos / sizeof errnos[0])];
        SCOPED_TRACE(spec);
        ++runs;
        home = Fresh("run");
        ProcessResult result =
            RunHotsync({"--home", home, "sync", "--strict"}, "", 60s, {"VORNSYNC_FAULTS=" + spec});
        ++statuses[result.status];
        // The status says what happened.
        bool unwritten = Contains(result.err, "hotsync: could not write the handheld image: ");
        bool refused = !Contains(result.out, "VornSync Conduit");
        if (unwritten) {
          EXPECT_EQ(result.status, 4) << result.Describe();
        } else if (refused) {
          EXPECT_EQ(result.status, 3) << result.Describe();
        } else if (Contains(result.err, " error line")) {
          EXPECT_EQ(result.status, 5) << result.Describe();
        } else {
          EXPECT_EQ(result.status, 0) << result.Describe();
        }
        EXPECT_NE(result.signal, SIGSEGV) << result.Describe();
        // A backup that failed is undone; when the undo fails as well (a failure that lasts),
        // the list files stay split.
        bool split = Contains(result.out, ".bak to ");
        splitSets += split;
        CheckNothingLost(home, clean_, reportsBefore_, !split);
        std::map<std::string, std::string> desktop = DesktopFiles(home);
        keptListFiles += desktop.count("VLists.TXT") + desktop.count("TklLists.IIF") +
                             desktop.count("PrsLists.IIF") !=
                         0;
        duplicated += CheckHealed(home, clean_, /*allowDuplicates=*/unwritten, !split) != 0;
        if (HasFailure()) return;
      }
    }
  }
  std::string byStatus;
  for (const auto& [status, count] : statuses) {
    byStatus += " " + std::to_string(status) + ":" + std::to_string(count);
  }
  std::cout << "[          ] calls of a sync:" << summary << "\n[          ] " << runs
            << " runs; exit statuses" << byStatus << "; " << keptListFiles
            << " kept their list files for the next sync; " << splitSets
            << " left them split (a backup and its undo failed); " << duplicated
            << " saved reports again after an unwritten image\n";
}

// kill -9 at random moments of a synchronization that imports the lists and transfers a few
// thousand reports with the remove flag set. VORNSYNC_KILL_RUNS sets the number of runs.
TEST(ReliabilityKillTest, AKillAtAnyMomentLosesNothingAndTheNextSyncHeals) {
  ScratchDir scratch;
  const std::string base = scratch / "base";
  MakeExampleHomeWithReports(base, 2000);
  fs::copy(base, scratch / "clean", fs::copy_options::recursive);
  auto start = std::chrono::steady_clock::now();
  const CleanResult clean = RunClean(scratch / "clean");
  const auto duration = std::chrono::steady_clock::now() - start;
  const std::map<std::string, std::string> reportsBefore = ReportFiles(clean.desktop);
  ASSERT_EQ(reportsBefore.size(), 2003u);

  int runs = 12;
  if (const char* text = std::getenv("VORNSYNC_KILL_RUNS")) runs = std::max(1, std::atoi(text));
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int killed = 0, healed = 0, duplicated = 0;
  for (int run = 0; run < runs; ++run) {
    const std::string home = scratch / "run";
    fs::remove_all(home);
    fs::copy(base, home, fs::copy_options::recursive);
    // Spread over the whole run, and a little past it.
    auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
        duration * std::uniform_real_distribution<double>(0, 1.1)(random));
    SCOPED_TRACE("run " + std::to_string(run) + " killed after " + std::to_string(delay.count()) +
                 " us");
    ChildProcess child;
    ASSERT_TRUE(child.Start({HotsyncBinary(), "--home", home, "sync"}));
    std::this_thread::sleep_for(delay);
    child.Signal(SIGKILL);
    ProcessResult result = child.Finish(60s);
    killed += result.signal == SIGKILL;
    const int failuresBefore =
        testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    CheckNothingLost(home, clean, reportsBefore);
    duplicated += CheckHealed(home, clean, /*allowDuplicates=*/true);
    healed += testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() ==
              failuresBefore;
    if (HasFailure()) break;
  }
  std::cout << "[          ] " << runs << " runs (seed " << seed << "), " << killed
            << " killed before their end; " << healed
            << " reached the uninterrupted result at the next sync; " << duplicated
            << " reports saved twice\n";
}

}  // namespace
}  // namespace hotsync::e2e
