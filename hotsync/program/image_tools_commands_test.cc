// hotsync install, backup, restore and fetch as a user runs them: whole database files moved
// in and out of the handheld image byte for byte, refusals that leave the image as it was, and
// what they do while a synchronization holds the image.
#include <gtest/gtest.h>

#include <set>

#include "hotsync/database/pdb_file.h"
#include "hotsync/description/handheld_description.h"
#include "hotsync/description/image_tools.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// The file bytes of the one database a description holds.
std::string DatabaseFile(const std::string& description) {
  std::vector<database::Database> databases;
  vornsync::Status parsed = description::ParseHandheldDescription(description, &databases);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(databases.size(), 1u);
  if (databases.size() != 1) return "";
  database::Bytes bytes = database::SerializeDatabase(databases[0]);
  return std::string(bytes.begin(), bytes.end());
}

// The bytes of a database with one record, whose data is text and a terminating zero. The text
// goes into the description unescaped, so it must hold no quote or backslash that the parser would
// read differently. The tests cut the result short to get malformed files: 60 or 70 bytes end
// inside the 78-byte header, 80 bytes end two bytes into the record's 8-byte entry. In each case
// the name at the start stays readable.
std::string MemoFile(const std::string& name, const std::string& text) {
  return DatabaseFile("database \"" + name + "\"\n type \"DATA\"\n creator \"memo\"\n" +
                      " record id 1\n  data \"" + text + "\\0\"\n");
}

// Three databases that the tests below count on: LedgrioDB has one dirty record, which gives a
// synchronization a report to save; MemoDB is the one that gets replaced, fetched and restored;
// Tools is a resource database, so its file is Tools.prc and not a .pdb. A change here also
// changes the expected counts of files, of databases and of renames.
constexpr char kImage[] = R"(
database "LedgrioDB"
  type "LDat"
  creator "Vldg"
  version 2
  report-info remove 1 created 0 company ""
  record id 1 dirty
    report date 2024-03-07 kind 1 name "Week 10" body "a,b\n"
database "MemoDB"
  type "DATA"
  creator "memo"
  record id 1
    data "first\0"
database "Tools"
  type "appl"
  creator "Tool"
  attributes resource
  resource type "code" id 1
    data <4e 75>
)";

void BuildImage(const std::string& description, const std::string& directory) {
  std::vector<database::Database> databases;
  vornsync::Status parsed = description::ParseHandheldDescription(description, &databases);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  bool opened;
  vornsync::Status built = description::BuildImage(databases, directory, &opened);
  ASSERT_TRUE(built.ok()) << built.message();
}

// The database files of a folder (.pdb and .prc) with their bytes.
std::map<std::string, std::string> DatabaseFiles(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : FilesBelow(directory)) {
    // Lock files, notes and temporary files fall out here, so two of these maps are equal exactly
    // when both folders hold the same database files with the same bytes. The extension is
    // compared in lower case only, which fits the names that the images in these tests have.
    std::string extension = fs::path(name).extension().string();
    if (extension == ".pdb" || extension == ".prc") files[name] = bytes;
  }
  return files;
}

// The names in folder that start with prefix.
std::set<std::string> NamesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::set<std::string> names;
  // Files and folders are both listed, so a leftover staging folder is found even when it is
  // empty. The folder itself must exist, since this form of the iterator throws otherwise.
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.insert(name);
  }
  return names;
}

// A desktop list file of the conduit's own format, long enough that a synchronization can be
// stopped while it holds the image.
std::string BigListFile(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // Each round adds one PROJECT and one EMP line, so a count of 3000 gives 6000 lines. Jobs are
    // spread over 300 customers: i = 301 gives "Customer 1:Job 301" with 11.25, as 301 % 300 is 1
    // and 10 + 301 % 50 is 11.
    std::string n = std::to_string(i);
    text += "PROJECT\tCustomer " + std::to_string(i % 300) + ":Job " + n + "\tClient\t" +
            std::to_string(10 + i % 50) + ".25\tWO-" + n + "\tnote " + n + "\tN\n";
    text += "EMP\tEmployee " + n + "\n";
  }
  return text;
}

