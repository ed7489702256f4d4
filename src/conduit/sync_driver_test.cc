// OpenConduit driven as the host drives it, over the in-memory handheld; whole logs compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "conduit/conduit_api.h"
#include "host/sync_manager.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "platform/env.h"
#include "tests/support/handheld_records.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"

namespace hotsync::session {

// Googletest finds this overload through the namespace of its argument, so it has to stand in
// hotsync beside LogLine; elsewhere a failed log comparison would not print its lines in this
// form.
void PrintTo(const LogLine& line, std::ostream* os) {
  *os << "{\"" << line.text << "\", " << line.activity << "}";
}

}  // namespace hotsync::session

namespace vornsync {
namespace {

using hotsync::database::Database;
using hotsync::session::LogLine;

// The expected texts are written out here rather than taken from the driver's header, so a changed
// wording there makes these tests fail instead of passing along with it.
const LogLine kStart{"VornSync Conduit 2.3.3 Begin:", -1};
const LogLine kEmpty{"", 19};
const LogLine kEnd{"VornSync Conduit End", 20};
const LogLine kFailed{"VornSync Conduit Failed", 21};
const LogLine kNoReports{"  VornSync: No reports were transferred from the handheld.", -1};
const LogLine kOldFormat{
    "  Could not import lists to the PalmPilot because the TiklaPro, PurselPro, or LedgrioPro "
    "data is an old format. It must be updated first.",
    21};

class SyncDriverTest : public ::testing::Test {
 protected:
  SyncDriverTest() {
    // Zeroing comes first: it gives the properties not set below a defined value and supplies the
    // zero byte that ends the folder text.
    std::memset(&properties, 0, sizeof properties);
    std::string folder = desktop.Folder();
    // The copy leaves out the string's terminator and relies on the zeroed field for it, so the
    // folder path must be shorter than desktopFolder.
    std::memcpy(properties.desktopFolder, folder.data(), folder.size());
    properties.firstDatabase = "LedgrioDB";
  }

  int32_t Sync(int32_t type = kSyncFast) {
    properties.syncType = type;
    hotsync::session::HostSession session(&store);
    if (!failure.first.empty()) session.FailCall(failure.first, failure.second, kSmErrStorage);
    int32_t result = OpenConduit(nullptr, &properties);
    log = session.log();
    calls = session.CallCount("");
    return result;
  }

