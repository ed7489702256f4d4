#include "handheld/list_synchronizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "handheld/list_settling_reference.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "tests/support/list_items.h"
#include "util/byte_order.h"

namespace hotsync::session {

// googletest finds this by argument-dependent lookup when a comparison fails, so it has to stand
// in the namespace of LogLine. The quotes make the leading blanks of a log text visible.
void PrintTo(const LogLine& line, std::ostream* os) {
  *os << "{\"" << line.text << "\", " << line.activity << "}";
}

}  // namespace hotsync::session

namespace hotsync::database {

void PrintTo(const Record& record, std::ostream* os) {
  *os << "{id " << record.uniqueId << ", attr " << int{record.attributes} << ", cat "
      << int{record.category} << ", " << record.data.size() << " bytes:";
  for (uint8_t b : record.data) {
    if (b >= 0x20 && b < 0x7F) {
      *os << ' ' << static_cast<char>(b);
    } else {
      *os << " \\x"
          << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
    }
  }
  *os << "}";
}

}  // namespace hotsync::database

namespace vornsync {
namespace {

using hotsync::database::Database;
using hotsync::database::Record;
using hotsync::session::HostSession;
using hotsync::session::LogLine;
using hotsync::store::MemoryStore;
using testing::CustomProjectRecord;
using testing::DescribeList;
using testing::Hex;
using testing::MakeName;
using testing::MakeProject;
using testing::NameBytes;
using testing::NameRecord;
using testing::ProjectBytes;
using testing::ProjectFields;
using testing::ProjectRecord;
using testing::RecordOf;

// The names serve both to build a database and to construct its synchronizer; Write looks the
// result up under the synchronizer's name, so the two must agree.
constexpr const char* kProjectsName = "TiklaProProjects";
constexpr const char* kEmployeesName = "TiklaProEmployees";

// The version and attributes set here are also what AMissingDatabaseIsCreatedAndEveryItemAdded
// expects of a database the synchronizer creates itself, so a change here needs the same change
// there.
Database ListDatabase(const std::string& name, uint32_t creator, uint32_t type,
                      std::vector<Record> records) {
  Database db;
  db.name = name;
  db.attributes = 0x0008;
  db.version = 2;
  db.creator = creator;
  db.type = type;
  // The seed lies above the hand-written ids from 0x101 on and the random ones from 0x100 to
  // 0x126. The random comparison also checks its value after the run.
  db.uniqueIdSeed = 0x1000;
  db.records = std::move(records);
  return db;
}

Database ProjectsDb(std::vector<Record> records) {
  return ListDatabase(kProjectsName, FourCC("Vrn?"), FourCC("TPrj"), std::move(records));
}

Database EmployeesDb(std::vector<Record> records) {
  return ListDatabase(kEmployeesName, FourCC("Vldg"), FourCC("TEmp"), std::move(records));
}

// Name, creator, type and version are those of ProjectsDb. The first argument is the label that
// appears in the log lines, as in "Added 3 Project to the handheld."
CProjectListSynchronizer Projects() {
  return CProjectListSynchronizer("Project", kProjectsName, FourCC("Vrn?"), FourCC("TPrj"), 2);
}

CNameListSynchronizer Employees() {
  return CNameListSynchronizer("Employee", kEmployeesName, FourCC("Vldg"), FourCC("TEmp"), 2);
}

// The list owns its items, and WriteList may remove or exchange them. A test that runs twice
// therefore builds the list again before the second run.
ItemList ProjectList(const std::vector<ProjectFields>& fields) {
  ItemList list;
  for (const auto& f : fields) list.push_back(MakeProject(f));
  return list;
}

ItemList NameList(const std::vector<std::string>& names) {
  ItemList list;
  for (const auto& n : names) list.push_back(MakeName(n));
  return list;
}

// Lines that report counts carry activity -1. Error lines have an activity of their own (9, 10 or
// 11 in these tests) and are written out as LogLine.
LogLine Plain(const std::string& text) { return LogLine{text, -1}; }

// A record the conduit adds; the host chooses its id.
Record Added(const std::string& bytes, uint8_t category) { return RecordOf(0, bytes, category); }

// Everything is held by value, so a test can inspect it after the store and the session are gone.
// The database stays empty when the store has none under the synchronizer's name.
struct Outcome {
  std::vector<LogLine> log;
  std::optional<Database> database;  // the list database afterwards
  int writes = 0;                    // SmWriteRecord calls
  int deletes = 0;                   // SmDeleteRecord calls
  int calls = 0;                     // every Sm* call
  bool closed = false;               // the synchronizer's handle is 0 again
  bool whole = false;                // what WriteList returned: the list is wholly there
};

// Runs WriteList on a memory store holding databases; faults set up the fault switch.
Outcome Write(CListSynchronizer& synchronizer, std::vector<Database> databases, ItemList& desktop,
              bool replaceLists, bool retainChanges,
              const std::function<void(HostSession&)>& faults = nullptr) {
  MemoryStore store(std::move(databases));
  Outcome out;
  {
    HostSession session(&store);
    if (faults) faults(session);
    out.whole = synchronizer.WriteList(desktop, replaceLists, retainChanges);
    out.log = session.log();
    out.writes = session.CallCount("SmWriteRecord");
    out.deletes = session.CallCount("SmDeleteRecord");
    out.calls = session.CallCount("");
    out.closed = synchronizer.handle == 0;
  }
  if (const Database* db = store.Find(synchronizer.databaseName)) out.database = *db;
  return out;
}

// The records of the database afterwards. An expected id of 0 stands for a record that the
// conduit added: its id must be non-zero and no other record's.
void ExpectRecords(const Outcome& out, std::vector<Record> expected) {
  // ASSERT returns from this helper only and the calling test goes on. It keeps the code below
  // from reading an empty optional.
  ASSERT_TRUE(out.database.has_value());
  // A copy, because the ids of added records are blanked in it before the comparison.
  std::vector<Record> actual = out.database->records;
  std::set<uint32_t> ids;
  // Uniqueness is checked before any id is blanked; afterwards two added records would both have
  // id 0.
  for (const Record& r : actual) EXPECT_TRUE(ids.insert(r.uniqueId).second) << r.uniqueId;
  // With different sizes the positions do not correspond, so no id is blanked and the comparison
  // below fails with both lists printed in full.
  if (actual.size() == expected.size()) {
    for (size_t i = 0; i < actual.size(); ++i) {
      if (expected[i].uniqueId == 0 && actual[i].uniqueId != 0) actual[i].uniqueId = 0;
    }
  }
  EXPECT_EQ(actual, expected);
}

const ProjectFields kJob{.name = "Job",
                         .client = "Client",
                         .rateWhole = 3,
                         .rateFraction = 25,
                         .workOrder = "WO-1",
                         .other = "x"};
// Changes a copy, so kJob stays as it is. Which field is changed decides the outcome: another name
// or client makes a different item, which is deleted and added, while another rate on the same
// name and client makes an update.
ProjectFields JobWith(const std::function<void(ProjectFields&)>& change) {
  ProjectFields f = kJob;
  change(f);
  return f;
}

TEST(ListSynchronizerTest, AnEmptyDesktopListDeletesEveryConduitCreatedRecord) {
  const ProjectFields a = JobWith([](auto& f) { f.name = "A"; });
  const ProjectFields b = JobWith([](auto& f) { f.name = "B"; });
  const ProjectFields mine = JobWith([](auto& f) { f.name = "Mine"; });
  auto databases = [&] {
    return std::vector<Database>{ProjectsDb(
        {ProjectRecord(0x101, a), CustomProjectRecord(0x102, mine), ProjectRecord(0x103, b)})};
  };
  for (bool retain : {false, true}) {
    ItemList desktop;
    auto sync = Projects();
    Outcome out = Write(sync, databases(), desktop, false, retain);
    EXPECT_EQ(out.log, (std::vector<LogLine>{Plain(
                           "  Deleted 2 Conduit Created Project records from the handheld.")}));
    ExpectRecords(out, {CustomProjectRecord(0x102, mine)});
    EXPECT_TRUE(out.closed);

    auto replacing = Projects();
    out = Write(replacing, databases(), desktop, true, retain);
    EXPECT_EQ(out.log,
              (std::vector<LogLine>{
                  Plain("  Deleted 1 custom Project records."),
                  Plain("  Deleted 2 Conduit Created Project records from the handheld.")}));
    ExpectRecords(out, {});
  }
}

// Replacing lists and retaining changes are both switched on, yet with no record on the handheld
// neither adds a log line. The outcome must be the same whether the database was empty or had to
// be created.
TEST(ListSynchronizerTest, AMissingDatabaseIsCreatedAndEveryItemAdded) {
  // Hidden shows in the record's category: this item is expected in category 1, the other two in
  // category 0.
  const ProjectFields hidden = JobWith([](auto& f) {
    f.name = "Hidden";
    f.hidden = true;
  });
  const ProjectFields negative = JobWith([](auto& f) {
    f.name = "Neg";
    f.rateSign = -1;
  });
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "empty database" : "no database");
    ItemList desktop = ProjectList({kJob, hidden, negative});
    auto sync = Projects();
    std::vector<Database> databases;
    if (exists) databases.push_back(ProjectsDb({}));
    Outcome out = Write(sync, databases, desktop, true, true);
    EXPECT_EQ(out.log, (std::vector<LogLine>{Plain("  Added 3 Project to the handheld.")}));
    ExpectRecords(out, {Added(ProjectBytes(kJob), 0), Added(ProjectBytes(hidden), 1),
                        Added(ProjectBytes(negative), 0)});
    EXPECT_EQ(out.database->version, 2);
    EXPECT_EQ(out.database->creator, FourCC("Vrn?"));
    EXPECT_EQ(out.database->type, FourCC("TPrj"));
    EXPECT_EQ(out.database->attributes, 0x0008);
    EXPECT_TRUE(out.closed);
  }
}

