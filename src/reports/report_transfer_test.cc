#include "reports/report_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sync_manager.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "platform/env.h"
#include "platform/fault_switch.h"
#include "platform/file_names.h"
#include "reports/company_info_block.h"
#include "reports/report_record.h"
#include "settings/settings.h"
#include "tests/support/handheld_records.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornsync {
namespace {

using hotsync::database::Bytes;
using hotsync::database::Record;
using hotsync::session::LogLine;
using platform::SystemCall;
using testing::RegistryFixture;
using testing::RegistryValue;
using testing::TempDir;

constexpr uint8_t kChanged = kSmRecordDirty;
constexpr uint8_t kUnchanged = 0;
constexpr uint8_t kDeleted = kSmRecordDeleted | kSmRecordDirty;

constexpr uint16_t kMarch7 = (25 << 9) | (3 << 5) | 7;

// The data of a report record (its unread bytes 0).
Bytes ReportData(const std::string& name, const std::string& body, uint8_t kind = 1,
                 uint16_t date = kMarch7) {
  return testing::ReportRecordBytes(date, kind, name, body);
}

Record RecordOf(uint32_t id, uint8_t attributes, Bytes data) {
  Record record;
  record.uniqueId = id;
  record.attributes = attributes;
  record.data = std::move(data);
  return record;
}

Record Report(uint32_t id, uint8_t attributes, const std::string& name,
              const std::string& body = "line 1\nline 2\n") {
  return RecordOf(id, attributes, ReportData(name, body));
}

// An application-info block with the remove-after-transfer flag, its other bytes 0x5A.
Bytes FlagBlock(bool remove) { return testing::ReportAppInfo(remove, 0x5A); }

std::string Saved(int count, const std::string& folder) {
  return "  Saved " + std::to_string(count) + " reports to \"" + folder + "\".";
}
const LogLine kNothingTransferred{"  VornSync: No reports were transferred from the handheld.", -1};

// A written file that fails: Write once more than limit bytes would have been written (after
// writing what fits), or Close, with the cause "disk full".
class FailingFile : public platform::WritableFile {
 public:
  FailingFile(std::unique_ptr<platform::WritableFile> file, size_t limit, bool failClose)
      : file_(std::move(file)), limit_(limit), failClose_(failClose) {}
  Status Append(std::string_view data) override {
    if (written_ + data.size() <= limit_) {
      written_ += data.size();
      return file_->Append(data);
    }
    size_t fits = limit_ - written_;
    if (fits > 0) file_->Append(data.substr(0, fits));
    written_ = limit_;
    return DiskFull();
  }
  Status Sync() override { return file_->Sync(); }
  Status Close() override {
    Status closed = file_->Close();
    if (!failClose_) return closed;
    return DiskFull();
  }

 private:
  static Status DiskFull() {
    return Status::IoError("No space left on device").WithCause(platform::kCauseDiskFull);
  }

  std::unique_ptr<platform::WritableFile> file_;
  size_t limit_;
  bool failClose_;
  size_t written_ = 0;
};

// The system's Env, with created files that fail (FailingFile), or creation refused.
class FaultyEnv : public platform::EnvWrapper {
 public:
  FaultyEnv() : EnvWrapper(platform::Env::Default()) {}
  Status CreateNewFile(const std::string& path, platform::NewFileKind kind,
                       std::unique_ptr<platform::WritableFile>* file) override {
    if (refuseCreate) {
      return Status::IoError("Permission denied").WithCause(platform::kCauseAccessDenied);
    }
    Status created = target()->CreateNewFile(path, kind, file);
    if (!created.ok() || (writeLimit == SIZE_MAX && !failClose)) return created;
    *file = std::make_unique<FailingFile>(std::move(*file), writeLimit, failClose);
    return created;
  }
  // Refuses, as a name the desktop cannot hold, the rename to a name that ends with this.
  Status Rename(const std::string& from, const std::string& to,
                platform::RenameMode mode) override {
    if (!refuseRenameTo.empty() && to.size() >= refuseRenameTo.size() &&
        to.compare(to.size() - refuseRenameTo.size(), refuseRenameTo.size(), refuseRenameTo) == 0) {
      return Status::IoError("Invalid argument").WithCause(platform::kCauseBadPath);
    }
    return target()->Rename(from, to, mode);
  }
  bool refuseCreate = false;
  size_t writeLimit = SIZE_MAX;
  bool failClose = false;
  std::string refuseRenameTo;
};

// One handheld (a memory store), a desktop folder and an output folder named by "OutputPath".
class ReportTransferTest : public ::testing::Test {
 protected:
  ReportTransferTest()
      : registry_({RegistryValue::Text("OutputPath", out_.Folder())}),
        desktopFolder_(desktop_.Folder()) {}

  // The report database with records and an application-info block (none: no block).
  void SetReports(std::vector<Record> records, std::optional<Bytes> appInfo = FlagBlock(true)) {
    store_ = std::make_unique<hotsync::store::MemoryStore>(std::vector<hotsync::database::Database>{
        testing::ReportDatabase(std::move(records), std::move(appInfo))});
  }

