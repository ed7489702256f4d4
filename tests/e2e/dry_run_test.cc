// hotsync sync --dry-run: it shows the log and the changes that the synchronization then makes,
// and leaves every byte of the image, the folders, the registry file and the state as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "hotsync/database/database.h"
#include "hotsync/database/pdb_file.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

constexpr char kDryRunNotice[] = "hotsync: dry run: ";
constexpr char kChangesHeading[] =
    "\nDry run: nothing was written. The synchronization would make these changes:\n";

// Every file below the folders, by path, with its bytes.
std::map<std::string, std::string> Tree(const std::vector<std::string>& folders) {
  std::map<std::string, std::string> files;
  for (const std::string& folder : folders) {
    for (const auto& [name, bytes] : FilesBelow(folder)) files[folder + "/" + name] = bytes;
  }
  return files;
}

// The databases of an image folder by name, with their file names.
std::map<std::string, std::pair<std::string, database::Database>> Databases(
    const std::string& folder) {
  std::map<std::string, std::pair<std::string, database::Database>> databases;
  for (const auto& [name, bytes] : FilesBelow(folder)) {
    database::Database database;
    if (database::ParseDatabaseFile(database::Bytes(bytes.begin(), bytes.end()), &database).ok()) {
      databases[database.name] = {name, database};
    }
  }
  return databases;
}

// The change lines of a dry run's output by section heading ("Handheld image DIR").
std::map<std::string, std::set<std::string>> ChangeSections(const std::string& out) {
  std::map<std::string, std::set<std::string>> sections;
  size_t at = out.find(kChangesHeading);
  if (at == std::string::npos) return sections;
  std::string current;
  for (const std::string& line : Lines(out.substr(at + std::strlen(kChangesHeading)))) {
    if (line.rfind("  ", 0) == 0) {
      sections[current].insert(line.substr(2));
    } else if (!line.empty() && line.back() == ':') {
      current = line.substr(0, line.size() - 1);
      sections[current];
    }
  }
  return sections;
}

// The changes a synchronization made to an image, as the dry run words them.
using ImageDatabases = std::map<std::string, std::pair<std::string, database::Database>>;
std::set<std::string> ImageChanges(const ImageDatabases& before, const ImageDatabases& after) {
  std::set<std::string> lines;
  for (const auto& [name, now] : after) {
    const std::string shown = name + " (" + now.first + ")";
    auto was = before.find(name);
    if (was == before.end()) {
      lines.insert("add database " + shown + ": " + std::to_string(now.second.records.size()) +
                   (now.second.records.size() == 1 ? " record" : " records"));
      continue;
    }
    std::map<uint32_t, database::Record> old;
    for (const database::Record& record : was->second.second.records) old[record.uniqueId] = record;
    int added = 0, changed = 0;
    for (const database::Record& record : now.second.records) {
      auto found = old.find(record.uniqueId);
      if (found == old.end()) {
        ++added;
        continue;
      }
      changed += found->second == record ? 0 : 1;
      old.erase(found);
    }
    std::string line;
    if (added != 0 || changed != 0 || !old.empty()) {
      line = std::to_string(added) + (added == 1 ? " record" : " records") + " added, " +
             std::to_string(changed) + " changed, " + std::to_string(old.size()) + " deleted";
    }
    if (was->second.second.appInfo != now.second.appInfo) {
      line += std::string(line.empty() ? "" : ", ") + "application block changed";
    }
    if (!line.empty()) lines.insert("change database " + shown + ": " + line);
  }
  for (const auto& [name, was] : before) {
    if (after.count(name) == 0) {
      lines.insert("remove database " + name + " (" + was.first +
                   "): " + std::to_string(was.second.records.size()) + " records");
    }
  }
  if (lines.empty()) lines.insert("no change");
  return lines;
}