// The stored record carries attribute 0x40 and must still carry it afterwards, which together with
// the write count of 0 shows that the record was left alone. The matched item leaves the desktop
// list, so nothing remains to be added.
TEST(ListSynchronizerTest, AnIdenticalRecordIsRetainedAndNotWritten) {
  for (bool retain : {false, true}) {
    ItemList desktop = ProjectList({kJob});
    auto sync = Projects();
    Outcome out =
        Write(sync, {ProjectsDb({ProjectRecord(0x101, kJob, 0x40)})}, desktop, false, retain);
    EXPECT_EQ(out.log, (std::vector<LogLine>{Plain(
                           "  Retained 1 Conduit Created Project records on the handheld.")}));
    ExpectRecords(out, {ProjectRecord(0x101, kJob, 0x40)});
    EXPECT_EQ(out.writes, 0);
    EXPECT_TRUE(desktop.empty());
  }
}

// The job as the user changed it on the handheld (another rate, a handheld value, hidden).
ProjectFields JobChangedOnTheHandheld() {
  // Only the whole part of the rate changes, so it becomes 1.25. Name and client stay, which keeps
  // the record paired with the desktop's job.
  return JobWith([](auto& f) {
    f.rateWhole = 1;
    f.handheldValue = 0xCAFE;
    f.hidden = true;
  });
}