// Wrong arguments must end with status 2, a message on stderr and nothing on stdout, before the
// program touches the disk; help must end with status 0 and go to stdout.
TEST(ImageToolsCommandsTest, UsageErrorsAndHelp) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"install"}, "which database files?"},
      {{"install", "--force", "x.pdb"}, "unknown option --force"},
      {{"fetch", "MemoDB"}, "fetch takes DATABASE and FILE"},
      {{"fetch", "A", "B", "C"}, "too many arguments"},
      {{"backup"}, "into which folder?"},
      {{"backup", "a", "b"}, "too many arguments"},
      {{"restore"}, "from which backup folder?"},
      {{"restore", "--replace", "a"}, "unknown option --replace"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--home", home};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = RunHotsync(args);
    EXPECT_EQ(result.status, 2) << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.message)) << c.message << "\n" << result.Describe();
    EXPECT_TRUE(result.out.empty()) << result.Describe();
  }
  // Every run above was given this home, so its absence shows that arguments are checked before a
  // home is created.
  EXPECT_FALSE(fs::exists(home)) << "a usage error created " << home;

  for (const char* command : {"install", "fetch", "backup", "restore"}) {
    ProcessResult result = RunHotsync({command, "--help"});
    EXPECT_EQ(result.status, 0) << result.Describe();
    // Searching backwards from position 0 can match only at the start, so the usage line has to be
    // the first thing printed.
    EXPECT_EQ(result.out.rfind(std::string("Usage: hotsync [--home DIR] ") + command, 0), 0u)
        << result.Describe();
    EXPECT_TRUE(Contains(result.out, "Exit status:")) << result.Describe();
  }
  ProcessResult usage = RunHotsync({"--help"});
  for (const char* command : {"install", "fetch", "backup", "restore"}) {
    // The newline, the indent and the space after the name tie the match to a line of the command
    // list; the word "install" within a sentence would not pass.
    EXPECT_TRUE(Contains(usage.out, std::string("\n  ") + command + " ")) << usage.out;
  }
}