  // One transfer inside a synchronization; faults are set on the session before it.
  void Transfer(const std::function<void(hotsync::session::HostSession&)>& faults = nullptr,
                bool companyInfoRead = false, const CompanyInfo& companyInfo = CompanyInfo()) {
    if (store_ == nullptr) store_ = std::make_unique<hotsync::store::MemoryStore>();
    BeginSettingsReadings();  // as a synchronization does
    hotsync::session::HostSession session(store_.get());
    if (faults) faults(session);
    done_ = TransferReports(desktopFolder_, kReportDatabaseName, companyInfoRead, companyInfo);
    log_ = session.log();
    reads_ = session.CallCount("SmReadRecordByIndex");
    deletes_ = session.CallCount("SmDeleteRecord");
    calls_ = session.CallCount("");
    finishes_ = session.CallCount("SmFinishDatabase");
    closes_ = session.CallCount("SmCloseDatabase");
  }

  void TearDown() override { platform::SetFaults({}); }

  hotsync::database::Database* database() { return store_->Find(kReportDatabaseName); }

  // Unique ids and attributes of the records left, in order.
  std::vector<std::pair<uint32_t, uint8_t>> RecordsLeft() {
    std::vector<std::pair<uint32_t, uint8_t>> left;
    for (const Record& record : database()->records) {
      left.emplace_back(record.uniqueId, record.attributes);
    }
    return left;
  }

  TempDir desktop_;
  TempDir out_;
  RegistryFixture registry_;
  std::string desktopFolder_;  // the user's desktop folder that the host gives
  std::unique_ptr<hotsync::store::MemoryStore> store_;
  std::vector<LogLine> log_;
  bool done_ = false;  // what TransferReports returned
  int reads_ = 0;
  int deletes_ = 0;
  int calls_ = 0;
  int finishes_ = 0;
  int closes_ = 0;
};

using Left = std::vector<std::pair<uint32_t, uint8_t>>;
using Names = std::vector<std::string>;

TEST_F(ReportTransferTest, EmptyDatabase) {
  SetReports({});
  Transfer();
  EXPECT_EQ(log_, std::vector<LogLine>{kNothingTransferred});
  EXPECT_EQ(reads_, 1);
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(closes_, 1);
  EXPECT_TRUE(out_.Names().empty());
}

TEST_F(ReportTransferTest, MissingDatabaseIsCreatedAndEmpty) {
  CompanyInfo company;
  std::strcpy(company.companyName, "Acme");
  Transfer(nullptr, /*companyInfoRead=*/true, company);
  // The new database has no block: the flag counts as set and the company cannot be stored.
  EXPECT_EQ(log_, (std::vector<LogLine>{kNothingTransferred,
                                        {"  Error reading QBPro Info (16387)", -1}}));
  ASSERT_NE(database(), nullptr);
  EXPECT_EQ(database()->creator, kReportCreator);
  EXPECT_EQ(database()->type, kReportType);
  EXPECT_EQ(database()->version, 2);
  EXPECT_FALSE(database()->appInfo.has_value());
  EXPECT_TRUE(database()->records.empty());
}

TEST_F(ReportTransferTest, FlagSetRemovesEveryRecordItHandled) {
  SetReports({Report(1, kChanged, "A"), Report(2, kUnchanged, "B"), Report(3, kDeleted, "C")},
             FlagBlock(true));
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), Names{"A 3-7.csv"});
  EXPECT_EQ(out_.ReadFile("A 3-7.csv"), "line 1\r\nline 2\r\n");
  EXPECT_EQ(RecordsLeft(), Left{});
  EXPECT_EQ(reads_, 4);  // A, B and C each at index 0, then the end at index 0
  EXPECT_EQ(deletes_, 3);
}

TEST_F(ReportTransferTest, FlagClearRemovesNothingButThePurge) {
  SetReports({Report(1, kChanged, "A"), Report(2, kUnchanged, "B"), Report(3, kDeleted, "C")},
             FlagBlock(false));
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), Names{"A 3-7.csv"});
  // Finishing the database cleared A's dirty bit: it is not transferred again.
  EXPECT_EQ(RecordsLeft(), (Left{{1, 0}, {2, 0}}));
  EXPECT_EQ(reads_, 4);  // indexes 0, 1, 2 and 3
  EXPECT_EQ(deletes_, 0);

  Transfer();
  EXPECT_EQ(log_, std::vector<LogLine>{kNothingTransferred});
  EXPECT_EQ(out_.Names(), Names{"A 3-7.csv"});
}

TEST_F(ReportTransferTest, KindsDatesAndEmptyReports) {
  SetReports({RecordOf(1, kChanged, ReportData("I", "x", 0, 0)),
              RecordOf(2, kChanged, ReportData("T", "", 255, (5 << 9) | (12 << 5) | 31)),
              RecordOf(3, kChanged, ReportData("", "", 2))});
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(3, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), (Names{" 3-7.txt", "I 0-0.iif", "T 12-31.txt"}));
  EXPECT_EQ(out_.ReadFile("I 0-0.iif"), "x");
  EXPECT_EQ(out_.ReadFile("T 12-31.txt"), "");
  EXPECT_EQ(out_.ReadFile(" 3-7.txt"), "");
}

TEST_F(ReportTransferTest, UnterminatedBodyIsSavedToTheRecordsEnd) {
  Bytes data = ReportData("Cut", "abc\ndef");
  data.pop_back();  // the body's zero byte
  SetReports({RecordOf(1, kChanged, data)});
  Transfer();
  EXPECT_EQ(out_.ReadFile("Cut 3-7.csv"), "abc\r\ndef");
  EXPECT_EQ(RecordsLeft(), Left{});
}