// Writes the desktop list over a handheld whose only record, 0x101, is the job changed there
// (marked changed, 0x40).
Outcome WriteOverTheChangedJob(ItemList& desktop, bool retainChanges) {
  auto sync = Projects();
  return Write(sync, {ProjectsDb({ProjectRecord(0x101, JobChangedOnTheHandheld(), 0x40)})}, desktop,
               false, retainChanges);
}

TEST(ListSynchronizerTest, AChangedRecordIsRewrittenWithTheDesktopValues) {
  ItemList desktop = ProjectList({kJob});
  Outcome out = WriteOverTheChangedJob(desktop, /*retainChanges=*/false);
  EXPECT_EQ(out.log, (std::vector<LogLine>{Plain("  Updated 1 Project on the handheld.")}));
  // The record keeps its id and the handheld's value; everything else is the desktop's.
  ExpectRecords(
      out, {RecordOf(0x101, ProjectBytes(JobWith([](auto& f) { f.handheldValue = 0xCAFE; })), 0)});
}

// The log line is the same as for an update with desktop values, so the record and the write count
// have to tell the two apart. In the described item, id 257 is 0x101, hv 51966 is 0xCAFE and attr
// 64 is 0x40.
TEST(ListSynchronizerTest, RetainChangesWritesTheChangedRecordBackAsItWasRead) {
  ItemList desktop = ProjectList({kJob});
  Outcome out = WriteOverTheChangedJob(desktop, /*retainChanges=*/true);
  EXPECT_EQ(out.log, (std::vector<LogLine>{Plain("  Updated 1 Project on the handheld.")}));
  ExpectRecords(out, {ProjectRecord(0x101, JobChangedOnTheHandheld(), 0x40)});
  EXPECT_EQ(out.writes, 1);
  // The desktop item that took the record's place in the handheld list has no record.
  EXPECT_EQ(out.deletes, 0);
  // The desktop list now holds the item read from the handheld.
  EXPECT_EQ(DescribeList(desktop),
            (std::vector<std::string>{"id=257 hv=51966 attr=64 project [Job] [Client] rate=1.25 "
                                      "sign=1 wo=[WO-1] other=[x] hidden"}));
}

TEST(ListSynchronizerTest, AStaleRecordIsDeletedAndARenamedItemAdded) {
  const ProjectFields renamed = JobWith([](auto& f) { f.client = "Client (renamed)"; });
  ItemList desktop = ProjectList({kJob});
  auto sync = Projects();
  Outcome out = Write(sync, {ProjectsDb({ProjectRecord(0x101, renamed)})}, desktop, false, false);
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Deleted 1 Conduit Created Project records from the handheld."),
                         Plain("  Added 1 Project to the handheld.")}));
  ExpectRecords(out, {Added(ProjectBytes(kJob), 0)});
}

TEST(ListSynchronizerTest, CustomRecordsGoOnlyUnderReplaceLists) {
  auto databases = [] {
    return std::vector<Database>{EmployeesDb(
        {NameRecord(0x101, "Ann", 0), NameRecord(0x102, "Bob", 2), NameRecord(0x103, "Cy", 1)})};
  };
  ItemList desktop = NameList({"Cy"});
  auto keep = Employees();
  Outcome out = Write(keep, databases(), desktop, false, false);
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Retained 1 Conduit Created Employee records on the handheld.")}));
  ExpectRecords(out, databases()[0].records);

  // Two custom records in a row: the second is read at the index of the first.
  desktop = NameList({"Cy"});
  auto replace = Employees();
  out = Write(replace, databases(), desktop, true, false);
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Deleted 2 custom Employee records."),
                         Plain("  Retained 1 Conduit Created Employee records on the handheld.")}));
  ExpectRecords(out, {NameRecord(0x103, "Cy", 1)});
}