  testing::TempDir desktop;
  testing::RegistryFixture registry;
  hotsync::store::MemoryStore store;
  SyncProperties properties;
  std::vector<LogLine> log;
  int calls = 0;
  std::pair<std::string, int> failure;  // the call that fails, when an operation is named
};

TEST_F(SyncDriverTest, DoNothingLogsOneLineAndTouchesNothing) {
  desktop.WriteFile("VLists.TXT", "TRIP\tBoston\n");
  // Not even the start and end lines are logged for this type, and the waiting list file is
  // neither imported nor renamed.
  EXPECT_EQ(Sync(kSyncDoNothing), 0);
  EXPECT_EQ(log, (std::vector<LogLine>{{"VornSync - sync configured to Do Nothing.", -1}}));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(desktop.Exists("VLists.TXT"));
  EXPECT_TRUE(store.List().empty());
}

TEST_F(SyncDriverTest, RunWithNothingToDoTransfersNoReportAndEnds) {
  EXPECT_EQ(Sync(), 0);
  EXPECT_EQ(log, (std::vector<LogLine>{kStart, kEmpty, kNoReports, kEnd}));
  ASSERT_EQ(store.List().size(), 1u);  // the report database, created; no list database
  EXPECT_EQ(store.List()[0]->name, "LedgrioDB");
}

TEST_F(SyncDriverTest, OldFormatDataIsRefusedButReportsStillMove) {
  // One such database in the store is enough to have the whole import refused, so the trip in the
  // list file does not reach the handheld either.
  store.Add(testing::EmptyDatabase("TiklaProProjects", "TPrj", "Vrn?", 1));
  desktop.WriteFile("VLists.TXT", "TRIP\tBoston\n");
  // A copy, not a pointer into the store: only then can the comparison after the run show a
  // change.
  Database before = *store.Find("TiklaProProjects");
  EXPECT_EQ(Sync(), 1);
  // The order matters: the refusal is logged before the reports are handled, yet the run carries
  // on with them and only its last line turns into the failed one.
  EXPECT_EQ(log, (std::vector<LogLine>{kStart, kEmpty, kOldFormat, kNoReports, kFailed}));
  EXPECT_EQ(*store.Find("TiklaProProjects"), before);
  EXPECT_EQ(store.Find("PurselTrips"), nullptr);
  EXPECT_TRUE(desktop.Exists("VLists.TXT"));  // not imported, so not backed up
}

// Names of every size, held inline and in blocks, reach the tasks as the service items have them.
TEST_F(SyncDriverTest, TasksCopyItemNamesOfEverySize) {
  std::string lines;
  for (size_t size = 1; size <= 40; ++size) {
    std::string name(size, 'a');
    // The letters depend on both place and size: size 3 gives 3, 10 and 17, so "dkr". A name cut
    // short, shifted or mixed up with a neighbour therefore differs from the expected one.
    for (size_t i = 0; i < size; ++i) name[i] = static_cast<char>('a' + (i * 7 + size) % 26);
    lines += "TASK\t" + name + "\n";
  }
  desktop.WriteFile("VLists.TXT", lines);
  EXPECT_EQ(Sync(), 0);
  // The fatal form is needed, since the next lines would otherwise go through a null pointer.
  ASSERT_NE(store.Find("TiklaProItems"), nullptr);
  ASSERT_NE(store.Find("TiklaProTasks"), nullptr);
  const auto& items = store.Find("TiklaProItems")->records;
  const auto& tasks = store.Find("TiklaProTasks")->records;
  ASSERT_EQ(items.size(), 40u);
  ASSERT_EQ(tasks.size(), 40u);
  // Comparing by index also requires the tasks to stand in the same order as the items.
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(tasks[i].data, items[i].data) << i;
    EXPECT_EQ(tasks[i].attributes, items[i].attributes) << i;
  }
}

// The write of the service items settles them against the records of the run before (the
// identical ones leave the items list): the tasks still get every name the import read.
TEST_F(SyncDriverTest, TasksGetEveryItemNameAlsoWhenTheItemsSettle) {
  desktop.WriteFile("VLists.TXT", "TASK\tDesign\nTASK\tInstall\n");
  ASSERT_EQ(Sync(), 0);
  desktop.WriteFile("VLists.TXT", "TASK\tDesign\nTASK\tTravel\nTASK\tInstall\n");
  EXPECT_EQ(Sync(), 0);
  std::vector<LogLine> lists;
  for (const LogLine& line : log) {
    if (line.text.find("Service Item") != std::string::npos ||
        line.text.find("Task") != std::string::npos) {
      lists.push_back(line);
    }
  }
  EXPECT_EQ(lists, (std::vector<LogLine>{
                       {"  Retained 2 Conduit Created Service Item records on the handheld.", -1},
                       {"  Added 1 Service Item to the handheld.", -1},
                       {"  Retained 2 Conduit Created Task records on the handheld.", -1},
                       {"  Added 1 Task to the handheld.", -1}}));
  const auto& items = store.Find("TiklaProItems")->records;
  const auto& tasks = store.Find("TiklaProTasks")->records;
  ASSERT_EQ(items.size(), 3u);
  ASSERT_EQ(tasks.size(), 3u);
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(tasks[i].data, items[i].data) << i;
}

TEST_F(SyncDriverTest, OwnListFileWritesAllEightDatabasesInOrderAndTasksCopyItems) {
  desktop.WriteFile("VLists.TXT", "TASK\tDesign\nTASK\tInstall\nTASK\tTravel\n");
  EXPECT_EQ(Sync(), 0);
  const char* names[] = {"TiklaProProjects", "TiklaProItems", "TiklaProTasks", "TiklaProEmployees",
                         "PurselAccounts",   "PurselTypes",   "PurselTrips",   "PurselPayees"};
  for (const char* name : names) EXPECT_NE(store.Find(name), nullptr) << name;
  ASSERT_EQ(store.Find("TiklaProTasks")->records.size(), 3u);
  EXPECT_EQ(store.Find("TiklaProTasks")->records[2].data,
            store.Find("TiklaProItems")->records[2].data);
  std::vector<LogLine> added;
  for (const LogLine& line : log) {
    if (line.text.rfind("  Added", 0) == 0) added.push_back(line);
  }
  EXPECT_EQ(added, (std::vector<LogLine>{{"  Added 3 Service Item to the handheld.", -1},
                                         {"  Added 3 Task to the handheld.", -1}}));
  EXPECT_EQ(log.back(), kEnd);
  EXPECT_TRUE(desktop.Exists("VLists.bak"));
}

// One list entry per list: the timer file feeds 0x07, the expense file 0x79, the own file all.
const char kTimerFile[] =
    "!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\n"
    "TIMERHDR\tHarbor Joinery\t1049209200\n"
    "!CUST\tNAME\nCUST\tAlder Homes\n"
    "!EMP\tNAME\nEMP\tDana Ruiz\n"
    "!INVITEM\tNAME\tINVITEMTYPE\nINVITEM\tSite visit\tSERV\n";
// The two ACCNT rows end up in different lists, one account and one expense type, and the VEND row
// becomes a payee.
const char kExpenseFile[] =
    "!ACCNT\tNAME\tACCNTTYPE\nACCNT\tChecking\tBANK\nACCNT\tFuel\tEXP\n"
    "!VEND\tNAME\nVEND\tTimber Supply\n";
const char kOwnFile[] = "TRIP\tPortland\n";

class ListFileBackupTest : public SyncDriverTest {
 protected:
  void WriteListFiles() {
    desktop.WriteFile("TklLists.IIF", kTimerFile);
    desktop.WriteFile("PrsLists.IIF", kExpenseFile);
    desktop.WriteFile("VLists.TXT", kOwnFile);
  }
  // Folder and name are joined with nothing between them, so the folder has to bring its own
  // separator at the end.
  LogLine Parsing(const std::string& name) const {
    return LogLine{"  Parsing " + desktop.Folder() + name, -1};
  }
};

// The counts are running totals over the files read so far: the line after the expense file still
// shows the one project, item and employee of the timer file.
LogLine Parsed(int projects, int items, int employees, int accounts, int types, int trips,
               int payees) {
  // With one-digit counts the text takes 110 characters, well within the buffer.
  char text[200];
  std::snprintf(text, sizeof text,
                "  Parsed file:\n    %d projects\n    %d items\n    %d employees\n"
                "    %d accounts\n    %d types\n    %d trips\n    %d payees\n",
                projects, items, employees, accounts, types, trips, payees);
  return LogLine{text, -1};
}

TEST_F(ListFileBackupTest, ACleanRunBacksUpEveryFileAfterItsListsAndLogsAsBefore) {
  WriteListFiles();
  EXPECT_EQ(Sync(), 0);
  // Comparing the whole log pins the order of the phases: all files are parsed, then the reports
  // are handled, and only then are the lists written.
  EXPECT_EQ(log, (std::vector<LogLine>{
                     kStart,
                     kEmpty,
                     Parsing("TklLists.IIF"),
                     Parsed(1, 1, 1, 0, 0, 0, 0),
                     {"QuickBooks Pro Company Info: \"Harbor Joinery\" 1049209200", -1},
                     Parsing("PrsLists.IIF"),
                     Parsed(1, 1, 1, 1, 1, 0, 1),
                     Parsing("VLists.TXT"),
                     Parsed(1, 1, 1, 1, 1, 1, 1),
                     kNoReports,
                     {"  Error reading QBPro Info (16387)", -1},  // a new report database
                     {"  Added 1 Project to the handheld.", -1},
                     {"  Added 1 Service Item to the handheld.", -1},
                     {"  Added 1 Task to the handheld.", -1},
                     {"  Added 1 Employee to the handheld.", -1},
                     {"  Added 1 Account to the handheld.", -1},
                     {"  Added 1 Expense Type to the handheld.", -1},
                     {"  Added 1 Trip to the handheld.", -1},
                     {"  Added 1 Payee to the handheld.", -1},
                     kEnd}));
  EXPECT_EQ(desktop.Names(),
            (std::vector<std::string>{"PrsLists.bak", "TklLists.bak", "VLists.bak"}));
}

TEST_F(ListFileBackupTest, AListNotWhollyOnTheHandheldKeepsEveryListFile) {
  // The calls of one run, in order: the report database is opened, read and closed first;
  // then each list database, in the table's order (projects, service items, tasks, employees,
  // accounts, expense types, trips, payees), is opened (and created), read once, written once
  // and closed.
  const struct {
    const char* operation;
    int nth;
    LogLine error;
  } cases[] = {
      {"SmOpenDatabase", 8, {"  Error opening Trip database on handheld. (16394).", 9}},
      {"SmWriteRecord", 4, {"  Error adding Employee record on handheld. (16394).", 9}},
      {"SmReadRecordByIndex", 6, {"  Error reading Account records from handheld. (16394).", 9}},
      {"SmCloseDatabase", 4, {"  Error closing Task database on handheld. (16394).", 9}},
      {"SmPurgeDeletedRecords", 2, {"  Error purging project from handheld.", 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.nth));
    store = hotsync::store::MemoryStore();
    for (const std::string& name : desktop.Names()) std::remove(desktop.File(name).c_str());
    WriteListFiles();
    failure = {c.operation, c.nth};
    EXPECT_EQ(Sync(), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), c.error), 1);
    EXPECT_EQ(log.back(), kEnd);
    // Every file keeps its name, also those that fed none of the failed list: imported alone
    // later, one file would replace the lists that the others filled.
    EXPECT_EQ(desktop.Names(),
              (std::vector<std::string>{"PrsLists.IIF", "TklLists.IIF", "VLists.TXT"}));
    // The next synchronization imports the kept files again together and backs them up.
    failure = {};
    EXPECT_EQ(Sync(), 0);
    EXPECT_EQ(desktop.Names(),
              (std::vector<std::string>{"PrsLists.bak", "TklLists.bak", "VLists.bak"}));
  }
}

