// OpenConduit driven as the host drives it, over the in-memory handheld; whole logs compared.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "conduit/conduit_api.h"
#include "host/sync_manager.h"
#include "hotsync/host_session.h"
#include "hotsync/memory_store.h"
#include "platform/env.h"
#include "tests/support/handheld_records.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornsync {
namespace {

using hotsync::Database;
using hotsync::LogLine;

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
    std::memset(&properties, 0, sizeof properties);
    std::string folder = desktop.Folder();
    std::memcpy(properties.desktopFolder, folder.data(), folder.size());
    properties.firstDatabase = "LedgrioDB";
  }

  int32_t Sync(int32_t type = kSyncFast) {
    properties.syncType = type;
    hotsync::HostSession session(&store);
    int32_t result = OpenConduit(nullptr, &properties);
    log = session.log();
    calls = session.CallCount("");
    return result;
  }

  testing::TempDir desktop;
  testing::RegistryFixture registry;
  hotsync::MemoryStore store;
  SyncProperties properties;
  std::vector<LogLine> log;
  int calls = 0;
};

TEST_F(SyncDriverTest, DoNothingLogsOneLineAndTouchesNothing) {
  desktop.WriteFile("VLists.TXT", "TRIP\tBoston\n");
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
  store.Add(testing::EmptyDatabase("TiklaProProjects", "TPrj", "Vrn?", 1));
  desktop.WriteFile("VLists.TXT", "TRIP\tBoston\n");
  Database before = *store.Find("TiklaProProjects");
  EXPECT_EQ(Sync(), 1);
  EXPECT_EQ(log, (std::vector<LogLine>{kStart, kEmpty, kOldFormat, kNoReports, kFailed}));
  EXPECT_EQ(*store.Find("TiklaProProjects"), before);
  EXPECT_EQ(store.Find("PurselTrips"), nullptr);
  EXPECT_TRUE(desktop.Exists("VLists.TXT"));  // not imported, so not backed up
}

TEST_F(SyncDriverTest, OwnListFileWritesAllEightDatabasesInOrderAndTasksCopyItems) {
  desktop.WriteFile("VLists.TXT", "TASK\tDesign\nTASK\tInstall\nTASK\tTravel\n");
  EXPECT_EQ(Sync(), 0);
  const char* names[] = {"TiklaProProjects", "TiklaProItems", "TiklaProTasks",
                         "TiklaProEmployees", "PurselAccounts", "PurselTypes", "PurselTrips",
                         "PurselPayees"};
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

// An Env that throws from inside the synchronization, as an allocation failure would.
class ThrowingEnv : public platform::EnvWrapper {
 public:
  ThrowingEnv() : EnvWrapper(platform::Env::Default()) {}
  platform::PathStatus QueryPath(const std::string&) override {
    throw std::runtime_error("out of memory");
  }
};

TEST_F(SyncDriverTest, AFailureInsideTheRunStillReachesTheEndLineAndNeverEscapes) {
  ThrowingEnv env;
  platform::ScopedEnv scoped(&env);
  EXPECT_EQ(Sync(), 1);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], kStart);
  EXPECT_EQ(log[log.size() - 2],
            (LogLine{"  VornSync Error: the synchronization broke off: out of memory", 21}));
  EXPECT_EQ(log.back(), kFailed);
}

TEST_F(SyncDriverTest, NoPropertiesRecordIsRefused) {
  hotsync::HostSession session(&store);
  EXPECT_EQ(OpenConduit(nullptr, nullptr), 1);
  EXPECT_EQ(session.CallCount(""), 0);
}

}  // namespace
}  // namespace vornsync
