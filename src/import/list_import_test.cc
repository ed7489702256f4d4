#include "import/list_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "platform/env.h"
#include "settings/settings.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/temp_dir.h"

namespace vornsync {
namespace {

using hotsync::session::LogLine;
using testing::RegistryValue;

// A QuickBooks Pro Timer export: 2 projects, 1 employee, 1 service item.
const char kTimerFile[] =
    "!TIMERHDR\tVER\tREL\tCOMPANYNAME\tIMPORTEDBEFORE\tFROMTIMER\tCOMPANYCREATETIME\r\n"
    "TIMERHDR\t8\t0\tHarbor Lane Carpentry\tN\tY\t1049832000\r\n"
    "!EMP\tNAME\tINIT\r\n"
    "EMP\tAnn Lee\tAL\r\n"
    "!CUST\tNAME\tHIDDEN\r\n"
    "CUST\tSmith\tN\r\n"
    "CUST\tSmith:Deck\tN\r\n"
    "!INVITEM\tNAME\tINVITEMTYPE\r\n"
    "INVITEM\tFraming\tSERV\r\n"
    "INVITEM\tLumber\tINVENTORY\r\n";

// A QuickBooks Pro export: 2 accounts, 1 expense type, 1 payee, and 1 customer that only counts
// without the timer file.
const char kPurselFile[] =
    "!ACCNT\tNAME\tACCNTTYPE\r\n"
    "ACCNT\tChecking\tBANK\r\n"
    "ACCNT\tVisa\tCCARD\r\n"
    "ACCNT\tFuel\tEXP\r\n"
    "!VEND\tNAME\r\n"
    "VEND\tLumber Yard\r\n"
    "!CUST\tNAME\r\n"
    "CUST\tJones\r\n";

// The conduit's own list file: 1 trip, 1 payee, 1 project.
const char kVListsFile[] =
    "TRIP\tDenver\n"
    "PAYEE\tCity Water\n"
    "PROJECT\tKitchen\tBrown\t45.5\t\t\t\n";

const char kCompanyLine[] = "QuickBooks Pro Company Info: \"Harbor Lane Carpentry\" 1049832000";
const char kNoFolder[] = "  VornSync Error: No valid input path could be found.";
const char kMissingFolder[] =
    "  VornSync Error: Report input path does not exist. Using default directory.";

// The default of -1 matches a line logged without an activity, such as the "Parsing" lines. Lines
// logged with activity::kFileProblem are expected with 17.
LogLine Line(const std::string& text, int32_t activity = -1) { return LogLine{text, activity}; }

// The arguments follow the order of the log text, with items before employees, which is not the
// order of the fields in DesktopLists. The numbers are the sizes of the lists after the file, not
// what that file added: an expense file read after the timer file still shows the timer file's 2
// projects.
LogLine Parsed(int projects, int items, int employees, int accounts, int types, int trips,
               int payees) {
  return Line("  Parsed file:\n    " + std::to_string(projects) + " projects\n    " +
              std::to_string(items) + " items\n    " + std::to_string(employees) +
              " employees\n    " + std::to_string(accounts) + " accounts\n    " +
              std::to_string(types) + " types\n    " + std::to_string(trips) + " trips\n    " +
              std::to_string(payees) + " payees\n");
}

// A reader that fails every read from an offset on, as a disk or a network share can.
class FailingReader : public platform::ReadableFile {
 public:
  FailingReader(std::unique_ptr<platform::ReadableFile> target, uint64_t failFrom)
      : target_(std::move(target)), failFrom_(failFrom) {}
  Status Read(char* buffer, size_t size, size_t* got) override {
    if (offset_ >= failFrom_) {
      *got = 0;
      return Status::IoError("Input/output error").WithCause(platform::kCauseHardIO);
    }
    size = static_cast<size_t>(std::min<uint64_t>(size, failFrom_ - offset_));
    if (Status read = target_->Read(buffer, size, got); !read.ok()) return read;
    offset_ += *got;
    return Status::Ok();
  }
  Status Seek(uint64_t offset) override {
    if (Status moved = target_->Seek(offset); !moved.ok()) return moved;
    offset_ = offset;
    return Status::Ok();
  }

 private:
  std::unique_ptr<platform::ReadableFile> target_;
  uint64_t failFrom_;
  uint64_t offset_ = 0;
};

// The system's Env, except that the file whose name ends in name fails to read from an offset.
bool EndsWith(const std::string& path, const std::string& name) {
  // The size test must come first: for a path shorter than name the unsigned subtraction would
  // wrap round and compare would throw std::out_of_range.
  return path.size() >= name.size() &&
         path.compare(path.size() - name.size(), name.size(), name) == 0;
}

class FailingReadEnv : public platform::EnvWrapper {
 public:
  FailingReadEnv(std::string name, uint64_t failFrom)
      : EnvWrapper(platform::Env::Default()), name_(std::move(name)), failFrom_(failFrom) {}
  Status OpenForReading(const std::string& path,
                        std::unique_ptr<platform::ReadableFile>* file) override {
    Status opened = target()->OpenForReading(path, file);
    if (!opened.ok() || !EndsWith(path, name_)) return opened;
    *file = std::make_unique<FailingReader>(std::move(*file), failFrom_);
    return Status::Ok();
  }

 private:
  std::string name_;
  uint64_t failFrom_;
};

// Refuses to open the file whose path ends with name, with cause.
class FailingOpenEnv : public platform::EnvWrapper {
 public:
  FailingOpenEnv(std::string name, int cause)
      : EnvWrapper(platform::Env::Default()), name_(std::move(name)), cause_(cause) {}
  Status OpenForReading(const std::string& path,
                        std::unique_ptr<platform::ReadableFile>* file) override {
    if (!EndsWith(path, name_)) return target()->OpenForReading(path, file);
    return Status::IoError("refused").WithCause(cause_);
  }