TEST(ImageToolsCommandsTest, InstallCopiesWellFormedFilesAndRefusesTheOthers) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string image = home + "/handheld";
  BuildImage(kImage, image);
  const std::string memoBefore = ReadFile(image + "/MemoDB.pdb");

  // A database file in a layout of another tool (a gap before the record's data): installed
  // as it is, not rewritten.
  std::string gapped = MemoFile("Gap Notes", "x");
  {
    // Two bytes more between the record list and the record's data; the record's offset
    // (big-endian, at the start of its entry) moves by them.
    const size_t entry = 78;
    const size_t dataOffset = entry + 8 + 2;
    ASSERT_EQ(static_cast<uint8_t>(gapped[entry + 3]), dataOffset);
    gapped.insert(dataOffset, std::string(2, '\0'));
    gapped[entry + 3] = static_cast<char>(dataOffset + 2);
    database::Database parsed;
    ASSERT_TRUE(
        database::ParseDatabaseFile(database::Bytes(gapped.begin(), gapped.end()), &parsed).ok());
    database::Bytes canonical = database::SerializeDatabase(parsed);
    ASSERT_NE(std::string(canonical.begin(), canonical.end()), gapped);
  }
  const std::string files = scratch / "files";
  WriteFile(files + "/gap.pdb", gapped);
  WriteFile(files + "/slash.pdb", MemoFile("To/Do:", "y"));
  WriteFile(files + "/memo-new.pdb", MemoFile("MemoDB", "second"));
  WriteFile(files + "/memo-again.pdb", MemoFile("MemoDB", "third"));
  WriteFile(files + "/cut.pdb", MemoFile("Cut", "z").substr(0, 60));
  WriteFile(files + "/notes.txt",
            "not a database at all, and longer than a header takes, "
            "so the header's fields are read and found wrong");
  fs::create_directories(files + "/folder.pdb");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out;  // lines that stdout holds
    std::vector<std::string> err;  // lines that stderr holds
  };
  const Case cases[] = {
      {{files + "/gap.pdb", files + "/slash.pdb"},
       0,
       {"Installed \"Gap Notes\" from " + files + "/gap.pdb as " + image + "/Gap Notes.pdb.",
        "Installed \"To/Do:\" from " + files + "/slash.pdb as " + image + "/To%2FDo%3A.pdb."},
       {}},
      {{files + "/memo-new.pdb"},
       1,
       {},
       {"hotsync: not installed " + files +
        "/memo-new.pdb: the handheld image holds a database \"MemoDB\" already (in MemoDB.pdb); "
        "give --replace to replace it"}},
      {{files + "/cut.pdb", files + "/notes.txt", files + "/folder.pdb", files + "/none.pdb"},
       1,
       {},
       {"hotsync: cannot install " + files + "/cut.pdb: it is not a well-formed database file: ",
        "hotsync: cannot install " + files + "/notes.txt: it is not a well-formed database file",
        "hotsync: cannot read " + files + "/folder.pdb: is a directory",
        "hotsync: cannot read " + files + "/none.pdb: no such file or directory"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--home", home, "install"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = RunHotsync(args);
    EXPECT_EQ(result.status, c.status) << result.Describe();
    for (const std::string& text : c.out) {
      EXPECT_TRUE(Contains(result.out, text)) << text << "\n" << result.Describe();
    }
    for (const std::string& text : c.err) {
      EXPECT_TRUE(Contains(result.err, text)) << text << "\n" << result.Describe();
    }
  }
  EXPECT_EQ(ReadFile(image + "/Gap Notes.pdb"), gapped);
  EXPECT_EQ(ReadFile(image + "/To%2FDo%3A.pdb"), ReadFile(files + "/slash.pdb"));
  EXPECT_EQ(ReadFile(image + "/MemoDB.pdb"), memoBefore) << "a refused install changed it";
  EXPECT_FALSE(fs::exists(image + "/Cut.pdb"));
  EXPECT_TRUE(NamesStartingWith(image, ".hotsync-tmp-").empty());

  // --replace: the database's file keeps its name and holds the new bytes; a second file of
  // the same name in one run replaces the first.
  ProcessResult replaced = RunHotsync(
      {"--home", home, "install", "--replace", files + "/memo-new.pdb", files + "/memo-again.pdb"});
  EXPECT_EQ(replaced.status, 0) << replaced.Describe();
  EXPECT_TRUE(Contains(replaced.out, "Replaced \"MemoDB\" from " + files + "/memo-again.pdb as " +
                                         image + "/MemoDB.pdb."))
      << replaced.Describe();
  EXPECT_EQ(ReadFile(image + "/MemoDB.pdb"), ReadFile(files + "/memo-again.pdb"));
  EXPECT_EQ(DatabaseFiles(image).size(), 5u) << "no second file of MemoDB";

  // A malformed file of the image keeps its database name: nothing is installed under it.
  WriteFile(image + "/Broken.pdb", MemoFile("Broken", "b").substr(0, 80));
  WriteFile(files + "/broken.pdb", MemoFile("Broken", "fixed"));
  ProcessResult claimed = RunHotsync({"--home", home, "install", files + "/broken.pdb"});
  EXPECT_EQ(claimed.status, 1) << claimed.Describe();
  EXPECT_TRUE(Contains(claimed.err, "holds a database \"Broken\" already (in Broken.pdb)"))
      << claimed.Describe();

  // The installed databases are the image's: list shows them.
  ProcessResult list = RunHotsync({"--home", home, "list"});
  EXPECT_TRUE(Contains(list.out, "Gap Notes")) << list.Describe();
  EXPECT_TRUE(Contains(list.out, "To%2FDo%3A.pdb")) << list.Describe();

  // A missing --handheld folder is made only with --create.
  const std::string other = scratch / "other";
  ProcessResult refused = RunHotsync({"install", "--handheld", other, files + "/gap.pdb"});
  EXPECT_EQ(refused.status, 2) << refused.Describe();
  EXPECT_TRUE(Contains(refused.err, "no handheld image at " + other)) << refused.Describe();
  EXPECT_FALSE(fs::exists(other));
  ProcessResult created =
      RunHotsync({"install", "--handheld", other, "--create", files + "/gap.pdb"});
  EXPECT_EQ(created.status, 0) << created.Describe();
  EXPECT_EQ(ReadFile(other + "/Gap Notes.pdb"), gapped);
}

TEST(ImageToolsCommandsTest, BackupThenRestoreGivesTheImageBackByteForByte) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string image = home + "/handheld";
  BuildImage(kImage, image);
  WriteFile(image + "/README.txt", "the user's own notes\n");
  const std::map<std::string, std::string> original = DatabaseFiles(image);
  ASSERT_EQ(original.size(), 3u);

  const std::string backup = scratch / "backups/monday";
  ProcessResult backedUp = RunHotsync({"--home", home, "backup", backup});
  ASSERT_EQ(backedUp.status, 0) << backedUp.Describe();
  EXPECT_TRUE(Contains(backedUp.out, "Backed up 3 databases of " + image + " to " + backup))
      << backedUp.Describe();
  EXPECT_EQ(DatabaseFiles(backup), original);
  EXPECT_FALSE(fs::exists(backup + "/README.txt")) << "only database files are backed up";
  EXPECT_FALSE(fs::exists(backup + "/.hotsync.lock"));
  EXPECT_TRUE(NamesStartingWith(scratch / "backups", ".hotsync-backup-").empty());

  // Into a folder that holds anything: refused, the folder left as it was. An empty folder
  // is taken.
  ProcessResult again = RunHotsync({"--home", home, "backup", backup});
  EXPECT_EQ(again.status, 1) << again.Describe();
  EXPECT_TRUE(Contains(again.err, "the folder is not empty")) << again.Describe();
  EXPECT_EQ(DatabaseFiles(backup), original);
  fs::create_directories(scratch / "empty");
  ProcessResult intoEmpty = RunHotsync({"--home", home, "backup", scratch / "empty"});
  EXPECT_EQ(intoEmpty.status, 0) << intoEmpty.Describe();
  EXPECT_EQ(DatabaseFiles(scratch / "empty"), original);

  // The image changes: a database replaced, one removed, one added.
  WriteFile(scratch / "memo.pdb", MemoFile("MemoDB", "changed"));
  WriteFile(scratch / "new.pdb", MemoFile("Newcomer", "n"));
  ASSERT_EQ(RunHotsync(
                {"--home", home, "install", "--replace", scratch / "memo.pdb", scratch / "new.pdb"})
                .status,
            0);
  fs::remove(image + "/Tools.prc");
  ASSERT_NE(DatabaseFiles(image), original);

  ProcessResult restored = RunHotsync({"--home", home, "restore", backup});
  ASSERT_EQ(restored.status, 0) << restored.Describe();
  EXPECT_TRUE(Contains(restored.out, "Restored 3 databases from " + backup)) << restored.Describe();
  // Every file compared byte for byte, and nothing else among the databases.
  EXPECT_EQ(DatabaseFiles(image), original);
  EXPECT_EQ(ReadFile(image + "/README.txt"), "the user's own notes\n");
  EXPECT_TRUE(NamesStartingWith(home, ".hotsync-restore-").empty());
  EXPECT_EQ(DatabaseFiles(backup), original) << "restore changed the backup";

  // The restored image is one a synchronization opens.
  fs::create_directories(home + "/desktop");
  ProcessResult sync = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(sync.status, 0) << sync.Describe();
  EXPECT_TRUE(Contains(sync.out, "VornSync Conduit End")) << sync.Describe();
}