TEST_F(ReportTransferTest, HostileNamesStayInTheOutputFolder) {
  ASSERT_TRUE(out_.MakeDir("reports"));
  ASSERT_TRUE(registry_.SetValues({RegistryValue::Text("OutputPath", out_.File("reports/"))}));
  SetReports({Report(1, kChanged, "../x"), Report(2, kChanged, ".."), Report(3, kChanged, "a/b"),
              Report(4, kChanged, "/tmp/y")});
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(4, out_.File("reports/")), -1}}));
  EXPECT_EQ(out_.Names(), Names{"reports"});
  for (const char* name : {".._x 3-7.csv", "__ 3-7.csv", "a_b 3-7.csv", "_tmp_y 3-7.csv"}) {
    EXPECT_TRUE(out_.Exists(std::string("reports/") + name)) << name;
  }
}

TEST_F(ReportTransferTest, FailedSaveAtIndexZeroKeepsTheReport) {
  FaultyEnv env;
  env.refuseCreate = true;
  platform::ScopedEnv scoped(&env);
  SetReports({Report(1, kChanged | kSmRecordSecret, "A"), Report(2, kUnchanged, "B")},
             FlagBlock(true));
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{
                      {"  Couldn't save report to " + out_.Folder() + "A 3-7.csv because 5", 17},
                      kNothingTransferred}));
  // A stays, and stays a changed report (its other attributes as they were) so that it is
  // tried again; B left.
  EXPECT_EQ(RecordsLeft(), (Left{{1, kChanged | kSmRecordSecret}}));
  EXPECT_EQ(database()->records[0].data, ReportData("A", "line 1\nline 2\n"));
  // A at 0, B at 1, the end at 1; then A once more, to mark it changed again.
  EXPECT_EQ(reads_, 4);
}

// A name the desktop refuses (here at the rename that gives the file its name) fails the save;
// the report stays a changed report and the next one is saved.
TEST_F(ReportTransferTest, ANameTheDesktopRefusesFailsTheSave) {
  FaultyEnv env;
  env.refuseRenameTo = "A 3-7.csv";
  platform::ScopedEnv scoped(&env);
  SetReports({Report(1, kChanged, "A"), Report(2, kChanged, "B")}, FlagBlock(true));
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{
                      {"  Couldn't save report to " + out_.Folder() + "A 3-7.csv because 3", 17},
                      {Saved(1, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), Names{"B 3-7.csv"});
  EXPECT_EQ(RecordsLeft(), (Left{{1, kChanged}}));
}

// A name longer than the file system takes is cut, whole characters from its end, to fit with
// its date, extension and number, so the report is saved; the same name gives the same cut
// name at every synchronization, numbered like any other.
TEST_F(ReportTransferTest, LongNamesAreCutToFitTheFileSystem) {
  const std::string longName(300, 'n');
#ifdef _WIN32
  // Windows limits the whole path: what the folder leaves, less " 999" and " 3-7.csv".
  const std::string stem(platform::MaxFileNameLength(out_.Folder()) - 12, 'n');
#else
  const std::string stem(255 - 12, 'n');
#endif
  SetReports({Report(1, kChanged, longName, "one\n"), Report(2, kChanged, longName, "two\n"),
              Report(3, kChanged, "B")},
             FlagBlock(true));
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(3, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), (Names{"B 3-7.csv", stem + " 3-7 0.csv", stem + " 3-7.csv"}));
  EXPECT_EQ(out_.ReadFile(stem + " 3-7.csv"), "one\r\n");
  EXPECT_EQ(out_.ReadFile(stem + " 3-7 0.csv"), "two\r\n");
  EXPECT_EQ(RecordsLeft(), Left{});

  SetReports({Report(4, kChanged, longName, "three\n")}, FlagBlock(true));
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1}}));
  EXPECT_EQ(out_.ReadFile(stem + " 3-7 1.csv"), "three\r\n");
}

// On POSIX a report's file name is UTF-8, its characters those that Windows-1252 gives the
// handheld's bytes; the log, whose texts are Windows-1252, shows the name as the handheld has
// it. A file of the old spelling is left as it is and takes no name from the new one.
TEST_F(ReportTransferTest, NamesAreSpelledForTheFileSystem) {
  ASSERT_TRUE(out_.WriteFile("Caf\xe9 3-7.csv", "old"));
  FaultyEnv env;
#ifdef _WIN32
  env.refuseRenameTo = "\xa3 3-7.csv";  // the pound sign
  const Names files = {"Caf\xe9 3-7 0.csv", "Caf\xe9 3-7.csv", "_COM\xb9.x 3-7.csv", "del_ 3-7.csv",
                       "\x80 \x93quoted\x94 3-7.csv"};
#else
  env.refuseRenameTo = "\xc2\xa3 3-7.csv";  // the pound sign, in UTF-8
  const Names files = {"Caf\xc3\xa9 3-7.csv", "Caf\xe9 3-7.csv", "_COM\xc2\xb9.x 3-7.csv",
                       "del_ 3-7.csv", "\xe2\x82\xac \xe2\x80\x9cquoted\xe2\x80\x9d 3-7.csv"};
#endif
  platform::ScopedEnv scoped(&env);
  SetReports({Report(1, kChanged, "Caf\xe9"), Report(2, kChanged, "COM\xb9.x"),
              Report(3, kChanged, "del\x7f"), Report(4, kChanged, "\x80 \x93quoted\x94"),
              Report(5, kChanged, "\xa3")},
             FlagBlock(true));
  Transfer();
  EXPECT_EQ(out_.Names(), files);
  EXPECT_EQ(out_.ReadFile("Caf\xe9 3-7.csv"), "old");
  EXPECT_EQ(log_, (std::vector<LogLine>{
                      {"  Couldn't save report to " + out_.Folder() + "\xa3 3-7.csv because 3", 17},
                      {Saved(4, out_.Folder()), -1}}));
  EXPECT_EQ(RecordsLeft(), (Left{{5, kChanged}}));
}