 private:
  std::string name_;
  int cause_;
};

// Refuses to rename the file whose path ends with name (with either rename: a backup replaces
// its old backup, an undone backup never replaces).
class FailingRenameEnv : public platform::EnvWrapper {
 public:
  explicit FailingRenameEnv(std::string name)
      : EnvWrapper(platform::Env::Default()), name_(std::move(name)) {}
  Status Rename(const std::string& from, const std::string& to,
                platform::RenameMode mode) override {
    if (!EndsWith(from, name_)) return target()->Rename(from, to, mode);
    return Status::IoError("Permission denied").WithCause(platform::kCauseAccessDenied);
  }

 private:
  std::string name_;
};

class ImportTest : public ::testing::Test {
 protected:
  // Runs after all members are built, so dir_ and properties_ are ready although they are declared
  // further down. With no InputPath setting, the desktop folder is where the import looks for its
  // files.
  ImportTest() { SetDesktopFolder(dir_.Folder()); }

  void SetDesktopFolder(const std::string& folder) { desktopFolder_ = folder; }

  bool Import() {
    BeginSettingsReadings();  // as a synchronization does
    DesktopLists lists{.projects = &projects_,
                       .employees = &employees_,
                       .items = &items_,
                       .accounts = &accounts_,
                       .expenseTypes = &expenseTypes_,
                       .payees = &payees_,
                       .trips = &trips_};
    return ImportLists(desktopFolder_, &info_, &bits_, lists, &filesRead_);
  }

  // The files read and the bits each fed, as "name=bits" with the bits in hexadecimal, and
  // " unread" after a file that is there but was not read to its end.
  std::vector<std::string> FilesRead() const {
    std::vector<std::string> files;
    for (const ListFileRead& file : filesRead_) {
      // Room enough for the largest value, FFFF, and its terminator.
      char bits[8];
      std::snprintf(bits, sizeof bits, "%X", file.listBits);
      // Cuts off the folder by its length alone, so this helper fits only files read from dir_.
      // Tests that import from another folder check the log or the folder instead.
      files.push_back(file.path.substr(dir_.Folder().size()) + "=" + bits +
                      (file.read ? "" : " unread"));
    }
    return files;
  }

  // The backup step of a synchronization whose lists all reached the handheld.
  void BackUpAll() const { BackUpListFiles(filesRead_, 0); }

  std::string Path(const std::string& name) const { return dir_.Folder() + name; }
  LogLine Parsing(const std::string& name) const { return Line("  Parsing " + Path(name)); }
  const std::vector<LogLine>& Log() const { return session_.log(); }
  // The lines logged after the first before.
  std::vector<LogLine> LogSince(size_t before) const {
    return std::vector<LogLine>(Log().begin() + static_cast<std::ptrdiff_t>(before), Log().end());
  }

  std::vector<std::string> ProjectNames() const {
    std::vector<std::string> names;
    for (const auto& item : projects_) {
      // The cast to a reference throws std::bad_cast for an item of another type, so a wrong kind
      // of item in the project list fails the test instead of being read as a project.
      names.push_back(dynamic_cast<const CProjectItem&>(*item).name);
    }
    return names;
  }

  testing::TempDir dir_;
  testing::RegistryFixture registry_;
  std::string desktopFolder_;  // the user's desktop folder that the host gives
  hotsync::store::MemoryStore store_;
  hotsync::session::HostSession session_{&store_};
  CompanyInfo info_;
  // This value and the stale entry in filesRead_ are leftovers on purpose. A test that expects 0
  // or an empty list of files would fail if ImportLists did not reset both at its start.
  uint16_t bits_ = 0x1234;
  ListFilesRead filesRead_{{"stale", 1}};
  ItemList projects_, employees_, items_, accounts_, expenseTypes_, trips_, payees_;
};

// Follows the three files through one import and one backup. The timer file gives 2 projects, 1
// item and 1 employee; the expense file adds 2 accounts, 1 expense type and 1 payee; the conduit's
// own file adds 1 project, 1 trip and 1 payee.
TEST_F(ImportTest, AllThreeFiles) {
  dir_.WriteFile("TklLists.IIF", kTimerFile);
  dir_.WriteFile("PrsLists.IIF", kPurselFile);
  dir_.WriteFile("VLists.TXT", kVListsFile);
  EXPECT_TRUE(Import());
  // The first two files give 0x07 | 0x79 = 0x7F; the own file then sets all bits, also those that
  // belong to none of the seven lists.
  EXPECT_EQ(bits_, 0xFFFF);
  // The company line follows the counts because ImportLists logs it after ImportListFile has
  // returned. The inventory part in the timer file is not counted: only the service item is, hence
  // 1 item.
  EXPECT_EQ(Log(), (std::vector<LogLine>{Parsing("TklLists.IIF"), Parsed(2, 1, 1, 0, 0, 0, 0),
                                         Line(kCompanyLine), Parsing("PrsLists.IIF"),
                                         Parsed(2, 1, 1, 2, 1, 0, 1), Parsing("VLists.TXT"),
                                         Parsed(3, 1, 1, 2, 1, 1, 2)}));
  EXPECT_STREQ(info_.companyName, "Harbor Lane Carpentry");
  EXPECT_EQ(info_.createTime, 1049832000);
  // The customer of the expense file is not read while the timer file gives the projects.
  EXPECT_EQ(ProjectNames(), (std::vector<std::string>{"Smith", "Deck", "Kitchen"}));
  // The import alone renames nothing; the backup step does, once the lists are on the handheld.
  EXPECT_EQ(FilesRead(),
            (std::vector<std::string>{"TklLists.IIF=7", "PrsLists.IIF=79", "VLists.TXT=FFFF"}));
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"PrsLists.IIF", "TklLists.IIF", "VLists.TXT"}));
  size_t lines = Log().size();
  BackUpAll();
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"PrsLists.bak", "TklLists.bak", "VLists.bak"}));
  EXPECT_EQ(dir_.ReadFile("TklLists.bak"), kTimerFile);
  // A backup that succeeds writes nothing to the log.
  EXPECT_EQ(Log().size(), lines);
}

