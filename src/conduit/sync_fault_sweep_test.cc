// Fails each Sync Manager call of a whole synchronization in turn (once, in a burst, and for
// ever from it on, with every code a host returns), and checks what users rely on afterwards:
// the run reaches its end line, no report is lost or left half-written, no list entry is
// duplicated, no list file is used up before its lists are on the handheld, and the next
// synchronization brings the handheld to the state a run without the fault gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conduit/conduit_api.h"
#include "handheld/layouts.h"
#include "host/sync_manager.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "tests/support/handheld_records.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"
#include "util/byte_order.h"

namespace vornsync {
namespace {

using hotsync::database::Bytes;
using hotsync::database::Database;
using hotsync::database::Record;

const char kTimerFile[] =
    "!TIMERHDR\tVER\tREL\tCOMPANYNAME\tIMPORTEDBEFORE\tFROMTIMER\tCOMPANYCREATETIME\r\n"
    "TIMERHDR\t8\t0\tHarbor Joinery\tN\tY\t1049209200\r\n"
    "!CUST\tNAME\tHIDDEN\tRATE\r\n"
    "CUST\tAlder Homes\tN\t45.50\r\n"
    "CUST\tAlder Homes:Kitchen\tN\t50\r\n"
    "CUST\tBirch Ltd\tY\t\r\n"
    "!EMP\tNAME\r\n"
    "EMP\tDana Ruiz\r\n"
    "EMP\tLee Park\r\n"
    "!INVITEM\tNAME\tINVITEMTYPE\r\n"
    "INVITEM\tCabinet install\tSERV\r\n"
    "INVITEM\tHinges\tINVENTORY\r\n"
    "INVITEM\tSite visit\tSERV\r\n";
const char kExpenseFile[] =
    "!ACCNT\tNAME\tACCNTTYPE\r\n"
    "ACCNT\tChecking\tBANK\r\n"
    "ACCNT\tFuel\tEXP\r\n"
    "!VEND\tNAME\r\n"
    "VEND\tTimber Supply\r\n";
const char kOwnFile[] = "TRIP\tPortland\nTRIP\tSalem\n";

Bytes ProjectRecord(const std::string& name, const std::string& client, uint32_t marker,
                    int32_t rate) {
  return hotsync::database::BytesOf(
      testing::ProjectBytes({.name = name, .client = client, .rateWhole = rate}, marker));
}

Bytes NameRecord(const std::string& name) {
  return hotsync::database::BytesOf(testing::NameBytes(name));
}

Bytes ReportRecord(uint8_t month, uint8_t day, uint8_t kind, const std::string& name,
                   const std::string& body) {
  return testing::ReportRecordBytes(testing::ReportDate(26, month, day), kind, name, body);
}

struct Report {
  uint32_t id;
  std::string file;     // the file it becomes
  std::string content;  // what the file holds
};
const Report kReports[] = {
    {21, "Week 12 3-7.csv", "Date,Hours\r\n3/7,8\r\n"},
    {22, "Invoices 3-8.iif", "!TRNS\tDATE\r\nTRNS\t3/8\r\n"},
};

std::vector<Database> Handheld() {
  Database projects{.name = "TiklaProProjects",
                    .version = 2,
                    .type = FourCC("TPrj"),
                    .creator = FourCC("Vrn?"),
                    .uniqueIdSeed = 100};
  projects.records = {
      {1, 0, 0, ProjectRecord("Kitchen", "Alder Homes", 1, 40)},  // changed on the desktop
      {2, 0, 0, ProjectRecord("Old job", "Gone Co", 1, 10)},      // stale
      {3, 0, 0, ProjectRecord("My own", "", 0, 0)},               // the user's own
  };
  Database employees{.name = "TiklaProEmployees",
                     .version = 2,
                     .type = FourCC("TEmp"),
                     .creator = FourCC("Vldg"),
                     .uniqueIdSeed = 100};
  employees.records = {{4, 0, 1, NameRecord("Dana Ruiz")}, {5, 0, 0, NameRecord("Custom")}};
  Database reports = testing::ReportDatabase(
      {
          {21, 0x40, 0, ReportRecord(3, 7, 1, "Week 12", "Date,Hours\n3/7,8\n")},
          {22, 0x40, 0, ReportRecord(3, 8, 0, "Invoices", "!TRNS\tDATE\nTRNS\t3/8\n")},
          {23, 0x00, 0, ReportRecord(3, 1, 2, "Sent before", "old\n")},
          {24, 0xC0, 0, ReportRecord(3, 2, 2, "Thrown away", "gone\n")},
      },
      testing::ReportAppInfo(/*removeAfterTransfer=*/true));
  reports.uniqueIdSeed = 100;
  return {projects, employees, reports};
}

// A record as a short readable text: its category and bytes, non-printing ones as \xx.
std::string Describe(const Record& record) {
  std::string text = std::to_string(record.category) + ":";
  for (uint8_t byte : record.data) {
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\%02x", byte);
      text += hex;
    }
  }
  return text;
}

// The list databases' records without their ids, sorted: what a user sees of the lists.
std::map<std::string, std::vector<std::string>> Lists(hotsync::store::MemoryStore& store) {
  std::map<std::string, std::vector<std::string>> lists;
  for (Database* db : store.List()) {
    if (db->name == "LedgrioDB") continue;
    auto& records = lists[db->name];
    for (const Record& r : db->records) records.push_back(Describe(r));
    std::sort(records.begin(), records.end());
  }
  return lists;
}

// The calls that fail in one run: calls first to first + count - 1 of operation ("" counts
// every Sm* call), or every call from first on when count is 0.
struct FaultPlan {
  std::string operation;
  int first = 0;  // 0: no fault
  int count = 1;
  int32_t code = kSmErrStorage;
};

std::string Describe(const FaultPlan& plan) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(plan.code));
  std::string calls = plan.count == 0   ? "from call " + std::to_string(plan.first) + " on"
                      : plan.count == 1 ? "call " + std::to_string(plan.first)
                                        : "calls " + std::to_string(plan.first) + "-" +
                                              std::to_string(plan.first + plan.count - 1);
  return (plan.operation.empty() ? "Sm*" : plan.operation) + " " + calls + " fails with " + code;
}