TEST(ListSynchronizerTest, AWriteErrorEndsTheWritingAndTheCountsBeforeItAreLogged) {
  std::vector<ProjectFields> fields;
  for (int i = 1; i <= 10; ++i) fields.push_back({.name = "P" + std::to_string(i)});
  ItemList desktop = ProjectList(fields);
  auto sync = Projects();
  Outcome out = Write(sync, {ProjectsDb({})}, desktop, false, false,
                      [](HostSession& s) { s.FailCall("SmWriteRecord", 5, kSmErrDatabaseFull); });
  EXPECT_EQ(out.log,
            (std::vector<LogLine>{LogLine{"  Error adding Project record on handheld. (16390).", 9},
                                  Plain("  Added 4 Project to the handheld.")}));
  EXPECT_EQ(out.writes, 5);  // items six to ten are not attempted
  std::vector<Record> expected;
  for (int i = 0; i < 4; ++i) expected.push_back(Added(ProjectBytes(fields[i]), 0));
  ExpectRecords(out, expected);
  EXPECT_TRUE(out.closed);
}

TEST(ListSynchronizerTest, AnUpdateErrorIsLoggedAsSuch) {
  const ProjectFields stored = JobWith([](auto& f) { f.rateWhole = 1; });
  ItemList desktop = ProjectList({kJob, {.name = "New"}});
  auto sync = Projects();
  Outcome out = Write(sync, {ProjectsDb({ProjectRecord(0x101, stored)})}, desktop, false, false,
                      [](HostSession& s) { s.FailCall("SmWriteRecord", 1, kSmErrGeneric); });
  EXPECT_EQ(
      out.log,
      (std::vector<LogLine>{LogLine{"  Error updating Project record on handheld. (16385).", 11}}));
  ExpectRecords(out, {ProjectRecord(0x101, stored)});
}

TEST(ListSynchronizerTest, LogLinesComeInTheirOrder) {
  // Custom deleted, retained, conduit-created deleted, purge error, write error, added,
  // updated.
  const ProjectFields changed = JobWith([](auto& f) {
    f.name = "Changed";
    f.rateWhole = 9;
  });
  const ProjectFields stale = JobWith([](auto& f) { f.name = "Stale"; });
  ItemList desktop = ProjectList(
      {kJob, JobWith([](auto& f) { f.name = "Changed"; }), {.name = "N1"}, {.name = "N2"}});
  auto sync = Projects();
  Outcome out = Write(sync,
                      {ProjectsDb({CustomProjectRecord(0x101, kJob), ProjectRecord(0x102, kJob),
                                   ProjectRecord(0x103, changed), ProjectRecord(0x104, stale)})},
                      desktop, true, false, [](HostSession& s) {
                        s.FailCall("SmPurgeDeletedRecords", 1, kSmErrStorage);
                        s.FailCall("SmWriteRecord", 3, kSmErrDatabaseFull);
                      });
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Deleted 1 custom Project records."),
                         Plain("  Retained 1 Conduit Created Project records on the handheld."),
                         Plain("  Deleted 1 Conduit Created Project records from the handheld."),
                         LogLine{"  Error purging project from handheld.", 10},
                         LogLine{"  Error adding Project record on handheld. (16390).", 9},
                         Plain("  Added 1 Project to the handheld."),
                         Plain("  Updated 1 Project on the handheld.")}));
  ExpectRecords(out,
                {ProjectRecord(0x102, kJob),
                 RecordOf(0x103, ProjectBytes(JobWith([](auto& f) { f.name = "Changed"; })), 0),
                 Added(ProjectBytes({.name = "N1"}), 0)});
}

TEST(ListSynchronizerTest, APurgeErrorKeepsItsTextForEveryList) {
  ItemList desktop = NameList({"Ann", "New"});
  auto sync = Employees();
  Outcome out = Write(
      sync, {EmployeesDb({NameRecord(0x101, "Ann"), NameRecord(0x102, "Gone")})}, desktop, false,
      false, [](HostSession& s) { s.FailCall("SmPurgeDeletedRecords", 1, kSmErrStorage); });
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Retained 1 Conduit Created Employee records on the handheld."),
                         Plain("  Deleted 1 Conduit Created Employee records from the handheld."),
                         LogLine{"  Error purging project from handheld.", 10},
                         Plain("  Added 1 Employee to the handheld.")}));
  ExpectRecords(out, {NameRecord(0x101, "Ann"), Added(NameBytes("New"), 1)});
}

TEST(ListSynchronizerTest, AReadErrorEndsTheReadingAndAddsNothing) {
  const ProjectFields a = {.name = "A"}, b = {.name = "B"}, c = {.name = "C"}, d = {.name = "D"};
  const ProjectFields changed = {.name = "B", .rateWhole = 7};
  ItemList desktop = ProjectList({a, changed, c, d, {.name = "New"}});
  auto sync = Projects();
  Outcome out =
      Write(sync,
            {ProjectsDb({ProjectRecord(0x101, a), ProjectRecord(0x102, b), ProjectRecord(0x103, c),
                         CustomProjectRecord(0x104, d), ProjectRecord(0x105, {.name = "Stale"})})},
            desktop, true, false,
            [](HostSession& s) { s.FailCall("SmReadRecordByIndex", 3, kSmErrStorage); });
  // C, D and Stale were not read: they are neither settled nor deleted. The records read are
  // settled and B is rewritten, but no desktop item is added: C and D would be there twice.
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         LogLine{"  Error reading Project records from handheld. (16394).", 9},
                         Plain("  Retained 1 Conduit Created Project records on the handheld."),
                         Plain("  Updated 1 Project on the handheld.")}));
  ExpectRecords(out,
                {ProjectRecord(0x101, a), ProjectRecord(0x102, changed), ProjectRecord(0x103, c),
                 CustomProjectRecord(0x104, d), ProjectRecord(0x105, {.name = "Stale"})});

  // The next synchronization completes the list.
  MemoryStore store({*out.database});
  HostSession session(&store);
  desktop = ProjectList({a, changed, c, d, {.name = "New"}});
  auto next = Projects();
  next.WriteList(desktop, true, false);
  EXPECT_EQ(
      session.log(),
      (std::vector<LogLine>{Plain("  Deleted 1 custom Project records."),
                            Plain("  Retained 3 Conduit Created Project records on the handheld."),
                            Plain("  Deleted 1 Conduit Created Project records from the handheld."),
                            Plain("  Added 2 Project to the handheld.")}));
}