TEST_F(ReportTransferTest, FailureToKeepAnUnsavedReportChangedIsLogged) {
  FaultyEnv env;
  env.refuseCreate = true;
  platform::ScopedEnv scoped(&env);
  SetReports({Report(1, kChanged, "A")}, FlagBlock(false));
  Transfer([](hotsync::session::HostSession& s) { s.FailCall("SmWriteRecord", 1, kSmErrStorage); });
  EXPECT_EQ(log_,
            (std::vector<LogLine>{
                {"  Couldn't save report to " + out_.Folder() + "A 3-7.csv because 5", 17},
                kNothingTransferred,
                {"  Couldn't keep an unsaved report for the next transfer because 16394", 17}}));
  EXPECT_EQ(RecordsLeft(), (Left{{1, 0}}));
}

TEST_F(ReportTransferTest, ExistingFilesGiveNumberedNames) {
  ASSERT_TRUE(out_.WriteFile("A 3-7.csv", "old"));
  ASSERT_TRUE(out_.WriteFile("A 3-7 0.csv", "older"));
  SetReports({Report(1, kChanged, "A", "new\n"), Report(2, kChanged, "A", "newer\n")});
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(2, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), (Names{"A 3-7 0.csv", "A 3-7 1.csv", "A 3-7 2.csv", "A 3-7.csv"}));
  EXPECT_EQ(out_.ReadFile("A 3-7.csv"), "old");
  EXPECT_EQ(out_.ReadFile("A 3-7 0.csv"), "older");
  EXPECT_EQ(out_.ReadFile("A 3-7 1.csv"), "new\r\n");
  EXPECT_EQ(out_.ReadFile("A 3-7 2.csv"), "newer\r\n");
}

// Any entry counts as taken, a symbolic link that leads nowhere too: the report moves on to the
// next number instead of failing at every synchronization.
TEST_F(ReportTransferTest, ALinkThatLeadsNowhereTakesAName) {
  ASSERT_TRUE(out_.MakeLink("A 3-7.csv", out_.File("gone")));
  SetReports({Report(1, kChanged, "A", "new\n")});
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), (Names{"A 3-7 0.csv", "A 3-7.csv"}));
  EXPECT_EQ(out_.ReadFile("A 3-7 0.csv"), "new\r\n");
  EXPECT_FALSE(out_.Exists("gone"));
  EXPECT_EQ(RecordsLeft(), Left{});
}

TEST_F(ReportTransferTest, ReadErrorEndsTheLoop) {
  SetReports({Report(1, kChanged, "A"), Report(2, kChanged, "B")}, FlagBlock(true));
  Transfer([](hotsync::session::HostSession& s) {
    s.FailCall("SmReadRecordByIndex", 2, kSmErrStorage);
  });
  EXPECT_EQ(log_,
            (std::vector<LogLine>{{"  Error reading report.", 8}, {Saved(1, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), Names{"A 3-7.csv"});
  // B was never read: it is still a changed report (the database was not finished) ...
  EXPECT_EQ(finishes_, 0);
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(RecordsLeft(), (Left{{2, kChanged}}));

  // ... and the next transfer saves it.
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), (Names{"A 3-7.csv", "B 3-7.csv"}));
  EXPECT_EQ(RecordsLeft(), Left{});
}

TEST_F(ReportTransferTest, DeleteErrorKeepsTheRecordAndGoesOn) {
  SetReports({Report(1, kChanged, "A"), Report(2, kChanged, "B")}, FlagBlock(true));
  Transfer(
      [](hotsync::session::HostSession& s) { s.FailCall("SmDeleteRecord", 1, kSmErrGeneric); });
  EXPECT_EQ(log_, (std::vector<LogLine>{{"  Error deleting report on the Handheld.", 12},
                                        {Saved(2, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), (Names{"A 3-7.csv", "B 3-7.csv"}));
  EXPECT_EQ(RecordsLeft(), (Left{{1, 0}}));  // saved, so not transferred again
  EXPECT_EQ(reads_, 3);                      // A at 0, B at 1, the end at 1
}

TEST_F(ReportTransferTest, PurgeErrorHasNoSummary) {
  SetReports({Report(1, kChanged, "A"), Report(3, kDeleted, "C")}, FlagBlock(false));
  Transfer([](hotsync::session::HostSession& s) {
    s.FailCall("SmPurgeDeletedRecords", 1, kSmErrStorage);
  });
  EXPECT_EQ(log_, (std::vector<LogLine>{{"  Error purging report from the handheld.", 10}}));
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(RecordsLeft(), (Left{{1, 0}, {3, kSmRecordDeleted}}));
}

TEST_F(ReportTransferTest, CompanyInfoIsStoredOnlyWhenRead) {
  CompanyInfo company;
  company.createTime = 258;
  std::strcpy(company.companyName, "Acme");
  const Bytes before = FlagBlock(false);

  SetReports({}, before);
  Transfer(nullptr, /*companyInfoRead=*/false, company);
  EXPECT_EQ(log_, std::vector<LogLine>{kNothingTransferred});
  EXPECT_EQ(*database()->appInfo, before);

  SetReports({}, before);
  Transfer(nullptr, /*companyInfoRead=*/true, company);
  EXPECT_EQ(log_, std::vector<LogLine>{kNothingTransferred});
  Bytes expected = before;
  const uint8_t fields[] = {0, 0, 1, 2, 'A', 'c', 'm', 'e', 0};
  std::memcpy(expected.data() + kCreateTimeOffset, fields, sizeof fields);
  EXPECT_EQ(*database()->appInfo, expected);
}

TEST_F(ReportTransferTest, CompanyInfoComesAfterTheSummary) {
  CompanyInfo company;
  SetReports({Report(1, kChanged, "A")}, FlagBlock(true));
  Transfer(
      [](hotsync::session::HostSession& s) { s.FailCall("SmWriteAppInfoBlock", 1, kSmErrStorage); },
      true, company);
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1},
                                        {"  Error writing QBPro Info (16394)", -1}}));
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(closes_, 1);
}