// A missing file is no problem to report: it is not added to the files read, so it does not lead
// to the line saying that no list is written.
TEST_F(ImportTest, NoFileLogsNothing) {
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0);
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(filesRead_.empty());
}

TEST_F(ImportTest, OnlyTheTimerFile) {
  dir_.WriteFile("TklLists.IIF", kTimerFile);
  EXPECT_TRUE(Import());
  // Only the timer file's three lists are marked. The other lists stay out of the bits, although
  // they were passed to the import and are empty.
  EXPECT_EQ(bits_, 0x07);
  EXPECT_EQ(Log(), (std::vector<LogLine>{Parsing("TklLists.IIF"), Parsed(2, 1, 1, 0, 0, 0, 0),
                                         Line(kCompanyLine)}));
}

TEST_F(ImportTest, OnlyTheExpenseFileReadsItsCustomers) {
  dir_.WriteFile("PrsLists.IIF", kPurselFile);
  // False because there is no timer file, although the import itself succeeded. The same missing
  // file adds the projects to the expense file's mask, so its one customer becomes a project.
  EXPECT_FALSE(Import());
  // Includes the trips bit 0x40 although the counts show 0 trips: the expense file sets a fixed
  // set of bits, whatever it held.
  EXPECT_EQ(bits_, 0x79);
  EXPECT_EQ(Log(), (std::vector<LogLine>{Parsing("PrsLists.IIF"), Parsed(1, 0, 0, 2, 1, 0, 1)}));
  EXPECT_EQ(ProjectNames(), std::vector<std::string>{"Jones"});
}

TEST_F(ImportTest, OnlyTheOwnFileSetsEveryBit) {
  dir_.WriteFile("VLists.TXT", kVListsFile);
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0xFFFF);
  EXPECT_EQ(Log(), (std::vector<LogLine>{Parsing("VLists.TXT"), Parsed(1, 0, 0, 0, 0, 1, 1)}));
  EXPECT_EQ(FilesRead(), std::vector<std::string>{"VLists.TXT=FFFF"});
}

// A timer file with a wrong header differs from one that cannot be read. It was read to its end,
// so its counts are logged and the other file's bits stand, but its customer is not taken and it
// sets no bits.
TEST_F(ImportTest, BrokenTimerHeader) {
  dir_.WriteFile("TklLists.IIF", "!HDR\tPROD\r\nHDR\tQuickBooks\r\n!CUST\tNAME\r\nCUST\tLost\r\n");
  dir_.WriteFile("PrsLists.IIF", kPurselFile);
  EXPECT_FALSE(Import());
  // The projects bit in 0x79 comes from the expense file, which may fill the projects because the
  // timer file did not count.
  EXPECT_EQ(bits_, 0x79);
  EXPECT_EQ(
      Log(),
      (std::vector<LogLine>{
          Parsing("TklLists.IIF"), Line("  Error parsing Timer IIF file: Invalid Header (1)."),
          Parsed(0, 0, 0, 0, 0, 0, 0), Parsing("PrsLists.IIF"), Parsed(1, 0, 0, 2, 1, 0, 1)}));
  EXPECT_EQ(ProjectNames(), std::vector<std::string>{"Jones"});
  // The timer file fed no list, and still counts as read: it is used up with the other.
  EXPECT_EQ(FilesRead(), (std::vector<std::string>{"TklLists.IIF=0", "PrsLists.IIF=79"}));
  BackUpAll();
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"PrsLists.bak", "TklLists.bak"}));
}

TEST_F(ImportTest, EmptyFiles) {
  dir_.WriteFile("TklLists.IIF", "");
  dir_.WriteFile("PrsLists.IIF", "");
  EXPECT_FALSE(Import());
  // An empty timer file fails the header check, here without an error line, and sets no bits. An
  // empty expense file needs no header and still sets all of its bits.
  EXPECT_EQ(bits_, 0x79);
  EXPECT_EQ(Log(), (std::vector<LogLine>{Parsing("TklLists.IIF"), Parsed(0, 0, 0, 0, 0, 0, 0),
                                         Parsing("PrsLists.IIF"), Parsed(0, 0, 0, 0, 0, 0, 0)}));
  BackUpAll();
  // The first two files have their backup names by now, so the second import finds this one alone.
  // Its 0xFFFF owes nothing to the bits of the first import.
  dir_.WriteFile("VLists.TXT", "");
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0xFFFF);
  BackUpAll();
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"PrsLists.bak", "TklLists.bak", "VLists.bak"}));
}

TEST_F(ImportTest, ASecondImportFindsNoFile) {
  dir_.WriteFile("TklLists.IIF", kTimerFile);
  dir_.WriteFile("VLists.TXT", kVListsFile);
  EXPECT_TRUE(Import());
  BackUpAll();
  size_t lines = Log().size();
  ItemList projects, employees, items, accounts, types, trips, payees;
  BeginSettingsReadings();
  DesktopLists lists{.projects = &projects,
                     .employees = &employees,
                     .items = &items,
                     .accounts = &accounts,
                     .expenseTypes = &types,
                     .payees = &payees,
                     .trips = &trips};
  EXPECT_FALSE(ImportLists(desktopFolder_, &info_, &bits_, lists, &filesRead_));
  EXPECT_EQ(bits_, 0);
  EXPECT_EQ(Log().size(), lines);
  EXPECT_TRUE(projects.empty());
  EXPECT_TRUE(filesRead_.empty());
}