TEST(ImageToolsCommandsTest, RestoreRefusesABadBackupAndLeavesTheImageAsItWas) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string image = home + "/handheld";
  BuildImage(kImage, image);
  const auto before = FilesBelow(image);

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // of the backup folder
    std::string message;
  };
  const std::string good = MemoFile("MemoDB", "restored");
  const Case cases[] = {
      {"a file cut short",
       {{"MemoDB.pdb", good}, {"Cut.pdb", MemoFile("Cut", "c").substr(0, 70)}},
       "Cut.pdb: not a well-formed database file: "},
      {"a file that is no database",
       {{"MemoDB.pdb", good}, {"Text.PDB", std::string(100, 'x')}},
       "Text.PDB: not a well-formed database file"},
      {"two files of one database",
       {{"MemoDB.pdb", good}, {"MemoDB-2.pdb", MemoFile("MemoDB", "again")}},
       "MemoDB.pdb: the database \"MemoDB\" is in MemoDB-2.pdb already"},
      {"no database file", {{"notes.txt", "no databases here"}}, "it holds no database file"},
  };
  for (const Case& c : cases) {
    const std::string backup = scratch / ("backup-" + std::to_string(&c - cases));
    fs::create_directories(backup);
    for (const auto& [name, bytes] : c.files) WriteFile(backup + "/" + name, bytes);
    ProcessResult result = RunHotsync({"--home", home, "restore", backup});
    EXPECT_EQ(result.status, 1) << c.what << "\n" << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.message)) << c.what << "\n" << result.Describe();
    EXPECT_TRUE(Contains(result.err, "nothing was restored")) << c.what << "\n"
                                                              << result.Describe();
    EXPECT_EQ(FilesBelow(image), before) << c.what;
    EXPECT_TRUE(NamesStartingWith(home, ".hotsync-restore-").empty()) << c.what;
  }
  ProcessResult missing = RunHotsync({"--home", home, "restore", scratch / "nowhere"});
  EXPECT_EQ(missing.status, 1) << missing.Describe();
  EXPECT_TRUE(
      Contains(missing.err, "cannot read the backup " + (scratch / "nowhere") + ": no such folder"))
      << missing.Describe();
  EXPECT_EQ(FilesBelow(image), before);
}