// Every code other than success that a host returns.
const int32_t kCodes[] = {kSmErrGeneric,        kSmErrBadArgument,   kSmErrNotFound,
                          kSmErrAlreadyOpen,    kSmErrAlreadyExists, kSmErrDatabaseFull,
                          kSmErrRecordTooLarge, kSmErrTooManyOpen,   kSmErrReadOnly,
                          kSmErrStorage,        kSmErrNoSession};
// The same without "not found": to a read by index it says that the database ends there,
// which a conduit must believe, so it is no fault there. The sweep over every call, whichever
// operation a call is, rotates these; "not found" is failed at chosen calls.
const int32_t kFailureCodes[] = {kSmErrGeneric,       kSmErrBadArgument,  kSmErrAlreadyOpen,
                                 kSmErrAlreadyExists, kSmErrDatabaseFull, kSmErrRecordTooLarge,
                                 kSmErrTooManyOpen,   kSmErrReadOnly,     kSmErrStorage,
                                 kSmErrNoSession};
constexpr size_t kFailureCodeCount = sizeof kFailureCodes / sizeof kFailureCodes[0];

// The list files of the desktop and the list bits each feeds.
struct ListFileFed {
  const char* name;
  const char* backup;
  uint16_t listBits;
};
const ListFileFed kListFiles[] = {
    {"TklLists.IIF", "TklLists.bak", 0x07},
    {"PrsLists.IIF", "PrsLists.bak", 0x79},
    {"VLists.TXT", "VLists.bak", 0xFFFF},
};

class SweepRun {
 public:
  SweepRun() {
    std::memset(&properties_, 0, sizeof properties_);
    std::string folder = desktop.Folder();
    std::memcpy(properties_.desktopFolder, folder.data(), folder.size());
    properties_.firstDatabase = "LedgrioDB";
    WriteListFiles();
  }
  void WriteListFiles() {
    desktop.WriteFile("TklLists.IIF", kTimerFile);
    desktop.WriteFile("PrsLists.IIF", kExpenseFile);
    desktop.WriteFile("VLists.TXT", kOwnFile);
  }
  // One synchronization under plan. Returns the number of Sm* calls made.
  int Sync(const FaultPlan& plan = {}) {
    hotsync::session::HostSession session(&store);
    if (plan.first > 0) session.FailCalls(plan.operation, plan.first, plan.count, plan.code);
    result = OpenConduit(nullptr, &properties_);
    log = session.log();
    return session.CallCount("");
  }