TEST_F(ImportTest, TheBackupStepKeepsEveryFileWhileAListIsNotOnTheHandheld) {
  // The files feed 0x07, 0x79 and 0xFFFF.
  const struct {
    uint16_t incompleteBits;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"PrsLists.bak", "TklLists.bak", "VLists.bak"}},
      {list_bit::kProjects, {"PrsLists.IIF", "TklLists.IIF", "VLists.TXT"}},
      {list_bit::kEmployees, {"PrsLists.IIF", "TklLists.IIF", "VLists.TXT"}},
      {list_bit::kTrips, {"PrsLists.IIF", "TklLists.IIF", "VLists.TXT"}},
      {0x80, {"PrsLists.IIF", "TklLists.IIF", "VLists.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.incompleteBits);
    testing::TempDir dir;
    SetDesktopFolder(dir.Folder());
    dir.WriteFile("TklLists.IIF", kTimerFile);
    dir.WriteFile("PrsLists.IIF", kPurselFile);
    dir.WriteFile("VLists.TXT", kVListsFile);
    ListFilesRead files;
    {
      BeginSettingsReadings();
      ItemList projects, employees, items, accounts, types, trips, payees;
      DesktopLists lists{.projects = &projects,
                         .employees = &employees,
                         .items = &items,
                         .accounts = &accounts,
                         .expenseTypes = &types,
                         .payees = &payees,
                         .trips = &trips};
      ImportLists(desktopFolder_, &info_, &bits_, lists, &files);
    }
    size_t lines = Log().size();
    BackUpListFiles(files, c.incompleteBits);
    EXPECT_EQ(dir.Names(), c.names);
    EXPECT_EQ(Log().size(), lines);
  }
}

TEST_F(ImportTest, AFailedBackupUndoesTheBackupsBeforeIt) {
  dir_.WriteFile("TklLists.IIF", kTimerFile);
  dir_.WriteFile("PrsLists.IIF", kPurselFile);
  dir_.WriteFile("VLists.TXT", kVListsFile);
  Import();
  FailingRenameEnv env("PrsLists.IIF");
  platform::ScopedEnv scoped(&env);
  size_t before = Log().size();
  BackUpAll();
  // The first file was backed up, the second could not be: the first gets its name back and
  // the third is left; all three are read again next time.
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"PrsLists.IIF", "TklLists.IIF", "VLists.TXT"}));
  EXPECT_EQ(
      std::vector<LogLine>(Log().begin() + static_cast<std::ptrdiff_t>(before), Log().end()),
      (std::vector<LogLine>{Line("  VornSync Error: Could not rename " + Path("PrsLists.IIF") +
                                     " to " + Path("PrsLists.bak") + " (5).",
                                 17)}));
}

TEST_F(ImportTest, AFileThatTwoSettingsNameIsReadOnce) {
  // The expense file's setting names the conduit's own file: it is read as the expense file
  // and not a second time as the own file, as when it had its backup name by then.
  registry_.SetValues({RegistryValue::Text("PurselListsFilename", "VLists.TXT")});
  // The trip is there to show which reading took place: as the expense file the text is parsed
  // without the trips in its mask, so the counts show 1 payee and 0 trips. A second reading would
  // add another "Parsing" line and raise the bits to 0xFFFF.
  dir_.WriteFile("VLists.TXT", "!TRIP\tNAME\nTRIP\tDenver\n!VEND\tNAME\nVEND\tCity Water\n");
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0x79);
  EXPECT_EQ(Log(), (std::vector<LogLine>{Parsing("VLists.TXT"), Parsed(0, 0, 0, 0, 0, 0, 1)}));
  EXPECT_EQ(FilesRead(), std::vector<std::string>{"VLists.TXT=79"});
}

TEST_F(ImportTest, FileNameSettings) {
  registry_.SetValues({RegistryValue::Text("TiklaListsFilename", "Lists.IIF"),
                       RegistryValue::Text("VListsFilename", "Mine.BAK")});
  // A file with the default name lies beside the one that the setting names. It must be neither
  // read nor renamed, so the counts show one timer file's entries and its name is unchanged at the
  // end.
  dir_.WriteFile("TklLists.IIF", kTimerFile);
  dir_.WriteFile("Lists.IIF", kTimerFile);
  dir_.WriteFile("Mine.BAK", kVListsFile);
  EXPECT_TRUE(Import());
  EXPECT_EQ(Log(), (std::vector<LogLine>{Parsing("Lists.IIF"), Parsed(2, 1, 1, 0, 0, 0, 0),
                                         Line(kCompanyLine), Parsing("Mine.BAK"),
                                         Parsed(3, 1, 1, 0, 0, 1, 1)}));
  BackUpAll();
  // A file that has its backup name already stays where it is.
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"Lists.bak", "Mine.BAK", "TklLists.IIF"}));
}