// What a restore stopped at each of its steps leaves is finished or cleared by the next one;
// folders that no restore leaves are refused and left alone.
TEST(ImageToolsCommandsTest, RestoreMendsWhatAStoppedRestoreLeft) {
  const std::string memoA = MemoFile("MemoDB", "state A");
  const std::string memoB = MemoFile("MemoDB", "state B");
  const std::string memoC = MemoFile("MemoDB", "state C");
  struct Case {
    const char* what;
    bool image, fresh, old;  // which folders the stopped restore left
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"stopped while writing the new image", true, true, false, 0,
       "removing the unfinished new image of a restore that was stopped"},
      {"stopped after the renames", true, false, true, 0,
       "removing the image before a restore that was stopped"},
      {"stopped between the renames", false, true, true, 0, "finishing a restore that was stopped"},
      {"folders no restore leaves", true, true, true, 1, "look at them"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    const std::string home = scratch / "home";
    const std::string image = home + "/handheld";
    const std::string fresh = home + "/.hotsync-restore-handheld-new";
    const std::string old = home + "/.hotsync-restore-handheld-old";
    if (c.image) WriteFile(image + "/MemoDB.pdb", memoA);
    if (c.fresh) WriteFile(fresh + "/MemoDB.pdb", memoB);
    if (c.old) WriteFile(old + "/MemoDB.pdb", memoA);
    WriteFile(scratch / "backup/MemoDB.pdb", memoC);
    const auto before = FilesBelow(home);

    ProcessResult result = RunHotsync({"--home", home, "restore", scratch / "backup"});
    EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.message)) << c.what << "\n" << result.Describe();
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(image + "/MemoDB.pdb"), memoC) << c.what;
      EXPECT_TRUE(NamesStartingWith(home, ".hotsync-restore-").empty()) << c.what;
    } else {
      EXPECT_EQ(FilesBelow(home), before) << c.what;
    }
  }
}