  testing::TempDir desktop;
  hotsync::store::MemoryStore store{Handheld()};
  int32_t result = -1;
  std::vector<hotsync::session::LogLine> log;

 private:
  SyncProperties properties_;
};

// What one sweep saw, for the figures it reports.
struct SweepFigures {
  int runs = 0;
  int filesKept = 0;          // runs that left at least one list file under its name
  int allFilesKept = 0;       // runs that left all three
  int listsIncomplete = 0;    // runs after which a list database differs from a clean run's
  int reportsSavedTwice = 0;  // runs after whose next run a report file was there twice
};

// The files of report on the desktop, under its name or a numbered one ("Week 12 3-7 0.csv");
// each must hold the whole report.
int ReportFiles(const testing::TempDir& desktop, const Report& report) {
  const std::string name = report.file;
  const size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot);
  const std::string extension = name.substr(dot);
  int count = 0;
  for (const std::string& file : desktop.Names()) {
    if (file.size() < name.size() || file.compare(0, stem.size(), stem) != 0 ||
        file.compare(file.size() - extension.size(), extension.size(), extension) != 0) {
      continue;
    }
    ++count;
    EXPECT_EQ(desktop.ReadFile(file), report.content) << file << " is not the whole report";
  }
  return count;
}

class SyncFaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SweepRun clean;
    total_ = clean.Sync();
    ASSERT_EQ(clean.result, 0);
    ASSERT_GT(total_, 20);
    const auto once = Lists(clean.store);
    clean.WriteListFiles();
    clean.Sync();
    expectedLists_ = Lists(clean.store);
    // A run without a fault leaves the lists as the next one does.
    ASSERT_EQ(once, expectedLists_);
  }

  // One synchronization under plan, the checks of its outcome, and the next one without it.
  void Check(const FaultPlan& plan) {
    SCOPED_TRACE(Describe(plan));
    ++figures_.runs;
    SweepRun run;
    run.Sync(plan);
    EXPECT_EQ(run.result, 0);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back().text, "VornSync Conduit End");

    // Every report is on the handheld or whole on the desktop; no file is partial.
    std::set<std::string> files;
    for (const std::string& name : run.desktop.Names()) files.insert(name);
    const Database* reports = run.store.Find("LedgrioDB");
    for (const Report& report : kReports) {
      bool onHandheld = reports != nullptr &&
                        std::any_of(reports->records.begin(), reports->records.end(),
                                    [&](const Record& r) { return r.uniqueId == report.id; });
      int onDesktop = ReportFiles(run.desktop, report);
      EXPECT_TRUE(onHandheld || onDesktop > 0) << report.file << " was lost";
      EXPECT_LE(onDesktop, 1) << report.file;
    }

    // No list entry twice.
    const auto lists = Lists(run.store);
    for (const auto& [name, records] : lists) {
      for (size_t i = 1; i < records.size(); ++i) {
        EXPECT_NE(records[i - 1], records[i]) << name << " holds an entry twice";
      }
    }

    // A list file is used up only when every database it fed holds the lists of a clean run;
    // otherwise it keeps its name for the next synchronization.
    int kept = 0;
    for (const ListFileFed& file : kListFiles) {
      const bool backedUp = files.count(file.backup) != 0;
      EXPECT_NE(backedUp, files.count(file.name) != 0) << file.name;
      if (!backedUp) {
        ++kept;
        continue;
      }
      for (const ListKind& kind : kListKinds) {
        if ((kind.listBit & file.listBits) == 0) continue;
        auto found = lists.find(kind.databaseName);
        EXPECT_TRUE(found != lists.end() && found->second == expectedLists_.at(kind.databaseName))
            << file.name << " was backed up without its " << kind.label << " list";
      }
    }
    if (kept > 0) ++figures_.filesKept;
    if (kept == 3) ++figures_.allFilesKept;
    if (lists != expectedLists_) ++figures_.listsIncomplete;

    // The next synchronization heals: the lists end as a run without the fault leaves them,
    // every report is on the desktop, and every list file has its backup name.
    run.WriteListFiles();
    run.Sync();
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(Lists(run.store), expectedLists_);
    bool twice = false;
    for (const Report& report : kReports) {
      int onDesktop = ReportFiles(run.desktop, report);
      EXPECT_GE(onDesktop, 1) << report.file << " was never transferred";
      twice = twice || onDesktop > 1;
    }
    // After a single failed call no report is transferred twice. After several, a report whose
    // file was saved but whose record could be neither deleted nor finished stays a changed
    // report and is saved once more (under a numbered name): counted, since the report
    // transfer cannot tell it from a report changed again.
    if (plan.count == 1) {
      EXPECT_FALSE(twice) << "a report was transferred twice";
    } else if (twice) {
      ++figures_.reportsSavedTwice;
    }
    for (const ListFileFed& file : kListFiles) {
      EXPECT_TRUE(run.desktop.Exists(file.backup) && !run.desktop.Exists(file.name)) << file.name;
    }
  }

  void PrintFigures(const char* sweep) const {
    std::printf(
        "%s: %d Sm* calls a run; %d runs, %d left a list file under its name (%d all "
        "three), %d left a list database unlike a clean run's, %d saved a report twice "
        "by the next run\n",
        sweep, total_, figures_.runs, figures_.filesKept, figures_.allFilesKept,
        figures_.listsIncomplete, figures_.reportsSavedTwice);
  }

  testing::RegistryFixture registry_;
  int total_ = 0;
  std::map<std::string, std::vector<std::string>> expectedLists_;
  SweepFigures figures_;
};