TEST(ListSynchronizerTest, AFailedFirstReadLeavesTheListAsItWas) {
  ItemList desktop = NameList({"Ann", "Bob"});
  auto sync = Employees();
  Outcome out = Write(sync, {EmployeesDb({NameRecord(0x101, "Ann"), NameRecord(0x102, "Old")})},
                      desktop, false, false,
                      [](HostSession& s) { s.FailCall("SmReadRecordByIndex", 1, kSmErrStorage); });
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         LogLine{"  Error reading Employee records from handheld. (16394).", 9}}));
  ExpectRecords(out, {NameRecord(0x101, "Ann"), NameRecord(0x102, "Old")});
  EXPECT_EQ(out.writes, 0);
}

TEST(ListSynchronizerTest, ARecordThatCannotBeDeletedIsPassedAndNotCounted) {
  const ProjectFields u1 = {.name = "U1"}, u2 = {.name = "U2"}, s = {.name = "S"},
                      t = {.name = "T"};
  auto databases = [&] {
    return std::vector<Database>{
        ProjectsDb({CustomProjectRecord(0x101, u1), CustomProjectRecord(0x102, u2),
                    ProjectRecord(0x103, kJob), ProjectRecord(0x104, s), ProjectRecord(0x105, t)})};
  };
  ItemList desktop = ProjectList({kJob});
  auto sync = Projects();
  // Delete 1 is of U1 (read again at index 0 for ever before the mend), 2 of U2, 3 of S, 4 of T.
  Outcome out = Write(sync, databases(), desktop, true, false, [](HostSession& session) {
    session.FailCall("SmDeleteRecord", 1, kSmErrStorage);
    session.FailCall("SmDeleteRecord", 3, kSmErrStorage);
  });
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Deleted 1 custom Project records."),
                         Plain("  Retained 1 Conduit Created Project records on the handheld."),
                         Plain("  Deleted 1 Conduit Created Project records from the handheld.")}));
  ExpectRecords(
      out, {CustomProjectRecord(0x101, u1), ProjectRecord(0x103, kJob), ProjectRecord(0x104, s)});

  // No delete succeeds: nothing is counted, and the reading still ends.
  desktop = ProjectList({kJob});
  auto failing = Projects();
  out = Write(failing, databases(), desktop, true, false, [](HostSession& session) {
    for (int nth = 1; nth <= 10; ++nth) session.FailCall("SmDeleteRecord", nth, kSmErrStorage);
  });
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Retained 1 Conduit Created Project records on the handheld.")}));
  ExpectRecords(out, databases()[0].records);
}

TEST(ListSynchronizerTest, WriteListSaysWhetherTheListIsWhollyOnTheHandheld) {
  // Every kind of step: the custom record is deleted (replacing lists), Job is retained,
  // Changed updated, Stale deleted, New added. Calls: open 1; reads 1 (Mine), 2 (Job again at
  // index 0), 3, 4, 5 (the end); deletes 1 (Mine), 2 (Stale); purge 1; writes 1 (Changed),
  // 2 (New); close 1.
  const ProjectFields changedOnDesktop = JobWith([](auto& f) { f.name = "Changed"; });
  const ProjectFields changedStored = JobWith([](auto& f) {
    f.name = "Changed";
    f.rateWhole = 9;
  });
  const struct {
    const char* operation;  // "" for a run without a fault
    int nth;
    bool whole;
  } cases[] = {
      {"", 0, true},
      {"SmOpenDatabase", 1, false},
      {"SmReadRecordByIndex", 1, false},
      {"SmReadRecordByIndex", 4, false},
      {"SmReadRecordByIndex", 5, false},  // the last read: the end is not known
      {"SmDeleteRecord", 1, false},       // the custom record
      {"SmDeleteRecord", 2, false},       // the stale record
      {"SmPurgeDeletedRecords", 1, false},
      {"SmWriteRecord", 1, false},  // the update
      {"SmWriteRecord", 2, false},  // the addition
      {"SmCloseDatabase", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.nth));
    ItemList desktop = ProjectList({kJob, changedOnDesktop, {.name = "New"}});
    auto sync = Projects();
    Outcome out =
        Write(sync,
              {ProjectsDb({CustomProjectRecord(0x101, {.name = "Mine"}), ProjectRecord(0x102, kJob),
                           ProjectRecord(0x103, changedStored),
                           ProjectRecord(0x104, {.name = "Stale"})})},
              desktop, true, false, [&](HostSession& s) {
                if (*c.operation != '\0') s.FailCall(c.operation, c.nth, kSmErrStorage);
              });
    EXPECT_EQ(out.whole, c.whole);
    EXPECT_TRUE(out.closed);
    if (*c.operation == '\0') {
      EXPECT_EQ(out.log,
                (std::vector<LogLine>{
                    Plain("  Deleted 1 custom Project records."),
                    Plain("  Retained 1 Conduit Created Project records on the handheld."),
                    Plain("  Deleted 1 Conduit Created Project records from the handheld."),
                    Plain("  Added 1 Project to the handheld."),
                    Plain("  Updated 1 Project on the handheld.")}));
    }
  }

  // A database that is missing and cannot be created.
  ItemList desktop = ProjectList({kJob});
  auto creating = Projects();
  Outcome out = Write(creating, {}, desktop, false, false, [](HostSession& s) {
    s.FailCall("SmCreateDatabase", 1, kSmErrDatabaseFull);
  });
  EXPECT_FALSE(out.whole);
}