// Whether the company identity (and every change of the transfer) reached the handheld: when
// not, the list file it came from must be read again at the next synchronization.
TEST_F(ReportTransferTest, TheResultSaysWhetherTheCompanyReachedTheHandheld) {
  const struct {
    const char* what;
    bool companyInfoRead;
    bool block;             // the database has the application's block
    const char* operation;  // the Sync Manager call that fails, or ""
    bool done;
    std::vector<LogLine> lines;
  } cases[] = {
      {"stored", true, true, "", true, {kNothingTransferred}},
      {"nothing to store", false, true, "", true, {kNothingTransferred}},
      {"no block to store it in",
       true,
       false,
       "",
       true,
       {kNothingTransferred, {"  Error reading QBPro Info (16387)", -1}}},
      {"block not read",
       true,
       true,
       "SmReadAppInfoBlock",
       false,
       {kNothingTransferred, {"  Error reading QBPro Info (16394)", -1}}},
      {"block not written",
       true,
       true,
       "SmWriteAppInfoBlock",
       false,
       {kNothingTransferred, {"  Error writing QBPro Info (16394)", -1}}},
      {"database not closed",
       false,
       true,
       "SmCloseDatabase",
       false,
       {kNothingTransferred, {"  Error closing report database on handheld. (16394).", 8}}},
      {"database not opened",
       true,
       true,
       "SmOpenDatabase",
       false,
       {{"  Error opening report database on handheld. (16394).", 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetReports({}, c.block ? std::optional<Bytes>(FlagBlock(false)) : std::nullopt);
    std::string operation = c.operation;
    Transfer(
        [&](hotsync::session::HostSession& s) {
          // The remove flag's read comes first; the company's read is the second.
          if (!operation.empty()) {
            s.FailCall(operation, operation == "SmReadAppInfoBlock" ? 2 : 1, kSmErrStorage);
          }
        },
        c.companyInfoRead, CompanyInfo());
    EXPECT_EQ(done_, c.done);
    EXPECT_EQ(log_, c.lines);
  }
}

TEST_F(ReportTransferTest, OutputPathMissingUsesTheDesktopFolder) {
  registry_.SetValues({});
  SetReports({Report(1, kChanged, "A")});
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, desktop_.Folder()), -1}}));
  EXPECT_EQ(desktop_.Names(), Names{"A 3-7.csv"});
}

TEST_F(ReportTransferTest, OutputPathNotADirectoryUsesTheDesktopFolder) {
  registry_.SetValues({RegistryValue::Text("OutputPath", out_.File("missing/"))});
  SetReports({Report(1, kChanged, "A"), Report(2, kChanged, "B")});
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{
                      {"  Report output path does not exist. Using default directory.", 17},
                      {Saved(2, desktop_.Folder()), -1}}));
  EXPECT_EQ(desktop_.Names(), (Names{"A 3-7.csv", "B 3-7.csv"}));
}

TEST_F(ReportTransferTest, NoFolderAtAllTouchesNothing) {
  registry_.SetValues({});
  desktopFolder_.clear();
  CompanyInfo company;
  Transfer(nullptr, true, company);
  EXPECT_EQ(log_, (std::vector<LogLine>{{"  No valid output path could be found.", 17}}));
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(database(), nullptr);
}

TEST_F(ReportTransferTest, DatabaseThatCannotBeOpenedIsLogged) {
  SetReports({Report(1, kChanged, "A")});
  Transfer(
      [](hotsync::session::HostSession& s) { s.FailCall("SmOpenDatabase", 1, kSmErrTooManyOpen); },
      true, CompanyInfo());
  EXPECT_EQ(log_,
            (std::vector<LogLine>{{"  Error opening report database on handheld. (16392).", 8}}));
  EXPECT_EQ(calls_, 1);
  EXPECT_TRUE(out_.Names().empty());

  store_.reset();
  Transfer(
      [](hotsync::session::HostSession& s) { s.FailCall("SmCreateDatabase", 1, kSmErrStorage); });
  EXPECT_EQ(log_,
            (std::vector<LogLine>{{"  Error opening report database on handheld. (16394).", 8}}));
}