// Each call of a whole synchronization fails once with kSmErrStorage, then once, in a burst
// of three and for ever from it on with the other codes rotating over the positions, so that
// every code meets every kind of call.
TEST_F(SyncFaultSweepTest, EveryCallFailingOnceInABurstOrForEver) {
  const struct {
    const char* name;
    int count;
    int32_t code;  // 0: the codes rotate
  } modes[] = {
      {"once, storage", 1, kSmErrStorage}, {"once", 1, 0}, {"burst", 3, 0}, {"for ever", 0, 0}};
  for (size_t mode = 0; mode < 4; ++mode) {
    figures_ = SweepFigures();
    for (int first = 1; first <= total_; ++first) {
      const int32_t code =
          modes[mode].code != 0
              ? modes[mode].code
              : kFailureCodes[(static_cast<size_t>(first) + mode * 4) % kFailureCodeCount];
      Check(FaultPlan{"", first, modes[mode].count, code});
      if (HasFatalFailure()) return;
    }
    PrintFigures(modes[mode].name);
  }
}

// Every code at chosen calls: the database list, the report database, a list database's
// open and creation, reads, the blocks, writes, deletes, the purge, the close and the finish.
// Reads 1-5 are the report database's four records and its end, 6-9 the projects database's
// three records and its end: "not found" is failed only at an end, where it is the truth.
TEST_F(SyncFaultSweepTest, EveryCodeAtChosenCalls) {
  const std::pair<const char*, int> positions[] = {
      {"SmReadDatabaseList", 1},    {"SmOpenDatabase", 1},      {"SmOpenDatabase", 2},
      {"SmCreateDatabase", 1},      {"SmReadRecordByIndex", 2}, {"SmReadRecordByIndex", 6},
      {"SmReadRecordByIndex", 8},   {"SmReadRecordByIndex", 9}, {"SmReadAppInfoBlock", 1},
      {"SmWriteAppInfoBlock", 1},   {"SmDeleteRecord", 1},      {"SmDeleteRecord", 3},
      {"SmPurgeDeletedRecords", 2}, {"SmWriteRecord", 1},       {"SmWriteRecord", 4},
      {"SmCloseDatabase", 2},       {"SmFinishDatabase", 1},
  };
  for (const auto& [operation, nth] : positions) {
    const bool readWithin = std::string(operation) == "SmReadRecordByIndex" && nth != 9;
    for (int32_t code : kCodes) {
      if (readWithin && code == kSmErrNotFound) continue;
      Check(FaultPlan{operation, nth, 1, code});
      if (HasFatalFailure()) return;
    }
  }
  PrintFigures("chosen calls");
}

}  // namespace
}  // namespace vornsync