// Whether the dry run's lines for a folder tell what the synchronization did to it: each line
// holds, and every file that changed is in a line. *why says what does not.
bool FolderChangesHold(const std::set<std::string>& lines,
                       const std::vector<std::pair<std::string, std::string>>& beforeFiles,
                       const std::vector<std::pair<std::string, std::string>>& afterFiles,
                       std::string* why) {
  std::map<std::string, std::string> before(beforeFiles.begin(), beforeFiles.end());
  std::map<std::string, std::string> after(afterFiles.begin(), afterFiles.end());
  std::set<std::string> told;
  for (const std::string& line : lines) {
    if (line == "no change") continue;
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    std::string rest = line.substr(space + 1);
    if (verb == "create") {
      if (before.count(rest) != 0 || after.count(rest) == 0) *why += "not created: " + rest + "\n";
      told.insert(rest);
    } else if (verb == "remove") {
      if (before.count(rest) == 0 || after.count(rest) != 0) *why += "not removed: " + rest + "\n";
      told.insert(rest);
    } else if (verb == "rename") {
      const std::string replacing = " (replacing the earlier one)";
      if (rest.size() > replacing.size() &&
          rest.compare(rest.size() - replacing.size(), replacing.size(), replacing) == 0) {
        rest.resize(rest.size() - replacing.size());
      }
      const size_t to = rest.find(" to ");
      const std::string from = rest.substr(0, to), name = rest.substr(to + 4);
      if (before.count(from) == 0 || after.count(from) != 0 || after.count(name) == 0 ||
          after[name] != before[from]) {
        *why += "not renamed: " + line + "\n";
      }
      told.insert(from);
      told.insert(name);
    } else {
      *why += "unknown line: " + line + "\n";
    }
  }
  for (const auto& [name, bytes] : after) {
    auto was = before.find(name);
    if ((was == before.end() || was->second != bytes) && told.count(name) == 0) {
      *why += "not told: " + name + " changed\n";
    }
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0 && told.count(name) == 0) *why += "not told: " + name + " gone\n";
  }
  return why->empty();
}

// stderr without the dry run's own notice.
std::string WithoutNotice(const std::string& err) {
  std::string rest;
  for (const std::string& line : Lines(err)) {
    if (line.rfind(kDryRunNotice, 0) != 0) rest += line + "\n";
  }
  return rest;
}

class DryRunTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = scratch_ / "home";
    temporary_ = scratch_ / "tmp";
    fs::create_directories(temporary_);
    environment_ = {"TMPDIR=" + temporary_};
  }

  ProcessResult Run(std::vector<std::string> args) {
    return RunHotsync(args, "", std::chrono::seconds(60), environment_);
  }

  void BuildDemoImage() {
    ProcessResult built =
        RunHotsync({"image", "build", SourceDir() + "/examples/handheld", home_ + "/handheld"});
    ASSERT_EQ(built.status, 0) << built.Describe();
  }

  // Builds the demo image with a long employee list in the desktop folder, starts hotsync with
  // args (and the extra environment; through the launcher's command when one is given) and
  // stops it once it is inside the conduit; false when it did not get there.
  bool StartAndStopInTheConduit(ChildProcess* process, std::vector<std::string> args,
                                const std::vector<std::string>& environment,
                                const std::vector<std::string>& launcher = {}) {
    BuildDemoImage();
    if (HasFatalFailure()) return false;
    std::string list;
    for (int i = 0; i < 30000; ++i) list += "EMP\tEmployee " + std::to_string(i) + "\n";
    WriteFile(home_ + "/desktop/VLists.TXT", list);
    args.insert(args.begin(), HotsyncBinary());
    args.insert(args.begin(), launcher.begin(), launcher.end());
    if (!process->Start(args, "", environment) ||
        !process->WaitForOutput("VornSync Conduit 2.3.3 Begin:", std::chrono::seconds(30))) {
      return false;
    }
    process->Signal(SIGSTOP);
    return true;
  }

  // Runs the dry run and then the synchronization, and checks that the dry run changed no byte
  // of the folders, showed the log and the program's lines that the synchronization then
  // gave, and told each change that it made to the image and to each folder.
  void ExpectDryRunTellsTheSync(const std::vector<std::string>& syncArgs,
                                const std::map<std::string, std::string>& folders,
                                std::string* dryOut) {
    std::vector<std::string> watched = {home_};
    for (const auto& [title, folder] : folders) watched.push_back(folder);
    const auto before = Tree(watched);
    const auto imageBefore = Databases(home_ + "/handheld");
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> folderBefore;
    for (const auto& [title, folder] : folders) folderBefore[title] = FilesBelow(folder);

    std::vector<std::string> args = {"--home", home_, "sync", "--dry-run"};
    args.insert(args.end(), syncArgs.begin(), syncArgs.end());
    ProcessResult dry = Run(args);
    ASSERT_EQ(dry.status, 0) << dry.Describe();
    EXPECT_TRUE(Tree(watched) == before) << "the dry run changed a file";
    EXPECT_TRUE(fs::is_empty(temporary_)) << "the dry run left its copies";
    *dryOut = dry.out;

    args = {"--home", home_, "sync"};
    args.insert(args.end(), syncArgs.begin(), syncArgs.end());
    ProcessResult real = Run(args);
    ASSERT_EQ(real.status, 0) << real.Describe();
    const size_t changesAt = dry.out.find(kChangesHeading);
    ASSERT_NE(changesAt, std::string::npos) << dry.Describe();
    EXPECT_EQ(dry.out.substr(0, changesAt), real.out) << "the log differs";
    EXPECT_EQ(WithoutNotice(dry.err), real.err);
    EXPECT_TRUE(Contains(dry.err, kDryRunNotice)) << dry.Describe();

    const auto sections = ChangeSections(dry.out);
    auto image = sections.find("Handheld image " + home_ + "/handheld");
    ASSERT_NE(image, sections.end()) << dry.out;
    EXPECT_EQ(image->second, ImageChanges(imageBefore, Databases(home_ + "/handheld"))) << dry.out;
    for (const auto& [title, folder] : folders) {
      auto section = sections.find(title);
      ASSERT_NE(section, sections.end()) << title << "\n" << dry.out;
      std::string why;
      EXPECT_TRUE(FolderChangesHold(section->second, folderBefore[title], FilesBelow(folder), &why))
          << title << ":\n"
          << why << dry.out;
    }
  }

  ScratchDir scratch_;
  std::string home_;
  std::string temporary_;
  std::vector<std::string> environment_;
};

// The demo, with the list files in an input folder and the reports going to an output folder
// of the registry, and a type chosen for the next synchronization only: the dry run keeps the
// type (the state is not written), and the synchronization then does what it showed.
TEST_F(DryRunTest, ShowsWhatTheSyncThenDoesAndChangesNoByte) {
  BuildDemoImage();
  ASSERT_EQ(Run({"--home", home_, "sync", "--type", "nothing"}).status, 0);  // the registry
  const std::string input = scratch_ / "qb";
  const std::string output = scratch_ / "reports";
  fs::create_directories(input);
  fs::create_directories(output);
  fs::copy(SourceDir() + "/examples/desktop", input, fs::copy_options::recursive);
  WriteFile(output + "/Week 10 Time 3-8.iif", "an earlier report of that name\r\n");
  WriteFile(input + "/TklLists.bak", "an earlier export\r\n");
  WriteFile(home_ + "/registry.reg", ReadFile(home_ + "/registry.reg") + "\"InputPath\"=\"" +
                                         input + "/\"\n\"OutputPath\"=\"" + output + "\"\n");
  WriteFile(home_ + "/state.txt", "next-type slow\n");

  std::string dryOut;
  ExpectDryRunTellsTheSync({},
                           {{"Input folder " + input, input},
                            {"Output folder " + output, output},
                            {"Desktop folder " + home_ + "/desktop", home_ + "/desktop"}},
                           &dryOut);
  const auto sections = ChangeSections(dryOut);
  EXPECT_EQ(
      sections.at("Input folder " + input),
      (std::set<std::string>{"rename PrsLists.IIF to PrsLists.bak",
                             "rename TklLists.IIF to TklLists.bak (replacing the earlier one)",
                             "rename VLists.TXT to VLists.bak"}));
  EXPECT_TRUE(sections.at("Output folder " + output).count("create Week 10 Time 3-8 0.iif"))
      << dryOut;
  EXPECT_EQ(sections.at("Desktop folder " + home_ + "/desktop"),
            std::set<std::string>{"no change"});
  EXPECT_TRUE(Contains(dryOut, "  Parsing " + input + "/TklLists.IIF\n")) << dryOut;
  // The synchronization used up the type of this synchronization only; the dry run had not.
  EXPECT_FALSE(Contains(ReadFile(home_ + "/state.txt"), "next-type slow")) << "the sync kept it";
}