TEST(ListSynchronizerTest, AFailedCloseIsLogged) {
  ItemList desktop = NameList({"Ann", "New"});
  auto sync = Employees();
  Outcome out = Write(sync, {EmployeesDb({NameRecord(0x101, "Ann")})}, desktop, false, false,
                      [](HostSession& s) { s.FailCall("SmCloseDatabase", 1, kSmErrStorage); });
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Retained 1 Conduit Created Employee records on the handheld."),
                         Plain("  Added 1 Employee to the handheld."),
                         LogLine{"  Error closing Employee database on handheld. (16394).", 9}}));
  EXPECT_FALSE(out.whole);
  EXPECT_TRUE(out.closed);
}

TEST(ListSynchronizerTest, AnOversizedDatabaseIsReadOnlyAsFarAsRecordIndexesReach) {
  // More records than a handheld database can hold (an image may be malformed): the 16-bit
  // record index must not wrap and start the reading over.
  std::vector<Record> records;
  // Ids run from 1 to 65537 at indexes 0 to 65535 and one beyond. A 16-bit index reaches 65536
  // records; the next index, 65536, would wrap to 0, so the record with id 65537 is the one left
  // over.
  for (uint32_t i = 0; i < 65537; ++i) records.push_back(NameRecord(i + 1, "n"));
  ItemList desktop;
  auto sync = Employees();
  Outcome out = Write(sync, {EmployeesDb(std::move(records))}, desktop, false, false);
  EXPECT_EQ(out.log, (std::vector<LogLine>{Plain(
                         "  Deleted 65536 Conduit Created Employee records from the handheld.")}));
  ExpectRecords(out, {NameRecord(65537, "n")});
  EXPECT_EQ(out.deletes, 65536);  // each record read once
  EXPECT_FALSE(out.whole);        // the last record was never read
}

TEST(ListSynchronizerTest, ADatabaseThatCannotBeOpenedIsLoggedAndSkipped) {
  ItemList desktop = ProjectList({kJob});
  auto sync = Projects();
  Outcome out =
      Write(sync, {ProjectsDb({ProjectRecord(0x101, {.name = "Old"})})}, desktop, true, false,
            [](HostSession& s) { s.FailCall("SmOpenDatabase", 1, kSmErrTooManyOpen); });
  EXPECT_EQ(
      out.log,
      (std::vector<LogLine>{LogLine{"  Error opening Project database on handheld. (16392).", 9}}));
  EXPECT_EQ(out.calls, 1);
  ExpectRecords(out, {ProjectRecord(0x101, {.name = "Old"})});
  EXPECT_EQ(DescribeList(desktop), DescribeList(ProjectList({kJob})));

  // Missing, and the creation fails.
  auto creating = Projects();
  out = Write(creating, {}, desktop, false, false,
              [](HostSession& s) { s.FailCall("SmCreateDatabase", 1, kSmErrStorage); });
  EXPECT_EQ(
      out.log,
      (std::vector<LogLine>{LogLine{"  Error opening Project database on handheld. (16394).", 9}}));
  EXPECT_FALSE(out.database.has_value());
  EXPECT_EQ(desktop.size(), 1u);
}

TEST(ListSynchronizerTest, AProjectRecordTooShortForTheMarkerIsCustom) {
  // The record buffer is reused: after the first record, bytes 12-13 of the buffer still hold
  // the end of its marker (00 01). The 12-byte record must not be taken for the conduit's.
  const std::string twelve = Hex("00000000 00000000 00 01 0000");
  auto databases = [&] {
    return std::vector<Database>{ProjectsDb(
        {ProjectRecord(0x101, kJob), RecordOf(0x102, twelve, 0), RecordOf(0x103, "", 0)})};
  };
  ItemList desktop = ProjectList({kJob});
  auto keep = Projects();
  Outcome out = Write(keep, databases(), desktop, false, false);
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Retained 1 Conduit Created Project records on the handheld.")}));
  ExpectRecords(out, databases()[0].records);

  desktop = ProjectList({kJob});
  auto replace = Projects();
  out = Write(replace, databases(), desktop, true, false);
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Deleted 2 custom Project records."),
                         Plain("  Retained 1 Conduit Created Project records on the handheld.")}));
  ExpectRecords(out, {ProjectRecord(0x101, kJob)});
}