TEST_F(SyncDriverTest, ATextTheHandheldCannotHoldWholeIsSynchronizedOnce) {
  // The handheld keeps a text up to its first zero byte and at most its field's length; the
  // entry must then be the same as its record at the next synchronization, not deleted and
  // added again with a new record id, nor rewritten.
  const std::string longName(70, 'n'), longClient(70, 'c'), longOrder(40, 'w'), longOther(40, 'o'),
      longPayee(80, 'p');
  const struct {
    const char* what;
    std::string file;
    std::string payeeKept;
  } cases[] = {
      {"a zero byte",
       std::string("PROJECT\tKitchen\0old\tSmith\0Jr\t45.5\tWO\0\t\t\nPAYEE\tCity\0Water\n", 57),
       "City"},
      {"texts longer than their fields",
       "PROJECT\t" + longClient + ":" + longName + "\t\t45.5\t" + longOrder + "\t" + longOther +
           "\t\nPAYEE\t" + longPayee + "\n",
       longPayee.substr(0, 64)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store = hotsync::store::MemoryStore();
    desktop.WriteFile("VLists.TXT", c.file);
    EXPECT_EQ(Sync(), 0);
    EXPECT_NE(std::find(log.begin(), log.end(), LogLine{"  Added 1 Project to the handheld.", -1}),
              log.end());
    const auto projects = store.Find("TiklaProProjects")->records;
    const auto payees = store.Find("PurselPayees")->records;
    ASSERT_EQ(payees.size(), 1u);
    EXPECT_EQ(payees[0].data, hotsync::database::BytesOf(testing::NameBytes(c.payeeKept)));

    desktop.WriteFile("VLists.TXT", c.file);
    EXPECT_EQ(Sync(), 0);
    for (const LogLine& line : log) {
      EXPECT_EQ(line.text.find("  Added"), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find("  Deleted"), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find("  Updated"), std::string::npos) << line.text;
    }
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  LogLine{"  Retained 1 Conduit Created Project records on the handheld.", -1}),
        log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        LogLine{"  Retained 1 Conduit Created Payee records on the handheld.", -1}),
              log.end());
    EXPECT_EQ(store.Find("TiklaProProjects")->records, projects);
    EXPECT_EQ(store.Find("PurselPayees")->records, payees);
  }
}