// The guide's example: after the QuickBooks files, a synchronization with only the own list
// file, holding only a trip, deletes the entries of the other lists that the earlier files
// brought; the dry run shows those deletions before they happen.
TEST_F(DryRunTest, ShowsTheDeletionsOfAnOwnFileThatHoldsOneList) {
  BuildDemoImage();
  fs::create_directories(home_ + "/desktop");
  for (const char* file : {"TklLists.IIF", "PrsLists.IIF"}) {
    fs::copy_file(SourceDir() + "/examples/desktop/" + file, home_ + "/desktop/" + file);
  }
  ProcessResult first = Run({"--home", home_, "sync"});
  ASSERT_EQ(first.status, 0) << first.Describe();
  WriteFile(home_ + "/desktop/VLists.TXT", "TRIP\tPortland Home Show\n");

  std::string dryOut;
  ExpectDryRunTellsTheSync({}, {{"Desktop folder " + home_ + "/desktop", home_ + "/desktop"}},
                           &dryOut);
  for (const char* label :
       {"Project", "Service Item", "Task", "Employee", "Account", "Expense Type", "Payee"}) {
    EXPECT_TRUE(Contains(
        dryOut, std::string(" Conduit Created ") + label + " records from the handheld.\n"))
        << label << "\n"
        << dryOut;
  }
  const auto image = ChangeSections(dryOut).at("Handheld image " + home_ + "/handheld");
  bool projectsDeleted = false;
  for (const std::string& line : image) {
    projectsDeleted = projectsDeleted || (line.rfind("change database TiklaProProjects ", 0) == 0 &&
                                          !Contains(line, " changed, 0 deleted"));
  }
  EXPECT_TRUE(projectsDeleted) << dryOut;
  // The expense file made the trips database, empty; now it gets its one trip.
  EXPECT_TRUE(image.count(
      "change database PurselTrips (PurselTrips.pdb): 1 record added, 0 changed, 0 deleted"))
      << dryOut;
}

// A registry file as regedit writes it (UTF-16 with a byte-order mark), with the conduit's entry
// after another program's and a setting of the wrong type: the copy's registry gives the
// conduit the same settings, the folder pointing at its copy.
TEST_F(DryRunTest, ARegistryFileInTheOtherFormat) {
  const std::string input = scratch_ / "qb";
  WriteFile(input + "/TklLists.IIF", ReadFile(SourceDir() + "/examples/desktop/TklLists.IIF"));
  fs::create_directories(home_ + "/desktop");
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
      "\"Name\"=\"Other\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\Application1]\r\n"
      "\"Name\"=\"VornSync\"\r\n\"Creator\"=\"Vldg\"\r\n\"InputPath\"=\"" +
      input + "\"\r\n\"ReplaceLists\"=\"1\"\r\n";
  std::string bytes = "\xff\xfe";
  for (char c : text) bytes += std::string{c, '\0'};
  WriteFile(home_ + "/registry.reg", bytes);

  std::string dryOut;
  ExpectDryRunTellsTheSync({},
                           {{"Input folder " + input, input},
                            {"Desktop folder " + home_ + "/desktop", home_ + "/desktop"}},
                           &dryOut);
  EXPECT_TRUE(Contains(dryOut, "  Parsing " + input + "/TklLists.IIF\n")) << dryOut;
  EXPECT_EQ(ChangeSections(dryOut).at("Input folder " + input),
            std::set<std::string>{"rename TklLists.IIF to TklLists.bak"});
}