TEST_F(ImportTest, AFileNameSettingNamesAFileInTheInputFolderOrASubFolder) {
  // The input folder is "in/" of a folder that holds outside.TXT: a name that led out of the
  // input folder would read that file.
  const std::string kOutside = "outside.TXT";
  const struct {
    std::string setting;
    std::string file;    // the file read, under the input folder; empty: the name is refused
    std::string backup;  // the backup name that the file read gets
  } cases[] = {
      {"Mine.TXT", "Mine.TXT", "Mine.bak"},
      {"sub/Mine.TXT", "sub/Mine.TXT", "sub/Mine.bak"},
      {"sub\\Mine.TXT", "sub/Mine.TXT", "sub/Mine.bak"},
      {"a/b\\Mine.TXT", "a/b/Mine.TXT", "a/b/Mine.bak"},
      {"sub.d/Mine", "sub.d/Mine", "sub.d/Mine.bak"},
      {"../" + kOutside, "", ""},
      {"..\\" + kOutside, "", ""},
      {"sub/../../" + kOutside, "", ""},
      {"/" + kOutside, "", ""},
      {"\\\\server\\share\\Mine.TXT", "", ""},
      {"C:Mine.TXT", "", ""},
      {"C:\\Mine.TXT", "", ""},
      {"Mine.TXT:stream", "", ""},
      {".", "", ""},
      {"..", "", ""},
      {"...", "", ""},
      {". .", "", ""},
      {"./Mine.TXT", "", ""},
      {"sub/", "", ""},
      {"sub//Mine.TXT", "", ""},
  };
  const char separator = platform::CurrentEnv()->PathSeparator();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    testing::TempDir root;
    root.WriteFile(kOutside, kVListsFile);
    const std::string folder = root.Folder() + "in" + separator;
    SetDesktopFolder(folder);
    const bool accepted = !c.file.empty();
    // An absolute name is given as the whole path of outside.TXT.
    const std::string setting = c.setting == "/" + kOutside ? root.File(kOutside) : c.setting;
    registry_.SetValues({RegistryValue::Text("VListsFilename", setting)});
    root.WriteFile("in/VLists.TXT", kVListsFile);
    if (accepted) root.WriteFile("in/" + c.file, kVListsFile);
    root.WriteFile("in/Mine.TXT", kVListsFile);

    size_t before = Log().size();
    EXPECT_FALSE(Import());
    EXPECT_EQ(bits_, 0xFFFF);
    std::string read = accepted ? c.file : "VLists.TXT";
    std::replace(read.begin(), read.end(), '/', separator);
    std::vector<LogLine> expected;
    if (!accepted) {
      expected.push_back(Line("  VornSync Error: The VListsFilename setting \"" + setting +
                                  "\" names no file in the input folder; VLists.TXT is used.",
                              17));
    }
    expected.push_back(Line("  Parsing " + folder + read));
    expected.push_back(Parsed(1, 0, 0, 0, 0, 1, 1));
    const std::vector<LogLine> lines(Log().begin() + static_cast<std::ptrdiff_t>(before),
                                     Log().end());
    EXPECT_EQ(lines, expected);

    BackUpAll();
    // The file read gets its backup name beside it; the others keep theirs.
    const std::string readName = accepted ? c.file : "VLists.TXT";
    const std::string backup = accepted ? c.backup : "VLists.bak";
    EXPECT_FALSE(root.Exists("in/" + readName));
    EXPECT_TRUE(root.Exists("in/" + backup));
    EXPECT_TRUE(root.Exists(kOutside));
    if (accepted) {
      EXPECT_TRUE(root.Exists("in/VLists.TXT"));
    }
    if (readName != "Mine.TXT") {
      EXPECT_TRUE(root.Exists("in/Mine.TXT"));
    }
    for (ItemList* list :
         {&projects_, &employees_, &items_, &accounts_, &expenseTypes_, &payees_, &trips_}) {
      list->clear();
    }
  }
}

// No list file exists here, so these three lines are the whole log. The settings are checked
// before any file is opened, and the default names that replace them are then missing, which is
// silent.
TEST_F(ImportTest, EveryRefusedFileNameSettingIsLoggedOnce) {
  registry_.SetValues({RegistryValue::Text("TiklaListsFilename", "../x.IIF"),
                       RegistryValue::Text("PurselListsFilename", "C:\\QB\\x.IIF"),
                       RegistryValue::Text("VListsFilename", "\\\\server\\x.TXT")});
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0);
  const std::string kPrefix = "  VornSync Error: The ";
  EXPECT_EQ(Log(), (std::vector<LogLine>{
                       Line(kPrefix + "TiklaListsFilename setting \"../x.IIF\" names no file in "
                                      "the input folder; TklLists.IIF is used.",
                            17),
                       Line(kPrefix + "PurselListsFilename setting \"C:\\QB\\x.IIF\" names no "
                                      "file in the input folder; PrsLists.IIF is used.",
                            17),
                       Line(kPrefix + "VListsFilename setting \"\\\\server\\x.TXT\" names no "
                                      "file in the input folder; VLists.TXT is used.",
                            17)}));
}

TEST_F(ImportTest, InputPathSetting) {
  testing::TempDir input;
  // path() is given instead of Folder(), so the setting has no separator at its end.
  registry_.SetValues({RegistryValue::Text("InputPath", input.path())});
  input.WriteFile("VLists.TXT", kVListsFile);
  dir_.WriteFile("TklLists.IIF", kTimerFile);  // in the desktop folder: not looked at
  // False shows that the timer file in the desktop folder was not read: a valid input path
  // replaces that folder and does not add to it.
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0xFFFF);
  // A folder without a trailing separator gets one before the file name.
  EXPECT_EQ(Log(), (std::vector<LogLine>{Line("  Parsing " + input.File("VLists.TXT")),
                                         Parsed(1, 0, 0, 0, 0, 1, 1)}));
  EXPECT_TRUE(dir_.Exists("TklLists.IIF"));
}

TEST_F(ImportTest, AWrongInputPathFallsBackForEveryFile) {
  registry_.SetValues({RegistryValue::Text("InputPath", dir_.Folder() + "missing/")});
  dir_.WriteFile("VLists.TXT", kVListsFile);
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0xFFFF);
  // The folder is settled anew for each of the three files, before the file is looked for, so the
  // line comes three times, also for the two files that do not exist.
  EXPECT_EQ(Log(), (std::vector<LogLine>{Line(kMissingFolder, 17), Line(kMissingFolder, 17),
                                         Line(kMissingFolder, 17), Parsing("VLists.TXT"),
                                         Parsed(1, 0, 0, 0, 0, 1, 1)}));
}

// A path that exists but is no folder is treated like a missing one. The timer file is read
// between the first and second messages because each file's call settles the folder just before
// its own reading.
TEST_F(ImportTest, AnInputPathThatIsAFile) {
  dir_.WriteFile("plain", "x");
  registry_.SetValues({RegistryValue::Text("InputPath", dir_.File("plain"))});
  dir_.WriteFile("TklLists.IIF", kTimerFile);
  EXPECT_TRUE(Import());
  EXPECT_EQ(Log(), (std::vector<LogLine>{Line(kMissingFolder, 17), Parsing("TklLists.IIF"),
                                         Parsed(2, 1, 1, 0, 0, 0, 0), Line(kCompanyLine),
                                         Line(kMissingFolder, 17), Line(kMissingFolder, 17)}));
}

// With neither an InputPath setting nor a desktop folder, each call ends before it looks for a
// file. No file is recorded as unread, so the line about lists not being written does not follow.
TEST_F(ImportTest, NoInputPathAtAll) {
  SetDesktopFolder("");
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0);
  EXPECT_EQ(Log(),
            (std::vector<LogLine>{Line(kNoFolder, 17), Line(kNoFolder, 17), Line(kNoFolder, 17)}));
}

