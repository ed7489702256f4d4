#include "handheld/data_format_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/sync_manager.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "tests/support/handheld_records.h"

namespace vornsync {
namespace {

using hotsync::database::Database;

// A database of the list; the store lists databases by name, so names set the order.
constexpr auto& Db = testing::EmptyDatabase;

// The four time-tracking list databases in the current format.
std::vector<Database> CurrentFour() {
  return {Db("TiklaProEmployees", "TEmp", "Vldg", 2), Db("TiklaProItems", "TItm", "Vldg", 2),
          Db("TiklaProProjects", "TPrj", "Vrn?", 2), Db("TiklaProTasks", "TTsk", "Vorn", 2)};
}

// Other databases, named "Other000", "Other001", ... (listed before the four), or with
// another prefix.
std::vector<Database> Others(int count, const char* prefix = "Other") {
  std::vector<Database> out;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d", prefix, i);
    out.push_back(Db(name, "DATA", "abcd", 1));
  }
  return out;
}

std::vector<Database> Join(std::vector<Database> a, const std::vector<Database>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Checked {
  bool current;
  int pages;  // SmReadDatabaseList calls
};

Checked Check(std::vector<Database> databases,
              void (*faults)(hotsync::session::HostSession&) = nullptr) {
  hotsync::store::MemoryStore store(std::move(databases));
  hotsync::session::HostSession session(&store);
  if (faults != nullptr) faults(session);
  bool current = CheckHandheldDataFormat();
  return {current, session.CallCount("SmReadDatabaseList")};
}

TEST(DataFormatCheckTest, OnlyVersionTwoOfTheFourListDatabasesIsCurrent) {
  struct Case {
    const char* what;
    std::vector<Database> databases;
    bool current;
  };
  const std::vector<Case> cases = {
      {"no database at all", {}, true},
      {"none of the four", Others(3), true},
      {"the four in version 2", CurrentFour(), true},
      {"employees in version 1", {Db("TiklaProEmployees", "TEmp", "Vldg", 1)}, false},
      {"items in version 3", {Db("TiklaProItems", "TItm", "Vldg", 3)}, false},
      {"projects of another creator", {Db("TiklaProProjects", "TPrj", "Vldg", 2)}, false},
      {"projects in version 1", {Db("TiklaProProjects", "TPrj", "Vrn?", 1)}, false},
      {"tasks of any creator", {Db("TiklaProTasks", "TTsk", "zzzz", 2)}, true},
      {"employees of any creator", {Db("TiklaProEmployees", "TEmp", "zzzz", 2)}, true},
      {"expense and report databases are not looked at",
       {Db("LedgrioDB", "LRpt", "VLdg", 1), Db("PurselAccounts", "PPmt", "VPrs", 1)},
       true},
      {"an old one after other databases", Join(Others(5), {Db("Zz", "TTsk", "Vorn", 0)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Check(c.databases).current, c.current);
  }
}

TEST(DataFormatCheckTest, StopsOnceTheFourCurrentDatabasesWereSeen) {
  // "Zz" is listed after the four: it is never looked at.
  Checked c = Check(Join(CurrentFour(), {Db("Zz", "TEmp", "Vldg", 1)}));
  EXPECT_TRUE(c.current);

  // Once an old database is seen, no further page is read.
  c = Check(Join({Db("Aa", "TItm", "Vldg", 1)}, Others(150)));
  EXPECT_FALSE(c.current);
  EXPECT_EQ(c.pages, 1);

  // The four seen on the first page: the second page is not read.
  c = Check(Join(CurrentFour(), Others(150, "Zz")));
  EXPECT_TRUE(c.current);
  EXPECT_EQ(c.pages, 1);
}

TEST(DataFormatCheckTest, ReadsPagesOfAHundredUntilAShortOne) {
  // Exactly 100: the first page is full, so a second one is asked for from 100; it delivers
  // nothing and the check ends.
  Checked c = Check(Others(100));
  EXPECT_TRUE(c.current);
  EXPECT_EQ(c.pages, 2);

  // 250 with an old database listed last: pages from 0, 100 and 200, and the third one holds it.
  c = Check(Join(Others(249), {Db("Zz", "TPrj", "Vrn?", 1)}));
  EXPECT_FALSE(c.current);
  EXPECT_EQ(c.pages, 3);

  c = Check(Others(250));
  EXPECT_TRUE(c.current);
  EXPECT_EQ(c.pages, 3);

  // Entry 100 opens the second page: it is looked at.
  c = Check(Join(Others(100), {Db("Zz", "TTsk", "Vorn", 3)}));
  EXPECT_FALSE(c.current);
  EXPECT_EQ(c.pages, 2);
}

TEST(DataFormatCheckTest, AFailedReadEndsTheCheckWithWhatWasSeen) {
  // The first page fails: the check passes.
  Checked c = Check({Db("TiklaProItems", "TItm", "Vldg", 1)}, [](hotsync::session::HostSession& s) {
    s.FailCall("SmReadDatabaseList", 1, kSmErrStorage);
  });
  EXPECT_TRUE(c.current);
  EXPECT_EQ(c.pages, 1);

  // The second page fails: what the first showed stands, the third is not read.
  c = Check(Join(Others(250), {Db("Zz", "TItm", "Vldg", 1)}), [](hotsync::session::HostSession& s) {
    s.FailCall("SmReadDatabaseList", 2, kSmErrStorage);
  });
  EXPECT_TRUE(c.current);
  EXPECT_EQ(c.pages, 2);
}

}  // namespace
}  // namespace vornsync