// Folders inside one another: the input folder inside the desktop folder, the output folder the
// desktop folder itself, and the temporary folder inside it as well. Each is copied once, with
// the outer one, and the copies are not copied into themselves.
TEST_F(DryRunTest, FoldersInsideOneAnotherAreCopiedOnce) {
  BuildDemoImage();
  ASSERT_EQ(Run({"--home", home_, "sync", "--type", "nothing"}).status, 0);
  const std::string desktop = home_ + "/desktop";
  fs::copy(SourceDir() + "/examples/desktop", desktop + "/QB", fs::copy_options::recursive);
  WriteFile(home_ + "/registry.reg", ReadFile(home_ + "/registry.reg") + "\"InputPath\"=\"" +
                                         desktop + "/QB/\"\n\"OutputPath\"=\"" + desktop + "\"\n");
  temporary_ = desktop + "/tmp";
  fs::create_directories(temporary_);
  environment_ = {"TMPDIR=" + temporary_};

  std::string dryOut;
  const std::string title = "Desktop folder " + desktop + " (with the input folder " + desktop +
                            "/QB) (with the output folder " + desktop + ")";
  ExpectDryRunTellsTheSync({}, {{title, desktop}}, &dryOut);
  const auto changes = ChangeSections(dryOut).at(title);
  EXPECT_TRUE(changes.count("rename QB/TklLists.IIF to QB/TklLists.bak")) << dryOut;
  EXPECT_TRUE(changes.count("create Week 10 Time 3-8.iif")) << dryOut;
}

// While a synchronization holds the image, the dry run is refused as a second synchronization
// is, and the first goes on.
TEST_F(DryRunTest, RefusedWhileASyncHoldsTheImage) {
  ChildProcess sync;
  // Stopped inside the conduit, the process holds the image's lock.
  ASSERT_TRUE(StartAndStopInTheConduit(&sync, {"--home", home_, "sync"}, {}));
  ProcessResult dry = Run({"--home", home_, "sync", "--dry-run"});
  sync.Signal(SIGCONT);
  ProcessResult synced = sync.Finish();
  EXPECT_EQ(dry.status, 3) << dry.Describe();
  EXPECT_TRUE(Contains(dry.err, "handheld image " + home_ +
                                    "/handheld is in use by another "
                                    "synchronization"))
      << dry.Describe();
  EXPECT_TRUE(fs::is_empty(temporary_));
  EXPECT_EQ(synced.status, 0) << synced.Describe();
}

