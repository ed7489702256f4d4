// Reports as a user sees them through the hotsync program: every report that a handheld can
// hold is saved whole, over the handheld image and over Network HotSync (`sync --listen` on
// loopback against `handheld serve`); a report whose file could not be written is still a
// changed report on the handheld afterwards and the next synchronization saves it; and report
// file names are UTF-8, cut to fit the file system, and never a device's name.
#include <gtest/gtest.h>

#include <map>

#include "hotsync/database/pdb_file.h"
#include "hotsync/description/image_tools.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/handheld_records.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;
using vornsync::testing::ReportAppInfo;
using vornsync::testing::ReportDatabase;
using vornsync::testing::ReportDate;
using vornsync::testing::ReportRecordBytes;

constexpr uint8_t kDirty = 0x40;

enum class Path { kImage, kNetwork };

// A dirty report of kind 2 (".txt") dated 7 March.
database::Record Report(uint32_t id, const std::string& name, const std::string& body) {
  return database::Record{id, kDirty, 0, ReportRecordBytes(ReportDate(24, 3, 7), 2, name, body)};
}

// A home whose handheld image holds the report database with records, its remove flag as given.
void MakeHome(const std::string& home, std::vector<database::Record> records, bool removeFlag) {
  fs::remove_all(home + "/handheld");
  bool opened = false;
  vornsync::Status built = description::BuildImage(
      {ReportDatabase(std::move(records), ReportAppInfo(removeFlag))}, home + "/handheld", &opened);
  ASSERT_TRUE(built.ok()) << built.message();
  fs::create_directories(home + "/desktop");
}

// One synchronization of home's image over path, the conduit's process given environment.
ProcessResult Sync(const std::string& home, Path path,
                   const std::vector<std::string>& environment = {}) {
  std::vector<std::string> args = {HotsyncBinary(), "--home", home, "sync"};
  if (path == Path::kNetwork) {
    args.insert(args.end(), {"--listen", "127.0.0.1:0", "--timeout", "20"});
  }
  ChildProcess sync;
  if (!sync.Start(args, "", environment)) {
    ProcessResult failed;
    failed.err = "cannot start " + HotsyncBinary();
    return failed;
  }
  if (path == Path::kImage) return sync.Finish();
  std::string port;
  if (!sync.WaitForErrorLine("hotsync: listening on 127.0.0.1:", 20s, &port)) return sync.Finish();
  ProcessResult served = RunHotsync({"handheld", "serve", home + "/handheld", "--connect",
                                     "127.0.0.1:" + port, "--timeout", "20"});
  ProcessResult result = sync.Finish();
  if (served.status != 0) result.err += "--- the played handheld: " + served.Describe();
  return result;
}

// The report database of home's image: the unique id and attributes of each record, in order.
std::vector<std::pair<uint32_t, uint8_t>> ReportsLeft(const std::string& home) {
  for (const auto& entry : fs::directory_iterator(home + "/handheld")) {
    std::string bytes = ReadFile(entry.path());
    database::Database db;
    if (!database::ParseDatabaseFile(database::Bytes(bytes.begin(), bytes.end()), &db).ok()) {
      continue;
    }
    if (db.name != "LedgrioDB") continue;
    std::vector<std::pair<uint32_t, uint8_t>> left;
    for (const database::Record& record : db.records)
      left.emplace_back(record.uniqueId, record.attributes);
    return left;
  }
  ADD_FAILURE() << "no report database in " << home;
  return {};
}

// Checks that home's desktop folder holds exactly the files expected, each byte for byte.
void ExpectDesktopFiles(const std::string& home,
                        const std::map<std::string, std::string>& expected) {
  std::vector<std::string> names, expectedNames;
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : FilesBelow(home + "/desktop")) {
    names.push_back(name);
    files[name] = bytes;
  }
  for (const auto& [name, bytes] : expected) expectedNames.push_back(name);
  EXPECT_EQ(names, expectedNames);
  for (const auto& [name, bytes] : expected) {
    auto found = files.find(name);
    if (found != files.end()) {
      EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
  }
}

// A body of lines that makes the report record size bytes long (name included), and the file
// that holds it.
struct Body {
  std::string text;
  std::string file;
};
Body BodyOfRecordSize(size_t size, const std::string& name) {
  Body body;
  const size_t length = size - 24 - (name.size() + 1) - 1;
  for (size_t i = 0; i < length; ++i) {
    const bool lineEnd = i % 64 == 63 || i + 1 == length;
    body.text += lineEnd ? '\n' : static_cast<char>('a' + i % 26);
    body.file += lineEnd ? std::string("\r\n") : std::string(1, static_cast<char>('a' + i % 26));
  }
  return body;
}