TEST_F(ImportTest, FileTextsNeverBecomeFormats) {
  registry_.SetValues({RegistryValue::Text("TiklaListsFilename", "L%s%n%d.IIF")});
  // The file name, and the company name inside the file, hold conversion signs such as %s and %n.
  // They must reach the log unchanged, which works only while they are passed as arguments or
  // plain text and never as the format itself. The time of -7 shows that it is printed with its
  // sign.
  dir_.WriteFile("L%s%n%d.IIF",
                 "!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\nTIMERHDR\t100% %s%n Builders\t-7\n");
  EXPECT_TRUE(Import());
  EXPECT_EQ(Log(),
            (std::vector<LogLine>{Parsing("L%s%n%d.IIF"), Parsed(0, 0, 0, 0, 0, 0, 0),
                                  Line("QuickBooks Pro Company Info: \"100% %s%n Builders\" -7")}));
}

TEST_F(ImportTest, AReadErrorLeavesTheFileUnread) {
  dir_.WriteFile("TklLists.IIF", kTimerFile);
  dir_.WriteFile("PrsLists.IIF", kPurselFile);
  // Fail after the three account lines: their items were appended before the error.
  const size_t failFrom = std::string(kPurselFile).find("!VEND");
  {
    ItemList accounts;
    ListFile prefix(std::string_view(kPurselFile, failFrom));
    DesktopLists lists;
    lists.accounts = &accounts;
    ParseLists(&prefix, 0x08, ParseMode::kIif, lists);
    ASSERT_EQ(accounts.size(), 2u);
  }
  auto kept = std::make_unique<CNameItem>();
  kept->name = "Kept";
  accounts_.push_back(std::move(kept));

  FailingReadEnv env("PrsLists.IIF", failFrom);
  platform::ScopedEnv scoped(&env);
  EXPECT_TRUE(Import());
  EXPECT_EQ(bits_, 0);  // the timer file's lists alone are not written either
  EXPECT_EQ(Log(),
            (std::vector<LogLine>{
                Parsing("TklLists.IIF"), Parsed(2, 1, 1, 1, 0, 0, 0), Line(kCompanyLine),
                Parsing("PrsLists.IIF"), Line("  Error reading " + Path("PrsLists.IIF") + ".", 17),
                Line("  VornSync Error: No list is written to the handheld this time, since " +
                         Path("PrsLists.IIF") + " could not be read.",
                     17)}));
  ASSERT_EQ(accounts_.size(), 1u);
  EXPECT_EQ(dynamic_cast<const CNameItem&>(*accounts_.front()).name, "Kept");
  EXPECT_TRUE(expenseTypes_.empty());
  // Both files stay for the next synchronization: the timer file imported alone then would
  // leave the expense file's lists to be replaced.
  EXPECT_EQ(FilesRead(), (std::vector<std::string>{"TklLists.IIF=7", "PrsLists.IIF=0 unread"}));
  BackUpAll();
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"PrsLists.IIF", "TklLists.IIF"}));
}

TEST_F(ImportTest, AReadErrorInTheTimerFile) {
  dir_.WriteFile("TklLists.IIF", kTimerFile);
  dir_.WriteFile("PrsLists.IIF", kPurselFile);
  const size_t failFrom = std::string(kTimerFile).find("!INVITEM");
  FailingReadEnv env("TklLists.IIF", failFrom);
  platform::ScopedEnv scoped(&env);
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0);
  EXPECT_EQ(Log(),
            (std::vector<LogLine>{
                Parsing("TklLists.IIF"), Line("  Error reading " + Path("TklLists.IIF") + ".", 17),
                Parsing("PrsLists.IIF"), Parsed(1, 0, 0, 2, 1, 0, 1),
                Line("  VornSync Error: No list is written to the handheld this time, since " +
                         Path("TklLists.IIF") + " could not be read.",
                     17)}));
  // Nothing of the timer file stays; the expense file gives the projects.
  EXPECT_EQ(ProjectNames(), std::vector<std::string>{"Jones"});
  EXPECT_TRUE(employees_.empty());
  EXPECT_EQ(FilesRead(), (std::vector<std::string>{"TklLists.IIF=0 unread", "PrsLists.IIF=79"}));
  BackUpAll();
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"PrsLists.IIF", "TklLists.IIF"}));
}

TEST_F(ImportTest, AReadErrorInTheTimerHeader) {
  dir_.WriteFile("TklLists.IIF", kTimerFile);
  FailingReadEnv env("TklLists.IIF", 20);
  platform::ScopedEnv scoped(&env);
  EXPECT_FALSE(Import());
  EXPECT_EQ(bits_, 0);
  EXPECT_EQ(Log(),
            (std::vector<LogLine>{
                Parsing("TklLists.IIF"), Line("  Error reading " + Path("TklLists.IIF") + ".", 17),
                Line("  VornSync Error: No list is written to the handheld this time, since " +
                         Path("TklLists.IIF") + " could not be read.",
                     17)}));
  EXPECT_EQ(FilesRead(), std::vector<std::string>{"TklLists.IIF=0 unread"});
}

TEST_F(ImportTest, AFileThatIsThereButCannotBeOpenedKeepsEveryFile) {
  // Another program writing the file (a QuickBooks export in progress) is expected and not
  // logged; any other cause is.
  const struct {
    int cause;
    std::vector<LogLine> lines;
  } cases[] = {
      {platform::kCauseSharingViolation, {}},
      {platform::kCauseHardIO,
       {Line("  VornSync Error: Could not open " + Path("PrsLists.IIF") + " (10).", 17)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    dir_.WriteFile("TklLists.IIF", kTimerFile);
    dir_.WriteFile("PrsLists.IIF", kPurselFile);
    FailingOpenEnv env("PrsLists.IIF", c.cause);
    platform::ScopedEnv scoped(&env);
    size_t before = Log().size();
    EXPECT_TRUE(Import());
    std::vector<LogLine> lines(Log().begin() + static_cast<std::ptrdiff_t>(before), Log().end());
    std::vector<LogLine> expected = {Parsing("TklLists.IIF"), Parsed(2, 1, 1, 0, 0, 0, 0),
                                     Line(kCompanyLine)};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back(
        Line("  VornSync Error: No list is written to the handheld this time, since " +
                 Path("PrsLists.IIF") + " could not be read.",
             17));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(bits_, 0);
    EXPECT_EQ(FilesRead(), (std::vector<std::string>{"TklLists.IIF=7", "PrsLists.IIF=0 unread"}));
    BackUpAll();
    EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"PrsLists.IIF", "TklLists.IIF"}));
    projects_.clear();
    employees_.clear();
    items_.clear();
  }
}