// The copies hold the user's lists and records, in a temporary folder that every user of the
// system shares: from the moment the scratch folder exists until it is gone, no other user may
// enter it, also when the umask would let everyone in (000).
TEST_F(DryRunTest, TheScratchFolderIsTheUsersAlone) {
  const std::string creations = scratch_ / "creations.txt";
  std::vector<std::string> environment = environment_;
  environment.push_back("LD_PRELOAD=" + std::string(VORNSYNC_BINARY_DIR) +
                        "/tests/libcreation_mode_probe.so");
  environment.push_back("VORNSYNC_CREATION_LOG=" + creations);
  environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  ChildProcess dry;
  // Stopped inside the conduit, the dry run is working on its copies.
  ASSERT_TRUE(StartAndStopInTheConduit(&dry, {"--home", home_, "sync", "--dry-run"}, environment,
                                       {"/bin/sh", "-c", "umask 000 && exec \"$0\" \"$@\""}));
  std::vector<fs::perms> modes;
  for (const fs::directory_entry& entry : fs::directory_iterator(temporary_)) {
    modes.push_back(entry.status().permissions());
  }
  dry.Signal(SIGCONT);
  ProcessResult done = dry.Finish();
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0] & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_EQ(modes[0] & fs::perms::owner_all, fs::perms::owner_all);
  EXPECT_EQ(done.status, 0) << done.Describe();
  EXPECT_TRUE(fs::is_empty(temporary_));
  // The mode each folder of the temporary folder had as it was made ("MODE PATH" a line).
  std::vector<std::string> madeInTemporary;
  for (const std::string& line : Lines(ReadFile(creations))) {
    const size_t space = line.find(' ');
    if (fs::path(line.substr(space + 1)).parent_path() == temporary_) {
      madeInTemporary.push_back(line);
    }
  }
  ASSERT_EQ(madeInTemporary.size(), 1u) << ReadFile(creations);
  EXPECT_EQ(madeInTemporary[0].substr(0, madeInTemporary[0].find(' ')), "700")
      << "made with other rights than its owner's: " << madeInTemporary[0];
}

// Ended by a signal while the conduit works on the copies, the dry run removes its scratch
// folder and then ends as that signal ends a program; nothing real was written.
TEST_F(DryRunTest, ASignalRemovesTheScratchFolder) {
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {{"interrupt", SIGINT}, {"termination", SIGTERM}, {"hangup", SIGHUP}};
  for (const Case& c : cases) {
    home_ = scratch_ / (std::string("home-") + c.name);
    ChildProcess dry;
    ASSERT_TRUE(
        StartAndStopInTheConduit(&dry, {"--home", home_, "sync", "--dry-run"}, environment_))
        << c.name;
    const auto before = Tree({home_});
    EXPECT_FALSE(fs::is_empty(temporary_)) << c.name;
    dry.Signal(c.signal);
    dry.Signal(SIGCONT);
    ProcessResult ended = dry.Finish();
    EXPECT_EQ(ended.signal, c.signal) << c.name << ": " << ended.Describe();
    EXPECT_TRUE(fs::is_empty(temporary_)) << c.name << ": the copies were left";
    EXPECT_TRUE(Tree({home_}) == before) << c.name;
  }
}

