// Fails each Sync Manager call of a whole synchronization in turn, and checks what users rely on
// afterwards: the run reaches its end line, no report is lost or left half-written, no list
// entry is duplicated, and the next synchronization brings the handheld to the state a run
// without the fault gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conduit/conduit_api.h"
#include "host/sync_manager.h"
#include "hotsync/host_session.h"
#include "hotsync/memory_store.h"
#include "tests/support/handheld_records.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"
#include "util/byte_order.h"

namespace vornsync {
namespace {

using hotsync::Bytes;
using hotsync::Database;
using hotsync::Record;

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
  return hotsync::BytesOf(testing::ProjectBytes({.name = name, .client = client, .rateWhole = rate},
                                                marker));
}

Bytes NameRecord(const std::string& name) { return hotsync::BytesOf(testing::NameBytes(name)); }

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
  Database projects{.name = "TiklaProProjects", .version = 2,
                    .type = FourCC("TPrj"), .creator = FourCC("Vrn?"), .uniqueIdSeed = 100};
  projects.records = {
      {1, 0, 0, ProjectRecord("Kitchen", "Alder Homes", 1, 40)},  // changed on the desktop
      {2, 0, 0, ProjectRecord("Old job", "Gone Co", 1, 10)},       // stale
      {3, 0, 0, ProjectRecord("My own", "", 0, 0)},                // the user's own
  };
  Database employees{.name = "TiklaProEmployees", .version = 2,
                     .type = FourCC("TEmp"), .creator = FourCC("Vldg"), .uniqueIdSeed = 100};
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
std::map<std::string, std::vector<std::string>> Lists(hotsync::MemoryStore& store) {
  std::map<std::string, std::vector<std::string>> lists;
  for (Database* db : store.List()) {
    if (db->name == "LedgrioDB") continue;
    auto& records = lists[db->name];
    for (const Record& r : db->records) records.push_back(Describe(r));
    std::sort(records.begin(), records.end());
  }
  return lists;
}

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
  // One synchronization; faultAt 0 injects nothing. Returns the number of Sm* calls made.
  int Sync(int faultAt) {
    hotsync::HostSession session(&store);
    if (faultAt > 0) session.FailCall("", faultAt, kSmErrStorage);
    result = OpenConduit(nullptr, &properties_);
    log = session.log();
    return session.CallCount("");
  }

  testing::TempDir desktop;
  hotsync::MemoryStore store{Handheld()};
  int32_t result = -1;
  std::vector<hotsync::LogLine> log;

 private:
  SyncProperties properties_;
};

TEST(SyncFaultSweepTest, EveryFailedCallLeavesNoLossNoDuplicateAndHealsNextTime) {
  testing::RegistryFixture registry;
  SweepRun clean;
  int total = clean.Sync(0);
  ASSERT_EQ(clean.result, 0);
  ASSERT_GT(total, 20);
  clean.WriteListFiles();
  clean.Sync(0);
  const auto expectedLists = Lists(clean.store);

  for (int faultAt = 1; faultAt <= total; ++faultAt) {
    SCOPED_TRACE("fault at Sync Manager call " + std::to_string(faultAt));
    SweepRun run;
    run.Sync(faultAt);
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
      bool onDesktop = files.count(report.file) != 0;
      EXPECT_TRUE(onHandheld || onDesktop) << report.file << " was lost";
      if (onDesktop) {
        EXPECT_EQ(run.desktop.ReadFile(report.file), report.content);
      }
    }

    // No list entry twice.
    for (const auto& [name, records] : Lists(run.store)) {
      for (size_t i = 1; i < records.size(); ++i) {
        EXPECT_NE(records[i - 1], records[i]) << name << " holds an entry twice";
      }
    }

    // The next synchronization heals: the lists end as a run without the fault leaves them,
    // and every report is on the desktop once.
    run.WriteListFiles();
    run.Sync(0);
    EXPECT_EQ(Lists(run.store), expectedLists);
    for (const Report& report : kReports) {
      EXPECT_EQ(run.desktop.ReadFile(report.file), report.content) << report.file;
    }
    size_t reportFiles = 0;
    for (const std::string& name : run.desktop.Names()) {
      if (name.find(".csv") != std::string::npos || name.find(".iif") != std::string::npos) {
        if (name.find("Lists") == std::string::npos) ++reportFiles;
      }
    }
    EXPECT_EQ(reportFiles, 2u) << "a report was transferred twice";
  }
}

}  // namespace
}  // namespace vornsync