// Every report that a handheld can hold is read whole and saved. One that cannot be saved stays
// a changed report, whole, whatever its size and the remove flag, and the next transfer saves it.
TEST_F(ReportTransferTest, EveryReportAHandheldCanHoldIsSavedWhole) {
  for (size_t size : {32767, 32768, 40000, 65000, 65535}) {
    // 24 header bytes, the name "L" and its zero byte, the body and its zero byte.
    const std::string lines(size - 24 - 2 - 2, 'x');
    const Bytes data = ReportData("L", lines + "\n");
    ASSERT_EQ(data.size(), size);
    for (bool removeFlag : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (removeFlag ? " bytes, flag set" : " bytes, flag clear"));
      SetReports({Report(1, kChanged, "A"), RecordOf(2, kChanged, data), Report(3, kChanged, "B")},
                 FlagBlock(removeFlag));
      {
        FaultyEnv env;
        env.refuseRenameTo = "L 3-7.csv";
        platform::ScopedEnv scoped(&env);
        Transfer();
      }
      EXPECT_EQ(log_,
                (std::vector<LogLine>{
                    {"  Couldn't save report to " + out_.Folder() + "L 3-7.csv because 3", 17},
                    {Saved(2, out_.Folder()), -1}}));
      EXPECT_EQ(RecordsLeft(),
                removeFlag ? (Left{{2, kChanged}}) : (Left{{1, 0}, {2, kChanged}, {3, 0}}));
      for (const Record& record : database()->records) {
        if (record.uniqueId == 2) {
          EXPECT_TRUE(record.data == data);
        }
      }

      Transfer();
      EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1}}));
      EXPECT_TRUE(out_.ReadFile("L 3-7.csv") == lines + "\r\n");
      EXPECT_EQ(RecordsLeft(), removeFlag ? Left{} : (Left{{1, 0}, {2, 0}, {3, 0}}));
      for (const std::string& name : out_.Names()) {
        ASSERT_TRUE(platform::Env::Default()->RemoveFile(out_.File(name)).ok()) << name;
      }
    }
  }
}

// A record larger than any request can carry (which no handheld holds) cannot be read whole:
// it is neither saved nor removed, changed or not. Its changed flag cannot be written back
// either, so the database is left unfinished and the report is still a changed one next time.
TEST_F(ReportTransferTest, RecordLargerThanAnyBufferIsNeitherSavedNorRemoved) {
  Record large = Report(2, kChanged, "Large", std::string(kReportBufferSize, 'x'));
  Record largeOld = Report(3, kUnchanged, "Old", std::string(kReportBufferSize, 'y'));
  Record largeGone = Report(4, kDeleted, "Gone", std::string(kReportBufferSize, 'z'));
  SetReports({Report(1, kChanged, "A"), large, largeOld, largeGone, Report(5, kChanged, "B")},
             FlagBlock(true));
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{"  Error reading report.", 8},
                                        {"  Error reading report.", 8},
                                        {Saved(2, out_.Folder()), -1}}));
  EXPECT_EQ(out_.Names(), (Names{"A 3-7.csv", "B 3-7.csv"}));
  // The deleted one went, as every record marked deleted does.
  EXPECT_EQ(RecordsLeft(), (Left{{2, kChanged}, {3, 0}}));
  EXPECT_TRUE(database()->records[0].data == large.data);
  EXPECT_EQ(finishes_, 0);
}

TEST_F(ReportTransferTest, RecordThatFillsTheBufferExactlyIsSaved) {
  std::string body(kReportBufferSize - 24 - 2 - 1, 'b');  // name "N", both zero bytes
  SetReports({Report(1, kChanged, "N", body)});
  ASSERT_EQ(database()->records[0].data.size(), kReportBufferSize);
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1}}));
  EXPECT_EQ(out_.ReadFile("N 3-7.csv"), body);
}

TEST_F(ReportTransferTest, ReadRemoveFlag) {
  struct Case {
    std::string label;
    std::optional<Bytes> block;
    int32_t readFault;
    bool flag;
  };
  Bytes shortBlock(kRemoveFlagOffset, 0xFF);  // ends before the flag
  Bytes largeBlock(1000, 0);
  largeBlock[kRemoveFlagOffset] = 0x80;
  const Case cases[] = {
      {"flag 1", FlagBlock(true), 0, true},
      {"flag 0", FlagBlock(false), 0, false},
      {"flag 0x80 in a long block", largeBlock, 0, true},
      {"no block", std::nullopt, 0, true},
      {"read fails", FlagBlock(false), kSmErrStorage, true},
      {"block too short to hold it", shortBlock, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetReports({}, c.block);
    hotsync::session::HostSession session(store_.get());
    uint8_t handle = 0;
    ASSERT_EQ(SmOpenDatabase(kReportDatabaseName, 0, &handle,
                             kSmOpenRead | kSmOpenWrite | kSmOpenExclusive),
              0);
    if (c.readFault != 0) session.FailCall("SmReadAppInfoBlock", 1, c.readFault);
    EXPECT_EQ(ReadRemoveFlag(handle, kReportDatabaseName), c.flag);
    EXPECT_TRUE(session.log().empty());
    SmCloseDatabase(handle);
  }
}

// A report leaves the handheld only after its whole body is in a closed file: whichever byte
// the disk fills up at, and when the file cannot be completed at its close, no partial file
// remains, the record stays a changed report, and the next transfer saves it.
TEST_F(ReportTransferTest, WriteFailureNeverLosesTheReport) {
  const std::string body = "first line\nsecond line\nthird\n";
  const std::string content = "first line\r\nsecond line\r\nthird\r\n";
  struct Fault {
    size_t writeLimit;
    bool failClose;
  };
  std::vector<Fault> faults = {{SIZE_MAX, true}};
  for (size_t limit : {size_t{0}, size_t{1}, size_t{11}, content.size() - 1}) {
    faults.push_back({limit, false});
  }
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.failClose ? std::string("close fails")
                                 : "write fails after " + std::to_string(fault.writeLimit));
    for (bool removeFlag : {true, false}) {
      SCOPED_TRACE(removeFlag ? "flag set" : "flag clear");
      SetReports({Report(1, kChanged, "A", body), Report(2, kChanged, "B", "")},
                 FlagBlock(removeFlag));
      {
        FaultyEnv env;
        env.writeLimit = fault.writeLimit;
        env.failClose = fault.failClose;
        platform::ScopedEnv scoped(&env);
        Transfer();
      }
      // B has an empty body: nothing to write, so only a failing close can stop it.
      std::vector<LogLine> expected = {
          {"  Couldn't save report to " + out_.Folder() + "A 3-7.csv because 13", 17}};
      if (fault.failClose) {
        expected.push_back(
            {"  Couldn't save report to " + out_.Folder() + "B 3-7.csv because 13", 17});
        expected.push_back(kNothingTransferred);
      } else {
        expected.push_back({Saved(1, out_.Folder()), -1});
      }
      EXPECT_EQ(log_, expected);
      if (fault.failClose) {
        EXPECT_TRUE(out_.Names().empty());
        EXPECT_EQ(RecordsLeft(), (Left{{1, kChanged}, {2, kChanged}}));
      } else {
        EXPECT_EQ(out_.Names(), Names{"B 3-7.csv"});
        EXPECT_EQ(RecordsLeft(), (removeFlag ? Left{{1, kChanged}} : Left{{1, kChanged}, {2, 0}}));
      }
      EXPECT_EQ(database()->records[0].data, ReportData("A", body));

      // The disk has room again: the report is saved now, whole.
      Transfer();
      EXPECT_EQ(out_.ReadFile("A 3-7.csv"), content);
      EXPECT_EQ(log_.back().text, Saved(fault.failClose ? 2 : 1, out_.Folder()));
      if (removeFlag) {
        EXPECT_EQ(RecordsLeft(), Left{});
      }
      for (const std::string& name : out_.Names()) {
        ASSERT_TRUE(platform::Env::Default()->RemoveFile(out_.File(name)).ok()) << name;
      }
    }
  }
}