// text, read as Windows-1252 bytes, saved again as UTF-16 or as UTF-8 with a byte-order mark.
std::string Utf16(std::string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text) {
    bytes.push_back(bigEndian ? '\0' : c);
    bytes.push_back(bigEndian ? c : '\0');
  }
  return bytes;
}

std::string WithCarriageReturnsAlone(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    if (at > 0 && text[at - 1] == '\r') {
      text.erase(at, 1);
    } else {
      text[at] = '\r';
    }
  }
  return text;
}

// The three files saved in another form are read as the originals are: the same lines, the same
// lists, the same files read.
TEST_F(ImportTest, ListFilesInOtherFormsReadAsTheirText) {
  const struct {
    const char* name;
    std::string (*save)(std::string_view);
  } forms[] = {
      {"utf-16le", [](std::string_view text) { return Utf16(text, false); }},
      {"utf-16be", [](std::string_view text) { return Utf16(text, true); }},
      {"utf-16le without a mark",
       [](std::string_view text) { return Utf16(text, false).substr(2); }},
      {"utf-8 with a mark",
       [](std::string_view text) { return "\xEF\xBB\xBF" + std::string(text); }},
      {"carriage returns alone",
       [](std::string_view text) { return WithCarriageReturnsAlone(std::string(text)); }},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    dir_.WriteFile("TklLists.IIF", form.save(kTimerFile));
    dir_.WriteFile("PrsLists.IIF", form.save(kPurselFile));
    dir_.WriteFile("VLists.TXT", form.save(kVListsFile));
    const size_t before = Log().size();
    EXPECT_TRUE(Import());
    EXPECT_EQ(bits_, 0xFFFF);
    EXPECT_EQ(LogSince(before),
              (std::vector<LogLine>{Parsing("TklLists.IIF"), Parsed(2, 1, 1, 0, 0, 0, 0),
                                    Line(kCompanyLine), Parsing("PrsLists.IIF"),
                                    Parsed(2, 1, 1, 2, 1, 0, 1), Parsing("VLists.TXT"),
                                    Parsed(3, 1, 1, 2, 1, 1, 2)}));
    EXPECT_EQ(ProjectNames(), (std::vector<std::string>{"Smith", "Deck", "Kitchen"}));
    EXPECT_EQ(FilesRead(),
              (std::vector<std::string>{"TklLists.IIF=7", "PrsLists.IIF=79", "VLists.TXT=FFFF"}));
    for (ItemList* list :
         {&projects_, &employees_, &items_, &accounts_, &expenseTypes_, &trips_, &payees_}) {
      list->clear();
    }
  }
}

// A file that holds text but no line of a section its kind reads is no list file of that kind
// (another program's file under the name, a file that is not text): it fills no list, no list
// is written, and every file keeps its name. A file whose sections are all of lists it does not
// feed is a list file still.
TEST_F(ImportTest, AFileWithNoLineOfItsKindIsNotRead) {
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>((i * 7919) >> 3));
  const std::string csv = "NAME,TYPE,ACCOUNT\r\nPetty Cash,BANK,ACC\r\nPROJECT,EMP,TASK\r\n";
  const LogLine invalidRecord = Line("  Error parsing IIF file: Invalid Record (1).");
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
    std::vector<LogLine> complaints;  // the parser's, before the line that the file was not read
  } cases[] = {
      {"binary bytes", "PrsLists.IIF", binary, {}},
      {"a CSV file", "PrsLists.IIF", csv, {}},
      {"an IIF file of transactions",
       "PrsLists.IIF",
       "!TRNS\tTRNSID\tNAME\r\n!SPL\tSPLID\tNAME\r\nTRNS\t1\tJones\r\nENDTRNS\r\n",
       {}},
      {"blank lines", "PrsLists.IIF", "\r\n\r\n", {}},
      {"sections headed by one field only",
       "PrsLists.IIF",
       "!ACCNT\r\nACCNT\r\n",
       {Line("  Error parsing IIF file: Invalid Record Header (1).")}},
      // Each line has a word of a headerless line in it, and no field after it.
      {"a CSV file as the own file",
       "VLists.TXT",
       csv,
       {invalidRecord, invalidRecord, invalidRecord}},
      {"a UTF-16 CSV file as the own file",
       "VLists.TXT",
       Utf16(csv, false),
       {invalidRecord, invalidRecord, invalidRecord}},
      {"binary bytes as the timer file",
       "TklLists.IIF",
       binary,
       {Line("  Error parsing Timer IIF file: Invalid Header (1).")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    SetDesktopFolder(dir.Folder());
    // A good list file beside it: the expense file before the own file, the own file after the
    // others.
    const bool own = std::string(c.name) == "VLists.TXT";
    const std::string good = own ? "PrsLists.IIF" : "VLists.TXT";
    dir.WriteFile(good, own ? kPurselFile : kVListsFile);
    dir.WriteFile(c.name, c.bytes);
    auto kept = std::make_unique<CNameItem>();
    kept->name = "Kept";
    accounts_.push_back(std::move(kept));
    const size_t before = Log().size();
    Import();
    EXPECT_EQ(bits_, 0);
    const std::string path = dir.Folder() + c.name;
    std::vector<LogLine> expected;
    if (own) {
      expected.push_back(Line("  Parsing " + dir.Folder() + good));
      expected.push_back(Parsed(1, 0, 0, 3, 1, 0, 1));
    }
    expected.push_back(Line("  Parsing " + path));
    expected.insert(expected.end(), c.complaints.begin(), c.complaints.end());
    expected.push_back(Line("  Error reading " + path + ".", 17));
    if (!own) {
      expected.push_back(Line("  Parsing " + dir.Folder() + good));
      expected.push_back(Parsed(1, 0, 0, 1, 0, 1, 1));
    }
    expected.push_back(
        Line("  VornSync Error: No list is written to the handheld this time, "
             "since " +
                 path + " could not be read.",
             17));
    EXPECT_EQ(LogSince(before), expected);
    // Nothing of the file stays in the lists.
    EXPECT_EQ(accounts_.size(), own ? 3u : 1u);
    EXPECT_EQ(dynamic_cast<const CNameItem&>(*accounts_.front()).name, "Kept");
    BackUpListFiles(filesRead_, 0);
    std::vector<std::string> names = {c.name, good};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);
    EXPECT_EQ(dir.ReadFile(c.name), c.bytes);
    for (ItemList* list :
         {&projects_, &employees_, &items_, &accounts_, &expenseTypes_, &trips_, &payees_}) {
      list->clear();
    }
  }

  // Sections of lists that the expense file does not fill make it a list file; so does a text
  // that is only a byte-order mark, which is as empty as an empty file.
  for (const std::string& bytes :
       {std::string("!EMP\tNAME\r\nEMP\tAnn\r\n"), std::string("\xEF\xBB\xBF")}) {
    testing::TempDir dir;
    SetDesktopFolder(dir.Folder());
    dir.WriteFile("PrsLists.IIF", bytes);
    EXPECT_FALSE(Import());
    EXPECT_EQ(bits_, 0x79);
    ASSERT_EQ(filesRead_.size(), 1u);
    EXPECT_TRUE(filesRead_.front().read);
    EXPECT_EQ(filesRead_.front().listBits, 0x79);
  }
}