// Two symbolic links to the desktop folder itself, in the desktop folder: the dry run copies
// them as links (each leading where the real one leads), follows neither, and still tells what
// the synchronization then does.
TEST_F(DryRunTest, LinksInTheDesktopFolderAreCopiedAsLinks) {
  const std::string desktop = home_ + "/desktop";
  fs::create_directories(desktop);
  fs::create_directory_symlink(".", desktop + "/a");
  fs::create_directory_symlink(".", desktop + "/b");
  ChildProcess dry;
  ASSERT_TRUE(StartAndStopInTheConduit(&dry, {"--home", home_, "sync", "--dry-run"}, environment_));
  std::map<std::string, bool> links;  // by name: whether it leads to the real desktop folder
  for (auto entry = fs::recursive_directory_iterator(temporary_);
       entry != fs::recursive_directory_iterator(); ++entry) {
    if (entry->is_symlink()) {
      std::error_code code;
      links[entry->path().filename().string()] = fs::equivalent(entry->path(), desktop, code);
    }
  }
  dry.Signal(SIGCONT);
  ProcessResult done = dry.Finish();
  EXPECT_EQ(done.status, 0) << done.Describe();
  EXPECT_EQ(links, (std::map<std::string, bool>{{"a", true}, {"b", true}}));

  fs::copy(SourceDir() + "/examples/desktop", desktop,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string dryOut;
  ExpectDryRunTellsTheSync({}, {{"Desktop folder " + desktop, desktop}}, &dryOut);
  EXPECT_TRUE(fs::is_symlink(desktop + "/a") && fs::is_symlink(desktop + "/b"));
}

// A large file in the desktop folder that no synchronization reads (1 GiB, sparse, so that the
// test costs nothing): the dry run copies none of its bytes and never holds it in memory.
TEST_F(DryRunTest, AFileThatTheSyncDoesNotReadIsNotCopied) {
  const std::string large = home_ + "/desktop/Archive.dat";
  fs::create_directories(home_ + "/desktop");
  { std::ofstream(large, std::ios::binary).close(); }
  fs::resize_file(large, uintmax_t{1} << 30);
  ChildProcess dry;
  ASSERT_TRUE(StartAndStopInTheConduit(&dry, {"--home", home_, "sync", "--dry-run"}, environment_));
  uintmax_t copied = 0;
  for (auto entry = fs::recursive_directory_iterator(temporary_);
       entry != fs::recursive_directory_iterator(); ++entry) {
    if (entry->is_regular_file() && !entry->is_symlink()) copied += entry->file_size();
  }
  dry.Signal(SIGCONT);
  ProcessResult done = dry.Finish();
  EXPECT_EQ(done.status, 0) << done.Describe();
  // The image and the list file, a few MiB; not the large file.
  EXPECT_LT(copied, uintmax_t{64} << 20);
  EXPECT_LT(done.peakMemoryKiB, 256 * 1024) << "peak resident set in KiB";
  EXPECT_TRUE(fs::is_empty(temporary_));
  EXPECT_EQ(fs::file_size(large), uintmax_t{1} << 30);
}

// A new home: the dry run makes no home, image, desktop folder or registry file, and says
// that the synchronization would create the image.
TEST_F(DryRunTest, MakesNothingForANewHome) {
  ProcessResult dry = Run({"--home", home_, "sync", "--dry-run", "--create"});
  ASSERT_EQ(dry.status, 0) << dry.Describe();
  EXPECT_FALSE(fs::exists(home_)) << "the dry run made the home";
  EXPECT_TRUE(fs::is_empty(temporary_));
  EXPECT_TRUE(
      Contains(dry.err, "hotsync: creating a new handheld image in " + home_ + "/handheld\n"))
      << dry.Describe();
  EXPECT_TRUE(Contains(dry.out, "Handheld image " + home_ + "/handheld:\n  add database LedgrioDB"))
      << dry.Describe();
}

// What the dry run refuses, and a dry run that fails after its copies were made: nothing is
// written and the copies are gone.
TEST_F(DryRunTest, RefusalsAndFailuresLeaveNothing) {
  ASSERT_EQ(Run({"--home", home_, "sync", "--create"}).status, 0);
  const std::string log = scratch_ / "log.jsonl";
  WriteFile(log, "{\"activity\": -1, \"text\": \"an earlier log\"}\n");
  const std::string notAnImage = scratch_ / "file";
  WriteFile(notAnImage, "not a folder\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--log", log}, 2, "--dry-run writes no log file"},
      {{"--handheld", notAnImage},
       3,
       "cannot open handheld image " + notAnImage + ": it exists and is not a directory"},
      {{"--conduit", scratch_ / "none.so"}, 3, "cannot load the conduit " + (scratch_ / "none.so")},
  };
  const auto before = Tree({home_});
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--home", home_, "sync", "--dry-run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult dry = Run(args);
    EXPECT_EQ(dry.status, c.status) << dry.Describe();
    EXPECT_TRUE(Contains(dry.err, c.message)) << c.message << "\n" << dry.Describe();
    EXPECT_FALSE(Contains(dry.out, kChangesHeading)) << dry.Describe();
    EXPECT_TRUE(fs::is_empty(temporary_)) << "copies left after " << c.message;
  }
  EXPECT_TRUE(Tree({home_}) == before);
  EXPECT_EQ(ReadFile(log), "{\"activity\": -1, \"text\": \"an earlier log\"}\n");
  EXPECT_EQ(ReadFile(notAnImage), "not a folder\n");
}

}  // namespace
}  // namespace hotsync::e2e