// Whether name is one of the temporary files in which report files are written.
bool IsTemporaryName(const std::string& name) {
  return name.rfind(".VornSync-", 0) == 0 && name.size() > 14 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// A written file that lists the output folder at every write: what a process killed at that
// moment would leave behind.
class ListingFile : public platform::WritableFile {
 public:
  ListingFile(std::unique_ptr<platform::WritableFile> file, std::function<void()> list)
      : file_(std::move(file)), list_(std::move(list)) {}
  Status Append(std::string_view data) override {
    Status written = file_->Append(data);
    list_();
    return written;
  }
  Status Sync() override { return file_->Sync(); }
  Status Close() override {
    list_();
    return file_->Close();
  }

 private:
  std::unique_ptr<platform::WritableFile> file_;
  std::function<void()> list_;
};

class ListingEnv : public platform::EnvWrapper {
 public:
  explicit ListingEnv(std::function<void()> list)
      : EnvWrapper(platform::Env::Default()), list_(std::move(list)) {}
  Status CreateNewFile(const std::string& path, platform::NewFileKind kind,
                       std::unique_ptr<platform::WritableFile>* file) override {
    calls.push_back("create " + path);
    Status created = target()->CreateNewFile(path, kind, file);
    if (!created.ok()) return created;
    *file = std::make_unique<ListingFile>(std::move(*file), list_);
    return created;
  }
  Status RemoveFile(const std::string& path) override {
    calls.push_back("remove " + path);
    return target()->RemoveFile(path);
  }
  std::vector<std::string> calls;

 private:
  std::function<void()> list_;
};

// A process killed while it writes a report leaves no file under any report's name: only its
// temporary file, which the next transfer removes before it saves anything.
TEST_F(ReportTransferTest, AKilledTransferLeavesNoFileUnderAReportsName) {
  ASSERT_TRUE(out_.WriteFile("A 3-7.csv", "old"));
  std::vector<Names> listings;
  ListingEnv env([&] { listings.push_back(out_.Names()); });
  platform::ScopedEnv scoped(&env);
  SetReports({Report(1, kChanged, "A", std::string(30000, 'a'))});
  Transfer();
  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1}}));
  ASSERT_EQ(listings.size(), 2u);  // at the write and at the close
  for (const Names& names : listings) {
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(IsTemporaryName(names[0])) << names[0];
    EXPECT_EQ(names[1], "A 3-7.csv");
  }
  EXPECT_EQ(out_.Names(), (Names{"A 3-7 0.csv", "A 3-7.csv"}));
  EXPECT_EQ(out_.ReadFile("A 3-7.csv"), "old");
}

TEST_F(ReportTransferTest, LeftoverTemporaryFilesAreRemovedBeforeTheFirstSave) {
  const Names leftovers = {".VornSync-123-0.tmp", ".VornSync-4567-89.tmp"};
  const Names others = {".VornSync-1-2.tmp.csv", ".VornSync-a-2.tmp", "VornSync-1-2.tmp",
                        "notes.tmp"};
  for (const std::string& name : leftovers) ASSERT_TRUE(out_.WriteFile(name, ""));
  for (const std::string& name : others) ASSERT_TRUE(out_.WriteFile(name, name));
  ASSERT_TRUE(desktop_.WriteFile(".VornSync-123-0.tmp", "not the output folder"));
  ListingEnv env([] {});
  platform::ScopedEnv scoped(&env);
  SetReports({Report(1, kChanged, "A")});
  Transfer();

  EXPECT_EQ(log_, (std::vector<LogLine>{{Saved(1, out_.Folder()), -1}}));
  Names expected = others;
  expected.push_back("A 3-7.csv");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(out_.Names(), expected);
  EXPECT_EQ(desktop_.Names(), Names{".VornSync-123-0.tmp"});
  ASSERT_EQ(env.calls.size(), 3u);
  std::sort(env.calls.begin(), env.calls.begin() + 2);  // in the folder's order
  EXPECT_EQ(env.calls[0], "remove " + out_.File(leftovers[0]));
  EXPECT_EQ(env.calls[1], "remove " + out_.File(leftovers[1]));
  EXPECT_EQ(env.calls[2].rfind("create " + out_.Folder() + ".VornSync-", 0), 0u) << env.calls[2];
}