TEST(ListSynchronizerTest, AnUnterminatedTextEndsAtTheRecordsEnd) {
  // The second record ends in the middle of its name; the buffer beyond still holds the first
  // record's bytes, which must not be taken into the name.
  const ProjectFields longer = {.name = "Long project name", .client = "Client"};
  const std::string cut = Hex("00000000 00000000 00 01 00000001") + "Ab";
  ItemList desktop = ProjectList({longer, {.name = "Ab"}});
  auto sync = Projects();
  Outcome out = Write(sync, {ProjectsDb({ProjectRecord(0x101, longer), RecordOf(0x102, cut, 0)})},
                      desktop, false, false);
  EXPECT_EQ(out.log, (std::vector<LogLine>{
                         Plain("  Retained 2 Conduit Created Project records on the handheld.")}));
  ExpectRecords(out, {ProjectRecord(0x101, longer), RecordOf(0x102, cut, 0)});
}

// The call before the desktop list can change comes once, with the list still as it was given,
// exactly when a conduit-created record meets a non-empty desktop list.
TEST(ListSynchronizerTest, TheCallBeforeTheDesktopChangesComesOnlyWhenItMay) {
  const ProjectFields a = JobWith([](auto& f) { f.name = "A"; });
  const ProjectFields mine = JobWith([](auto& f) { f.name = "Mine"; });
  const struct {
    const char* name;
    std::vector<Database> databases;
    std::vector<ProjectFields> desktop;
    bool replaceLists;
    int calls;
    size_t left;  // desktop items after the write
  } cases[] = {
      {"no database", {}, {kJob, a}, false, 0, 2},
      {"an empty database", {ProjectsDb({})}, {kJob, a}, false, 0, 2},
      {"custom records", {ProjectsDb({CustomProjectRecord(0x102, mine)})}, {kJob, a}, false, 0, 2},
      {"custom records replaced",
       {ProjectsDb({CustomProjectRecord(0x102, mine)})},
       {kJob, a},
       true,
       0,
       2},
      {"an empty desktop list", {ProjectsDb({ProjectRecord(0x101, kJob)})}, {}, false, 0, 0},
      {"conduit-created records",
       {ProjectsDb({CustomProjectRecord(0x102, mine), ProjectRecord(0x101, kJob),
                    ProjectRecord(0x103, a)})},
       {kJob, a, mine},
       false,
       1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool retain : {false, true}) {
      ItemList desktop = ProjectList(c.desktop);
      const std::vector<std::string> given = DescribeList(desktop);
      auto sync = Projects();
      int calls = 0;
      sync.beforeDesktopChanges = [&] {
        ++calls;
        EXPECT_EQ(DescribeList(desktop), given);
      };
      Write(sync, c.databases, desktop, c.replaceLists, retain);
      EXPECT_EQ(calls, c.calls);
      EXPECT_EQ(desktop.size(), c.left);
      if (c.calls == 0) {
        EXPECT_EQ(DescribeList(desktop), given);
      }
    }
  }
}

TEST(ListSynchronizerTest, NameListsAreSettledAlikeUnderEitherRetainSetting) {
  const std::string longName(70, 'n');
  for (bool retain : {false, true}) {
    SCOPED_TRACE(retain ? "retain changes" : "no retain");
    MemoryStore store({EmployeesDb({NameRecord(0x101, "Ann")})});
    std::vector<LogLine> first, second;
    for (int round = 0; round < 2; ++round) {
      HostSession session(&store);
      ItemList desktop = NameList({"Ann", longName});
      auto sync = Employees();
      sync.WriteList(desktop, false, retain);
      (round == 0 ? first : second) = session.log();
    }
    EXPECT_EQ(first, (std::vector<LogLine>{
                         Plain("  Retained 1 Conduit Created Employee records on the handheld."),
                         Plain("  Added 1 Employee to the handheld.")}));
    // The stored name is cut to 64 characters, so it is no longer the desktop's item: it is
    // deleted and added again at every synchronization.
    EXPECT_EQ(second, (std::vector<LogLine>{
                          Plain("  Retained 1 Conduit Created Employee records on the handheld."),
                          Plain("  Deleted 1 Conduit Created Employee records from the handheld."),
                          Plain("  Added 1 Employee to the handheld.")}));
    const Database& db = *store.Find(kEmployeesName);
    ASSERT_EQ(db.records.size(), 2u);
    EXPECT_EQ(db.records[1].data, hotsync::database::BytesOf(NameBytes(longName.substr(0, 64))));
    EXPECT_EQ(db.records[1].category, 1);
  }
}

// The synchronizer with the plain nested walk in place of the indexed settling.
template <typename Base>
class NestedWalkSynchronizer : public Base {
 public:
  using Base::Base;

 protected:
  // Settling is the one step replaced here. Reading, deleting and writing come from Base, so a
  // difference between the two synchronizers can be put down to the settling.
  int Settle(ItemList& desktop, ItemList& handheld, bool retainChanges) override {
    return NestedSettleLists(desktop, handheld, retainChanges);
  }
};