// An Env that throws from inside the synchronization, as an allocation failure would.
class ThrowingEnv : public platform::EnvWrapper {
 public:
  // Calls not overridden go on to the default Env, so only QueryPath fails.
  ThrowingEnv() : EnvWrapper(platform::Env::Default()) {}
  platform::PathStatus QueryPath(const std::string&) override {
    throw std::runtime_error("out of memory");
  }
};

TEST_F(SyncDriverTest, AFailureInsideTheRunStillReachesTheEndLineAndNeverEscapes) {
  // Declared before the scope that installs it, so it is still there when that scope ends.
  ThrowingEnv env;
  platform::ScopedEnv scoped(&env);
  EXPECT_EQ(Sync(), 1);
  // The index size() - 2 below would wrap around on a shorter log.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], kStart);
  EXPECT_EQ(log[log.size() - 2],
            (LogLine{"  VornSync Error: the synchronization broke off: out of memory", 21}));
  EXPECT_EQ(log.back(), kFailed);
}

// An Env that throws once the three list files were opened: the run breaks off after the
// import, before any list is on the handheld.
class ThrowingAfterImportEnv : public platform::EnvWrapper {
 public:
  ThrowingAfterImportEnv() : EnvWrapper(platform::Env::Default()) {}
  Status OpenForReading(const std::string& path,
                        std::unique_ptr<platform::ReadableFile>* file) override {
    for (const char* name : {"TklLists.IIF", "PrsLists.IIF", "VLists.TXT"}) {
      const std::string suffix = target()->PathSeparator() + std::string(name);
      if (path.size() > suffix.size() &&
          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        ++listFilesOpened_;
      }
    }
    return target()->OpenForReading(path, file);
  }
  platform::PathStatus QueryPath(const std::string& path) override {
    if (listFilesOpened_ == 3) throw std::runtime_error("out of memory");
    return target()->QueryPath(path);
  }