// The demo desktop folder that the bundled example synchronizes.
TEST_F(ImportTest, TheDemoDesktopFolder) {
  for (const char* name : {"TklLists.IIF", "PrsLists.IIF", "VLists.TXT"}) {
    // Binary mode keeps the line ends as they are stored. The check for "\r\n" below would
    // otherwise fail on a platform that converts them while reading.
    std::ifstream in(std::string(VORNSYNC_SOURCE_DIR) + "/examples/desktop/" + name,
                     std::ios::binary);
    ASSERT_TRUE(in.good()) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    ASSERT_NE(bytes.str().find("\r\n"), std::string::npos) << name;
    // The import runs on copies in the temporary folder, so the source folder is only read.
    dir_.WriteFile(name, bytes.str());
  }
  EXPECT_TRUE(Import());
  EXPECT_EQ(bits_, 0xFFFF);
  // The counts grow from file to file: the projects stay at 12 after the expense file, which may
  // not add any beside a timer file, and reach 15 with the own file's 3.
  EXPECT_EQ(Log(), (std::vector<LogLine>{
                       Parsing("TklLists.IIF"), Parsed(12, 6, 4, 0, 0, 0, 0),
                       Line("QuickBooks Pro Company Info: \"Harbor Lane Carpentry\" 1049832000"),
                       Parsing("PrsLists.IIF"), Parsed(12, 6, 4, 4, 8, 0, 5), Parsing("VLists.TXT"),
                       Parsed(15, 8, 5, 5, 9, 2, 7)}));
  std::vector<std::string> projects = ProjectNames();
  EXPECT_EQ(projects.front(), "Alvarez, Rosa");
  EXPECT_EQ(projects[1], "Kitchen Remodel");
  EXPECT_EQ(dynamic_cast<const CProjectItem&>(**std::next(projects_.begin(), 1)).client,
            "Alvarez, Rosa");
  int hidden = 0;
  for (const auto& item : projects_) hidden += dynamic_cast<const CProjectItem&>(*item).hidden;
  EXPECT_EQ(hidden, 2);  // a finished job, and the shop's own time
  // Index 12 is the first project after the timer file's 12, so it is the first one from the own
  // file. The own file also gives a rate and a work order.
  const auto& nook = dynamic_cast<const CProjectItem&>(**std::next(projects_.begin(), 12));
  EXPECT_EQ(nook.name, "Reading Nook");
  EXPECT_EQ(nook.client, "Pembrook Library");
  EXPECT_EQ(nook.rateWhole, 52);
  EXPECT_EQ(nook.rateFraction, 50);
  EXPECT_EQ(nook.workOrder, "WO-2024-118");
}

TEST_F(ImportTest, ParseTimerFileFillsOnlyTheTimeTrackingLists) {
  // The account and trip sections follow the timer sections in the same text. The timer mask
  // leaves them out, and ParseTimerFile passes no lists for them.
  ListFile file(std::string(kTimerFile) + "!ACCNT\tNAME\nACCNT\tCash\n!TRIP\tNAME\nTRIP\tBoise\n");
  CompanyInfo info;
  EXPECT_TRUE(ParseTimerFile(&file, &projects_, &employees_, &items_, &info));
  EXPECT_EQ(projects_.size(), 2u);
  EXPECT_EQ(employees_.size(), 1u);
  EXPECT_EQ(items_.size(), 1u);
  EXPECT_STREQ(info.companyName, "Harbor Lane Carpentry");
  // The "Parsing" and count lines come from ImportListFile, so a direct call with a valid header
  // logs nothing.
  EXPECT_TRUE(Log().empty());

  // This header has no creation time column and no data line. The call returns before the sections
  // are parsed, so the employee below the header is not added and the list keeps its 1 entry.
  ListFile broken("!TIMERHDR\tCOMPANYNAME\n!EMP\tNAME\nEMP\tAnn\n");
  EXPECT_FALSE(ParseTimerFile(&broken, &projects_, &employees_, &items_, &info));
  EXPECT_EQ(employees_.size(), 1u);
  EXPECT_EQ(Log(),
            std::vector<LogLine>{Line("  Error parsing Timer IIF file: Invalid Header (3).")});
}

}  // namespace
}  // namespace vornsync