// Each synchronizer changes the desktop list it is given, and the items are held by unique_ptr,
// which cannot be copied. The case therefore carries two lists of equal items.
struct RandomCase {
  std::vector<Record> records;
  ItemList desktop;
  ItemList desktopCopy;
  std::vector<std::pair<std::string, int>> faults;
};

// A random list database and desktop list over few keys: conduit-created records with
// duplicate keys, identical and differing ones, custom and short records; sometimes a failing
// delete or write.
RandomCase MakeRandomCase(uint32_t seed, bool projects) {
  std::mt19937 random(seed);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  int keys = 1 + below(6);
  auto fields = [&] {
    ProjectFields f;
    f.name = std::string(1, static_cast<char>('A' + below(keys)));
    f.client = below(2) ? "x" : "";
    f.rateWhole = below(2);
    f.hidden = below(4) == 0;
    return f;
  };
  RandomCase c;
  int records = below(40);
  for (int i = 0; i < records; ++i) {
    uint32_t id = static_cast<uint32_t>(0x100 + i);
    int kind = below(8);
    if (projects) {
      ProjectFields f = fields();
      f.handheldValue = static_cast<uint32_t>(below(100000));
      if (kind == 0) {
        c.records.push_back(CustomProjectRecord(id, f));
      } else if (kind == 1) {
        c.records.push_back(RecordOf(id, ProjectBytes(f).substr(0, below(14)), 0));
      } else {
        c.records.push_back(ProjectRecord(id, f, static_cast<uint8_t>(below(2) * 0x40)));
      }
    } else {
      std::string name(1, static_cast<char>('a' + below(keys)));
      c.records.push_back(
          NameRecord(id, name, kind == 0 ? 0 : 1, static_cast<uint32_t>(below(100000))));
    }
  }
  int items = below(40);
  for (int i = 0; i < items; ++i) {
    if (projects) {
      ProjectFields f = fields();
      c.desktop.push_back(MakeProject(f));
      c.desktopCopy.push_back(MakeProject(f));
    } else {
      std::string name(1, static_cast<char>('a' + below(keys)));
      c.desktop.push_back(MakeName(name));
      c.desktopCopy.push_back(MakeName(name));
    }
  }
  if (below(4) == 0) c.faults.push_back({"SmDeleteRecord", 1 + below(6)});
  if (below(4) == 0) c.faults.push_back({"SmWriteRecord", 1 + below(10)});
  return c;
}

template <typename Sync, typename Nested>
void ExpectSameAsTheNestedWalk(bool projects, const char* label, const char* name, uint32_t creator,
                               uint32_t type) {
  int settled = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    for (int settings = 0; settings < 4; ++settings) {
      bool replace = settings & 1;
      bool retain = settings & 2;
      RandomCase c = MakeRandomCase(seed, projects);
      ASSERT_EQ(DescribeList(c.desktop), DescribeList(c.desktopCopy));
      auto faults = [&](HostSession& s) {
        for (const auto& [operation, nth] : c.faults) s.FailCall(operation, nth, kSmErrStorage);
      };
      Sync indexed(label, name, creator, type, 2);
      Nested nested(label, name, creator, type, 2);
      Outcome a = Write(indexed, {ListDatabase(name, creator, type, c.records)}, c.desktop, replace,
                        retain, faults);
      Outcome b = Write(nested, {ListDatabase(name, creator, type, c.records)}, c.desktopCopy,
                        replace, retain, faults);
      SCOPED_TRACE("seed " + std::to_string(seed) + " settings " + std::to_string(settings));
      ASSERT_TRUE(a.database.has_value() && b.database.has_value());
      ASSERT_EQ(a.database->records, b.database->records);
      ASSERT_EQ(a.database->uniqueIdSeed, b.database->uniqueIdSeed);
      ASSERT_EQ(a.log, b.log);
      ASSERT_EQ(a.calls, b.calls);
      ASSERT_EQ(DescribeList(c.desktop), DescribeList(c.desktopCopy));
      for (const LogLine& line : a.log) {
        if (line.text.find("Retained") != std::string::npos) ++settled;
      }
    }
  }
  // The random cases must have reached the settling, not only passed it by.
  EXPECT_GT(settled, 1000);
}

// The flag chooses project records and items and has to agree with the synchronizer types given as
// template arguments.
TEST(ListSynchronizerTest, ProjectsAreSettledAsByTheNestedWalk) {
  ExpectSameAsTheNestedWalk<CProjectListSynchronizer,
                            NestedWalkSynchronizer<CProjectListSynchronizer>>(
      true, "Project", kProjectsName, FourCC("Vrn?"), FourCC("TPrj"));
}

// The generated names are single letters with no rate or client to differ in, so this run is
// chiefly about the pairing of duplicates.
TEST(ListSynchronizerTest, NamesAreSettledAsByTheNestedWalk) {
  ExpectSameAsTheNestedWalk<CNameListSynchronizer, NestedWalkSynchronizer<CNameListSynchronizer>>(
      false, "Employee", kEmployeesName, FourCC("Vldg"), FourCC("TEmp"));
}

}  // namespace
}  // namespace vornsync