TEST(ImageToolsCommandsTest, FetchWritesOneDatabaseByteForByte) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string image = home + "/handheld";
  BuildImage(kImage, image);
  const std::string out = scratch / "out";
  fs::create_directories(out);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string written;  // the file that must hold the image's bytes afterwards, or ""
    std::string source;   // the image's file
    std::string message;  // on stdout for success, else on stderr
  };
  const Case cases[] = {
      {{"MemoDB", out + "/memo.pdb"}, 0, out + "/memo.pdb", "MemoDB.pdb", "Fetched \"MemoDB\" ("},
      {{"Tools", out}, 0, out + "/Tools.prc", "Tools.prc", ") to " + out + "/Tools.prc."},
      {{"MemoDB", out + "/memo.pdb"},
       1,
       "",
       "",
       "not written: " + out + "/memo.pdb exists (give --replace to replace it)"},
      {{"NoSuchDB", out + "/none.pdb"},
       1,
       "",
       "",
       "the handheld image " + image + " holds no database named \"NoSuchDB\""},
      {{"memodb", out + "/lower.pdb"}, 1, "", "", "holds no database named \"memodb\""},
      {{"MemoDB", out + "/missing/memo.pdb"},
       1,
       "",
       "",
       "cannot write " + out + "/missing/memo.pdb: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--home", home, "fetch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = RunHotsync(args);
    EXPECT_EQ(result.status, c.status) << result.Describe();
    EXPECT_TRUE(Contains(c.status == 0 ? result.out : result.err, c.message)) << c.message << "\n"
                                                                              << result.Describe();
    if (!c.written.empty()) {
      EXPECT_EQ(ReadFile(c.written), ReadFile(image + "/" + c.source)) << c.written;
    }
  }
  EXPECT_FALSE(fs::exists(out + "/none.pdb"));
  EXPECT_FALSE(fs::exists(out + "/lower.pdb"));

  // --replace, and standard output.
  WriteFile(out + "/memo.pdb", "old content");
  ProcessResult replaced =
      RunHotsync({"--home", home, "fetch", "--replace", "MemoDB", out + "/memo.pdb"});
  EXPECT_EQ(replaced.status, 0) << replaced.Describe();
  EXPECT_EQ(ReadFile(out + "/memo.pdb"), ReadFile(image + "/MemoDB.pdb"));
  ProcessResult piped = RunHotsync({"--home", home, "fetch", "LedgrioDB", "-"});
  EXPECT_EQ(piped.status, 0) << piped.Describe();
  EXPECT_EQ(piped.out, ReadFile(image + "/LedgrioDB.pdb"));

  // A database whose only file is malformed is not there; the message names the file.
  WriteFile(image + "/Broken.pdb", MemoFile("Broken", "b").substr(0, 80));
  ProcessResult broken = RunHotsync({"--home", home, "fetch", "Broken", out + "/broken.pdb"});
  EXPECT_EQ(broken.status, 1) << broken.Describe();
  EXPECT_TRUE(Contains(broken.err, "(Broken.pdb claims it, but is malformed: "))
      << broken.Describe();
  ProcessResult noImage = RunHotsync({"--home", scratch / "nohome", "fetch", "MemoDB", "-"});
  EXPECT_EQ(noImage.status, 3) << noImage.Describe();
  EXPECT_TRUE(Contains(noImage.err, "there is no handheld image at")) << noImage.Describe();
}