// Reports of 32,767, 32,768, 40,000 and 65,000 bytes. The file of the largest cannot be given
// its name at the first synchronization (the fourth rename of the desktop fails): it stays a
// changed report, over the image and over the network, with the remove flag set or clear, and
// the next synchronization saves it; the one after that has nothing left to transfer.
TEST(ReportFilesTest, EveryReportAHandheldCanHoldIsSavedAndAFailedOneIsTriedAgain) {
  const size_t sizes[] = {32767, 32768, 40000, 65000};
  std::vector<database::Record> records;
  std::map<std::string, std::string> files;
  for (uint32_t i = 0; i < 4; ++i) {
    const std::string name = "Size " + std::to_string(sizes[i]);
    Body body = BodyOfRecordSize(sizes[i], name);
    records.push_back(Report(i + 1, name, body.text));
    ASSERT_EQ(records.back().data.size(), sizes[i]);
    files[name + " 3-7.txt"] = body.file;
  }
  std::map<std::string, std::string> firstFiles = files;
  firstFiles.erase("Size 65000 3-7.txt");
  using Left = std::vector<std::pair<uint32_t, uint8_t>>;

  for (Path path : {Path::kImage, Path::kNetwork}) {
    for (bool removeFlag : {true, false}) {
      SCOPED_TRACE(std::string(path == Path::kImage ? "image" : "network") +
                   (removeFlag ? ", flag set" : ", flag clear"));
      ScratchDir scratch;
      const std::string home = scratch / "home";
      MakeHome(home, records, removeFlag);

      ProcessResult first = Sync(home, path, {"VORNSYNC_FAULTS=desktop:rename:4:EIO"});
      EXPECT_EQ(first.status, 0) << first.Describe();
      // The cause number is shown with its meaning.
      EXPECT_TRUE(Contains(first.out, "  Couldn't save report to " + home +
                                          "/desktop/Size 65000 3-7.txt because 10 (the disk "
                                          "could not be read or written)\n"))
          << first.Describe();
      EXPECT_TRUE(Contains(first.out, "  Saved 3 reports to ")) << first.Describe();
      EXPECT_FALSE(Contains(first.out, "Error reading report")) << first.Describe();
      ExpectDesktopFiles(home, firstFiles);
      EXPECT_EQ(ReportsLeft(home),
                removeFlag ? (Left{{4, kDirty}}) : (Left{{1, 0}, {2, 0}, {3, 0}, {4, kDirty}}));

      ProcessResult second = Sync(home, path);
      EXPECT_EQ(second.status, 0) << second.Describe();
      EXPECT_TRUE(Contains(second.out, "  Saved 1 reports to ")) << second.Describe();
      ExpectDesktopFiles(home, files);
      EXPECT_EQ(ReportsLeft(home), removeFlag ? Left{} : (Left{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));

      ProcessResult third = Sync(home, path);
      EXPECT_EQ(third.status, 0) << third.Describe();
      EXPECT_TRUE(Contains(third.out, "  VornSync: No reports were transferred from the handheld."))
          << third.Describe();
      ExpectDesktopFiles(home, files);
    }
  }
}

// Report names from the handheld's Windows-1252 bytes become UTF-8 file names; DEL becomes '_'
// as the other control characters do; a name of 300 characters is cut to fit Linux's 255 bytes
// with its date, extension and number, the same cut at every synchronization; a device name
// with a superscript digit gets its '_'. A file of an earlier synchronization, named with the
// handheld's bytes as they were, is left as it is.
TEST(ReportFilesTest, ReportFileNamesAreUtf8AndFitTheFileSystem) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string longName(300, 'n');
  const std::string cut(255 - 4 - 8, 'n');  // less " 999" and " 3-7.txt"
  MakeHome(home,
           {Report(1, "Caf\xe9", "one\n"), Report(2, "del\x7f", "two\n"),
            Report(3, longName, "three\n"), Report(4, longName, "four\n"),
            Report(5, "COM\xb9.log", "five\n"), Report(6, "\x80 due", "six\n")},
           true);
  WriteFile(home + "/desktop/Caf\xe9 3-7.txt", "earlier");

  ProcessResult first = Sync(home, Path::kImage);
  ASSERT_EQ(first.status, 0) << first.Describe();
  EXPECT_TRUE(Contains(first.out, "  Saved 6 reports to ")) << first.Describe();
  std::map<std::string, std::string> expected = {
      {"Caf\xe9 3-7.txt", "earlier"},
      {"Caf\xc3\xa9 3-7.txt", "one\r\n"},
      {"del_ 3-7.txt", "two\r\n"},
      {cut + " 3-7.txt", "three\r\n"},
      {cut + " 3-7 0.txt", "four\r\n"},
      {"_COM\xc2\xb9.log 3-7.txt", "five\r\n"},
      {"\xe2\x82\xac due 3-7.txt", "six\r\n"},
  };
  ExpectDesktopFiles(home, expected);

  MakeHome(home, {Report(7, longName, "seven\n")}, true);
  ProcessResult second = Sync(home, Path::kImage);
  ASSERT_EQ(second.status, 0) << second.Describe();
  expected[cut + " 3-7 1.txt"] = "seven\r\n";
  ExpectDesktopFiles(home, expected);
  EXPECT_EQ(ReportsLeft(home), (std::vector<std::pair<uint32_t, uint8_t>>{}));
}

}  // namespace
}  // namespace hotsync::e2e