 private:
  int listFilesOpened_ = 0;
};

TEST_F(ListFileBackupTest, ARunThatBreaksOffLeavesEveryListFileUnderItsName) {
  WriteListFiles();
  ThrowingAfterImportEnv env;
  {
    platform::ScopedEnv scoped(&env);
    EXPECT_EQ(Sync(), 1);
  }
  for (const char* name : {"TklLists.IIF", "PrsLists.IIF", "VLists.TXT"}) {
    // One parsing line for each file proves that the import was done before the throw; a run
    // broken off earlier would keep the files too and show nothing about this case.
    EXPECT_EQ(std::count(log.begin(), log.end(), Parsing(name)), 1) << name;
  }
  EXPECT_EQ(log.back(), kFailed);
  EXPECT_EQ(log[log.size() - 2],
            (LogLine{"  VornSync Error: the synchronization broke off: out of memory", 21}));
  EXPECT_EQ(desktop.Names(),
            (std::vector<std::string>{"PrsLists.IIF", "TklLists.IIF", "VLists.TXT"}));
}

// Notes every key opened, and at which depth of registry holds.
class RegistryHoldRecordingEnv : public platform::EnvWrapper {
 public:
  RegistryHoldRecordingEnv() : EnvWrapper(platform::CurrentEnv()) {}
  std::unique_ptr<platform::RegistryKey> OpenUserKey(const std::string& subKey,
                                                     std::string* problem) override {
    openedAtDepth.push_back(depth);
    return EnvWrapper::OpenUserKey(subKey, problem);
  }
  void HoldRegistry() override {
    if (depth++ == 0) ++outermostHolds;
    EnvWrapper::HoldRegistry();
  }
  void ReleaseRegistry() override {
    --depth;
    EnvWrapper::ReleaseRegistry();
  }
  int depth = 0;
  int outermostHolds = 0;
  std::vector<int> openedAtDepth;
};

// Every setting of a synchronization (the folders, the file names, the switches) is read from
// one reading of the registry, held from the synchronization's start to its end.
TEST_F(SyncDriverTest, EverySettingOfASynchronizationComesFromOneReadingOfTheRegistry) {
  ASSERT_TRUE(registry.SetValues({testing::RegistryValue::Text("InputPath", desktop.Folder()),
                                  testing::RegistryValue::Dword("ReplaceLists", 1)}));
  desktop.WriteFile("VLists.TXT", "TRIP\tBoston\n");
  RegistryHoldRecordingEnv env;
  {
    platform::ScopedEnv scoped(&env);
    EXPECT_EQ(Sync(), 0);
  }
  EXPECT_EQ(env.depth, 0);
  EXPECT_EQ(env.outermostHolds, 1);
  ASSERT_FALSE(env.openedAtDepth.empty());
  EXPECT_EQ(*std::min_element(env.openedAtDepth.begin(), env.openedAtDepth.end()), 2)
      << "each key opened within the synchronization's hold and its search's";
  EXPECT_TRUE(desktop.Exists("VLists.bak"));
}

TEST_F(SyncDriverTest, NoPropertiesRecordIsRefused) {
  hotsync::session::HostSession session(&store);
  EXPECT_EQ(OpenConduit(nullptr, nullptr), 1);
  EXPECT_EQ(session.CallCount(""), 0);
}

}  // namespace
}  // namespace vornsync