// While a synchronization holds the image, backup and fetch read it (each database whole, as
// before that synchronization wrote it), install and restore are refused, and the
// synchronization goes on.
TEST(ImageToolsCommandsTest, ReadersGoOnAndWritersAreRefusedWhileASyncHoldsTheImage) {
  // The test needs a synchronization that is surely in progress. It starts one with a long list
  // file, waits for a line printed while the image is locked, and freezes the process there, so
  // the four commands meet a held lock without any race.
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string image = home + "/handheld";
  WriteFile(home + "/desktop/VLists.TXT", BigListFile(3000));
  BuildImage(kImage, image);
  const std::map<std::string, std::string> before = DatabaseFiles(image);
  const std::string backupBefore = scratch / "before";
  // Made before the lock is taken, so that the restore below has a good backup and can be refused
  // only because the image is in use.
  ASSERT_EQ(RunHotsync({"--home", home, "backup", backupBefore}).status, 0);
  WriteFile(scratch / "new.pdb", MemoFile("Newcomer", "n"));

  ChildProcess sync;
  ASSERT_TRUE(sync.Start({HotsyncBinary(), "--home", home, "sync"}));
  // The start line comes from inside the conduit: the image is locked by then, and the
  // stopped process keeps holding the lock.
  ASSERT_TRUE(sync.WaitForOutput("VornSync Conduit 2.3.3 Begin:", 30s));
  // SIGSTOP cannot be caught or ignored, so the process halts without a chance to finish its work
  // or release the lock.
  sync.Signal(SIGSTOP);
  ProcessResult backup = RunHotsync({"--home", home, "backup", scratch / "during"});
  ProcessResult fetch = RunHotsync({"--home", home, "fetch", "LedgrioDB", "-"});
  ProcessResult install = RunHotsync({"--home", home, "install", scratch / "new.pdb"});
  ProcessResult restore = RunHotsync({"--home", home, "restore", backupBefore});
  // Taken while the process is still halted: once it goes on it writes the image itself, and a
  // change by a refused command could no longer be told apart. The results are only collected here
  // and checked after SIGCONT, so that no failed ASSERT can end the test with the child still
  // halted.
  const std::map<std::string, std::string> during = DatabaseFiles(image);
  sync.Signal(SIGCONT);
  ProcessResult synced = sync.Finish(60s);

  EXPECT_EQ(backup.status, 0) << backup.Describe();
  EXPECT_EQ(DatabaseFiles(scratch / "during"), before);
  EXPECT_EQ(fetch.status, 0) << fetch.Describe();
  // The fetched bytes are those from before the synchronization, as it had not yet written the
  // database when it was halted.
  EXPECT_EQ(fetch.out, before.at("LedgrioDB.pdb"));
  // Both writers end with status 3 and name the reason; the readers above end with 0 under the
  // same lock.
  for (const ProcessResult* refused : {&install, &restore}) {
    EXPECT_EQ(refused->status, 3) << refused->Describe();
    EXPECT_TRUE(Contains(refused->err, "is in use by another synchronization"))
        << refused->Describe();
  }
  EXPECT_TRUE(Contains(install.err, "nothing was installed")) << install.Describe();
  EXPECT_TRUE(Contains(restore.err, "nothing was restored")) << restore.Describe();
  EXPECT_EQ(during, before) << "a refused command changed the image";
  EXPECT_TRUE(NamesStartingWith(home, ".hotsync-restore-").empty());

  EXPECT_EQ(synced.status, 0) << synced.Describe();
  // One report, because kImage holds a single dirty record. It shows that the synchronization
  // completed its work after being halted and was not disturbed by the commands run meanwhile.
  EXPECT_TRUE(Contains(synced.out, "  Saved 1 reports to")) << synced.Describe();
  EXPECT_FALSE(fs::exists(image + "/Newcomer.pdb"));
  // The synchronization wrote the image; a backup now holds what it wrote.
  ProcessResult after = RunHotsync({"--home", home, "backup", scratch / "after"});
  EXPECT_EQ(after.status, 0) << after.Describe();
  EXPECT_EQ(DatabaseFiles(scratch / "after"), DatabaseFiles(image));
  // The synchronization really changed the databases. Without this, the earlier comparisons with
  // the old state would prove little.
  EXPECT_NE(DatabaseFiles(scratch / "after"), before);
}

TEST(ImageToolsCommandsTest, BackupLeavesOutMalformedFilesAndSaysSo) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string image = home + "/handheld";
  BuildImage(kImage, image);
  std::map<std::string, std::string> wellFormed = DatabaseFiles(image);
  WriteFile(image + "/Broken.pdb", MemoFile("Broken", "b").substr(0, 80));

  ProcessResult result = RunHotsync({"--home", home, "backup", scratch / "backup"});
  EXPECT_EQ(result.status, 1) << result.Describe();
  EXPECT_TRUE(Contains(result.err,
                       "left out of the backup, a file of the handheld image: "
                       "Broken.pdb: "))
      << result.Describe();
  EXPECT_TRUE(Contains(result.err, "1 file of the image was left out of the backup"))
      << result.Describe();
  EXPECT_EQ(DatabaseFiles(scratch / "backup"), wellFormed);
  // What the backup holds restores.
  EXPECT_EQ(RunHotsync({"--home", home, "restore", scratch / "backup"}).status, 0);
  EXPECT_EQ(DatabaseFiles(image), wellFormed);

  ProcessResult intoFile = RunHotsync({"--home", home, "backup", image + "/MemoDB.pdb"});
  EXPECT_EQ(intoFile.status, 1) << intoFile.Describe();
  EXPECT_TRUE(Contains(intoFile.err, "it exists and is not a folder")) << intoFile.Describe();
}

