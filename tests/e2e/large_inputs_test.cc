// The hotsync program over inputs at and beyond their limits: a registry of 150,000 keys whose
// time lies ahead of the clock, a registry file larger than the conduit reads, and handheld
// images that hold database files of hundreds of megabytes or of 2 GiB (sparse files, which
// cost no disk). Each command is held to memory far below the file's size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

// Far below the files of these tests (260 MB and 2 GiB), far above what the program needs.
constexpr long kMemoryBoundKiB = 64 * 1024;

void PutBig(std::string* bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    (*bytes)[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
  }
}

// Writes a record database file named name with records records of recordSize bytes each (the
// last one runs to fileSize when that is given): its header and record list, the rest of the
// file left as a hole.
void WriteSparseDatabase(const std::string& path, const std::string& name, size_t records,
                         uint64_t recordSize, uint64_t fileSize = 0) {
  const size_t listEnd = 78 + 8 * records;
  std::string head(listEnd + 2, '\0');
  head.replace(0, name.size(), name);
  PutBig(&head, 34, 1, 2);  // version
  head.replace(60, 4, "DATA");
  head.replace(64, 4, "test");
  PutBig(&head, 76, records, 2);
  for (size_t i = 0; i < records; ++i) {
    PutBig(&head, 78 + 8 * i, listEnd + 2 + i * recordSize, 4);
    PutBig(&head, 78 + 8 * i + 5, i + 1, 3);  // unique id
  }
  WriteFile(path, head);
  fs::resize_file(path, fileSize != 0 ? fileSize : listEnd + 2 + records * recordSize);
}

// Whether the two files hold the same bytes, read in pieces.
bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return x.eof() && y.eof();
    if (!std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
}

// How many calls of the conduit's desktop layer of that kind a run counted in the counts file.
int DesktopCalls(const std::string& counts, const std::string& call) {
  std::istringstream lines(ReadFile(counts));
  std::string layer, kind;
  int number = 0;
  while (lines >> layer >> kind >> number) {
    if (layer == "desktop" && kind == call) return number;
  }
  return -1;
}

constexpr char kReportHandheld[] = R"(
database "LedgrioDB"
  type "LDat"
  creator "Vldg"
  version 2
  report-info remove 1 created 0 company ""
  record id 1 dirty
    report date 2024-03-07 kind 1 name "Week 10" body "a,b\n"
)";

// 150,000 other conduits' keys before the conduit's, in a file whose time lies a day ahead of
// the clock (so that its time cannot tell a later change): the synchronization reads and parses
// it once, not once for each key that its nine searches for the conduit's key open.
TEST(LargeInputsTest, ARegistryOfManyKeysWithATimeAheadIsReadOncePerSynchronization) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string input = scratch / "input";
  const std::string output = scratch / "output";
  fs::create_directories(output);
  WriteFile(input + "/VLists.TXT", "TRIP\tBoston\n");
  WriteFile(scratch / "description.txt", kReportHandheld);
  ASSERT_EQ(RunHotsync({"image", "build", scratch / "description.txt", home + "/handheld"}).status,
            0);
  constexpr int kOtherKeys = 150000;
  const std::string key =
      "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application";
  std::string registry = "REGEDIT4\n";
  registry.reserve(16 << 20);
  for (int n = 0; n < kOtherKeys; ++n) {
    registry += key + std::to_string(n) + "]\n\"Name\"=\"Conduit " + std::to_string(n) + "\"\n";
  }
  registry += key + std::to_string(kOtherKeys) + "]\n\"Name\"=\"VornSync\"\n\"Conduit\"=\"" +
              std::string(VORNSYNC_BINARY_DIR) + "/lib/libvornsync.so\"\n\"InputPath\"=\"" + input +
              "/\"\n\"OutputPath\"=\"" + output + "/\"\n";
  ASSERT_LT(registry.size(), size_t{16} << 20);
  WriteFile(home + "/registry.reg", registry);
  struct timespec times[2];
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &times[0]), 0);
  times[0].tv_sec += 24 * 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, (home + "/registry.reg").c_str(), times, 0), 0);

  const std::string counts = scratch / "counts";
  const auto started = std::chrono::steady_clock::now();
  ProcessResult result = RunHotsync({"--home", home, "sync", "--strict"}, "", 120s,
                                    {"VORNSYNC_SYSTEM_CALL_COUNTS=" + counts});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(result.status, 0) << result.Describe();
  // The settings of the conduit's key, found after the 150,000 others, were used.
  EXPECT_TRUE(Contains(result.out, "  Parsing " + input + "/VLists.TXT\n")) << result.Describe();
  EXPECT_EQ(ReadFile(output + "/Week 10 3-7.csv"), "a,b\r\n") << result.Describe();
  // The conduit opened the registry file once, and a few desktop files (the list files it looked
  // for, the report, their folders), not the registry file once for each of 1.35 million keys.
  const int opens = DesktopCalls(counts, "open");
  EXPECT_GE(opens, 1) << ReadFile(counts);
  EXPECT_LE(opens, 40) << ReadFile(counts);
  RecordProperty(
      "sync_milliseconds",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// The program reads the registry file within the conduit's own limit: a file that the conduit
// would refuse (and synchronize with the default settings, its folders ignored) is refused
// before anything runs; one at the limit is read by both.
TEST(LargeInputsTest, ARegistryFileThatTheConduitWouldRefuseIsRefusedByTheProgram) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string output = scratch / "output";
  fs::create_directories(output);
  WriteFile(scratch / "description.txt", kReportHandheld);
  ASSERT_EQ(RunHotsync({"image", "build", scratch / "description.txt", home + "/handheld"}).status,
            0);
  const std::string entry =
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\n"
      "\"Name\"=\"VornSync\"\n\"Conduit\"=\"" +
      std::string(VORNSYNC_BINARY_DIR) + "/lib/libvornsync.so\"\n\"OutputPath\"=\"" + output +
      "/\"\n";
  // A comment line pads the file to the size asked for.
  auto registryOf = [&entry](size_t size) {
    return entry + ";" + std::string(size - entry.size() - 2, 'x') + "\n";
  };
  const std::string registry = home + "/registry.reg";

  WriteFile(registry, registryOf((size_t{16} << 20) + 1));
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"sync"}, {"configure", "--choice", "1", "--once"}, {"info"}}) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = {"--home", home};
    args.insert(args.end(), command.begin(), command.end());
    ProcessResult result = RunHotsync(args);
    EXPECT_EQ(result.status, 3) << result.Describe();
    EXPECT_TRUE(Contains(result.err, "hotsync: cannot read the registry file " + registry +
                                         ": it is larger than 16 MiB, the most that VornSync "
                                         "reads\n"))
        << result.Describe();
    EXPECT_TRUE(result.out.empty()) << result.Describe();
  }
  EXPECT_FALSE(fs::exists(output + "/Week 10 3-7.csv"));

  WriteFile(registry, registryOf(size_t{16} << 20));
  ProcessResult result = RunHotsync({"--home", home, "sync", "--strict"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(ReadFile(output + "/Week 10 3-7.csv"), "a,b\r\n") << result.Describe();
}

// An image whose database files are those of the example handheld and one file of 2 GiB whose
// one record would run to the end of it: no handheld database of one record can be that large.
class LargeDatabaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessResult built =
        RunHotsync({"image", "build", SourceDir() + "/examples/handheld", image_});
    ASSERT_EQ(built.status, 0) << built.Describe();
  }

  // Runs a command of the program over the image; its peak memory is checked.
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--handheld", image_});
    ProcessResult result = RunHotsync(args, "", 120s);
    EXPECT_LT(result.peakMemoryKiB, kMemoryBoundKiB) << args[0] << "\n" << result.Describe();
    return result;
  }

  ScratchDir scratch_;
  const std::string image_ = scratch_ / "handheld";
};