// Each file costs one create, its writes and one flush; the folder's entries are flushed once,
// after the last report and before the database (and with it the removal of the reports) is
// closed. A folder that cannot be flushed is logged.
TEST_F(ReportTransferTest, TheOutputFolderIsFlushedOnceAfterTheReports) {
  struct FlushCase {
    std::vector<Record> reports;
    int failingFlush;  // 0: none
    int flushes;       // of files and of the folder
    std::vector<LogLine> log;
  };
  const std::string flushFailure =
      "  Couldn't flush the report folder " + out_.Folder() + " because 10";
  const std::vector<FlushCase> cases = {
      {{Report(1, kChanged, "A"), Report(2, kChanged, "B"), Report(3, kChanged, "C")},
       0,
       4,
       {{Saved(3, out_.Folder()), -1}}},
      {{Report(1, kChanged, "A"), Report(2, kChanged, "B")},
       3,
       3,
       {{flushFailure, 17}, {Saved(2, out_.Folder()), -1}}},
      {{Report(1, kUnchanged, "A")}, 0, 0, {kNothingTransferred}},
  };
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.reports.size());
    SetReports(c.reports);
    std::vector<platform::InjectedFault> faults;
    if (c.failingFlush != 0) faults.push_back({SystemCall::kFlush, c.failingFlush, 1, EIO});
    platform::SetFaults(faults);
    Transfer();
    EXPECT_EQ(platform::CallCount(SystemCall::kFlush), c.flushes);
    // One write and one rename a file.
    const int files = static_cast<int>(out_.Names().size());
    EXPECT_EQ(platform::CallCount(SystemCall::kWrite), files);
    EXPECT_EQ(platform::CallCount(SystemCall::kRename), files);
    platform::SetFaults({});
    EXPECT_EQ(log_, c.log);
    for (const std::string& name : out_.Names()) {
      ASSERT_TRUE(platform::Env::Default()->RemoveFile(out_.File(name)).ok()) << name;
    }
  }
}

// Fails each open, write, flush and rename of a transfer in turn. Afterwards every report is
// either whole in its file on the desktop or still a changed report on the handheld, never both
// and never neither; no partial or temporary file remains; and the next transfer saves the rest.
TEST_F(ReportTransferTest, AFailingFileCallNeverLosesAReport) {
  registry_.RemoveFile();  // the reports go to the desktop folder, whatever the registry does
  struct Wanted {
    uint32_t id;
    std::string file;
    std::string content;
  };
  const std::string large(60000, 'l');  // nearly as large as a report can be
  const std::vector<Wanted> wanted = {
      {1, "A 3-7.csv", "a\r\nb\r\n"}, {2, "B 3-7.csv", ""}, {3, "C 3-7.csv", large}};
  auto reports = [&] {
    return std::vector<Record>{Report(1, kChanged, "A", "a\nb\n"), Report(2, kChanged, "B", ""),
                               Report(4, kUnchanged, "Old"), Report(3, kChanged, "C", large)};
  };
  const SystemCall calls[] = {SystemCall::kOpen, SystemCall::kWrite, SystemCall::kFlush,
                              SystemCall::kRename};
  for (SystemCall call : calls) {
    for (bool removeFlag : {true, false}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(platform::SystemCallName(call)) + " " + std::to_string(n) +
                     (removeFlag ? ", flag set" : ", flag clear"));
        SetReports(reports(), FlagBlock(removeFlag));
        platform::SetFaults({{call, n, 1, EIO}});
        Transfer();
        bool fired = platform::CallCount(call) >= n;
        platform::SetFaults({});

        Names files = desktop_.Names();
        size_t onDesktop = 0;
        for (const Wanted& w : wanted) {
          SCOPED_TRACE(w.file);
          bool saved = desktop_.Exists(w.file);
          if (saved) {
            ++onDesktop;
            EXPECT_TRUE(desktop_.ReadFile(w.file) == w.content);
          }
          bool changedOnHandheld = false;
          for (const Record& record : database()->records) {
            if (record.uniqueId == w.id) changedOnHandheld = (record.attributes & kChanged) != 0;
          }
          EXPECT_NE(saved, changedOnHandheld);
        }
        EXPECT_EQ(files.size(), onDesktop);  // nothing else: no partial or temporary file

        Transfer();
        EXPECT_EQ(desktop_.Names(), (Names{"A 3-7.csv", "B 3-7.csv", "C 3-7.csv"}));
        for (const Wanted& w : wanted) {
          EXPECT_TRUE(desktop_.ReadFile(w.file) == w.content) << w.file;
        }
        for (const std::string& name : desktop_.Names()) {
          ASSERT_TRUE(platform::Env::Default()->RemoveFile(desktop_.File(name)).ok());
        }
        if (!fired) break;
      }
    }
  }
}

}  // namespace
}  // namespace vornsync