// A failing system call of the program's own files (VORNSYNC_FAULTS, layer "program") is
// named with the system's reason, and leaves the image, the backup and the output as they were,
// without temporary files or folders.
TEST(ImageToolsCommandsTest, AFailingSystemCallIsNamedAndLeavesEverythingAsItWas) {
  // The renames of a restore of the three databases of kImage: one for each file of the new
  // image (the three databases and the image's lock file, which is not a database and stays),
  // then the image to -old and the new image to the image's name.
  constexpr int kStagedFiles = 3 + 1;
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after --home HOME; the capitals name the paths below
    std::string fault;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"install, the file cannot be opened",
       {"install", "FILE"},
       "program:open:1:EACCES",
       1,
       "cannot read FILE: permission denied"},
      {"install, the disk is full",
       {"install", "FILE"},
       "program:write:1:ENOSPC",
       4,
       "cannot install FILE as HOME/handheld/Newcomer.pdb: cannot write: No space left on device"},
      {"backup, the disk is full",
       {"backup", "OUT"},
       "program:write:2:ENOSPC",
       1,
       "cannot write SCRATCH/.hotsync-backup-out-"},
      {"backup, the folder cannot be renamed",
       {"backup", "OUT"},
       "program:rename:4:EIO",
       1,
       "; no backup was made"},
      {"restore, the disk is full",
       {"restore", "BACKUP"},
       "program:write:2:ENOSPC",
       4,
       "; nothing was restored"},
      {"restore, the image cannot be renamed",
       {"restore", "BACKUP"},
       "program:rename:" + std::to_string(kStagedFiles + 1) + ":EIO",
       4,
       "cannot rename HOME/handheld to HOME/.hotsync-restore-handheld-old: input/output error; "
       "nothing was restored"},
      {"restore, the new image cannot be renamed",
       {"restore", "BACKUP"},
       "program:rename:" + std::to_string(kStagedFiles + 2) + ":EIO",
       4,
       "cannot rename HOME/.hotsync-restore-handheld-new to HOME/handheld: input/output error; "
       "nothing was restored"},
      {"fetch, the disk is full",
       {"fetch", "MemoDB", "OUT"},
       "program:write:1:ENOSPC",
       1,
       "cannot write OUT: cannot write: No space left on device"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    // As restore names the image: with the links of its path resolved.
    const std::string root = fs::weakly_canonical(scratch.path()).string();
    const std::string home = root + "/home";
    BuildImage(kImage, home + "/handheld");
    const std::string backup = scratch / "backup";
    WriteFile(backup + "/MemoDB.pdb", MemoFile("MemoDB", "from the backup"));
    WriteFile(backup + "/Other.pdb", MemoFile("Other", "o"));
    WriteFile(backup + "/Third.pdb", MemoFile("Third", "t"));
    const std::string file = scratch / "new.pdb";
    WriteFile(file, MemoFile("Newcomer", "n"));
    const std::string out = scratch / "out";
    const auto before = FilesBelow(scratch.path());

    auto replaced = [&](std::string text) {
      for (const auto& [name, value] : {std::pair<std::string, std::string>{"BACKUP", backup},
                                        {"OUT", out},
                                        {"FILE", file},
                                        {"HOME", home},
                                        {"SCRATCH", root}}) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
          text.replace(at, name.size(), value);
          at += value.size();
        }
      }
      return text;
    };
    std::vector<std::string> args = {"--home", home};
    for (const std::string& arg : c.args) args.push_back(replaced(arg));
    ProcessResult result = RunHotsync(args, "", 60s, {"VORNSYNC_FAULTS=" + c.fault});
    const std::string message = replaced(c.message);
    EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.Describe();
    EXPECT_TRUE(Contains(result.err, message)) << c.what << "\n"
                                               << message << "\n"
                                               << result.Describe();
    EXPECT_EQ(FilesBelow(scratch.path()), before) << c.what;
    EXPECT_TRUE(NamesStartingWith(home + "/handheld", ".hotsync-tmp-").empty()) << c.what;
    EXPECT_TRUE(NamesStartingWith(home, ".hotsync-restore-").empty()) << c.what;
    EXPECT_TRUE(NamesStartingWith(scratch.path(), ".hotsync-backup-").empty()) << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

}  // namespace
}  // namespace hotsync::e2e