TEST_F(LargeDatabaseFileTest, AFileLargerThanAHandheldDatabaseCanBeIsNamedAndNotRead) {
  WriteSparseDatabase(image_ + "/Huge.pdb", "Huge", 1, 0, uint64_t{2} << 30);
  const std::string fault =
      "Huge.pdb: larger than a handheld database of 1 record can be (196696 bytes at most)";
  struct CommandCase {
    std::vector<std::string> args;
    int status;
    std::string err;  // a line of stderr, or a part of it
  };
  const std::vector<CommandCase> cases = {
      {{"list"}, 0, "hotsync: a malformed file of the handheld image: " + fault},
      {{"list", "--json"}, 0, "hotsync: a malformed file of the handheld image: " + fault},
      {{"show", "Huge"}, 3, "holds no database named \"Huge\" that can be read (" + fault + ")"},
      {{"show", "Huge", "--json"},
       3,
       "holds no database named \"Huge\" that can be read (" + fault + ")"},
      {{"export", "Huge"}, 3, "holds no database named \"Huge\" that can be read (" + fault + ")"},
      {{"fetch", "Huge", scratch_ / "huge-copy.pdb"},
       1,
       "holds no database named \"Huge\" (Huge.pdb claims it, but is malformed: larger than"},
      {{"backup", scratch_ / "backup"},
       1,
       "hotsync: left out of the backup, a file of the handheld image: " + fault},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    ProcessResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.err)) << result.Describe();
  }
  // The other databases are listed and backed up as ever.
  ProcessResult listed = Run({"list"});
  EXPECT_TRUE(Contains(listed.out, "LedgrioDB")) << listed.Describe();
  EXPECT_FALSE(fs::exists(scratch_ / "huge-copy.pdb"));
  EXPECT_TRUE(fs::exists(scratch_ / "backup/LedgrioDB.pdb"));
  EXPECT_FALSE(fs::exists(scratch_ / "backup/Huge.pdb"));
}

// A database of 4,000 records of 65,000 bytes (260 MB, as a handheld database can be): list
// reads its header and record list alone, fetch and backup copy it in pieces.
TEST_F(LargeDatabaseFileTest, ALargeDatabaseIsListedFromItsHeadAndCopiedInPieces) {
  const std::string large = image_ + "/Large.pdb";
  WriteSparseDatabase(large, "Large", 4000, 65000);
  const uint64_t size = fs::file_size(large);

  ProcessResult result = Run({"list"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "Large.pdb")) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "4000")) << result.Describe();
  EXPECT_TRUE(result.err.empty()) << result.Describe();

  result = Run({"fetch", "Large", scratch_ / "large-copy.pdb"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "Fetched \"Large\" (" + std::to_string(size) +
                                       " bytes, Large.pdb) to " + (scratch_ / "large-copy.pdb")))
      << result.Describe();
  EXPECT_TRUE(SameBytes(large, scratch_ / "large-copy.pdb"));
  fs::remove(scratch_ / "large-copy.pdb");

  result = Run({"backup", scratch_ / "backup"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(SameBytes(large, scratch_ / "backup/Large.pdb"));
  EXPECT_TRUE(SameBytes(image_ + "/LedgrioDB.pdb", scratch_ / "backup/LedgrioDB.pdb"));
}

}  // namespace
}  // namespace hotsync::e2e
