// Links and special files where the program reads, writes, locks or removes, through the
// program: its own files are never reached through a link, a FIFO holds no command up, restore
// and backup touch only the folders they made, and what the program makes in its home is its
// user's alone. A desktop folder or list file that the user links elsewhere still works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

mode_t ModeOf(const fs::path& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A FIFO where a command reads a file that it did not write: the command refuses the file at
// once, as no regular file, instead of waiting for a writer for ever.
TEST(LinksTest, AFifoHoldsNoCommandUp) {
  ScratchDir scratch;
  struct Case {
    const char* what;
    const char* fifo;  // under the scratch folder
    bool network;      // the desktop listens and a played handheld connects
    std::vector<std::string> args;
  };
  const std::string home = scratch / "home";
  const std::string image = scratch / "played";
  const Case cases[] = {
      {"the registry file of sync", "home/registry.reg", false, {"--home", home, "sync"}},
      {"the state file of sync", "home/state.txt", false, {"--home", home, "sync"}},
      {"the played handheld's user file",
       "played/user.txt",
       false,
       {"handheld", "serve", image, "--connect", "127.0.0.1:1", "--timeout", "2"}},
      {"the recorded user of a network sync", "home/handheld-user.txt", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    fs::remove_all(image);
    MakeExampleHome(home);
    ProcessResult built = RunHotsync({"image", "build", SourceDir() + "/examples/handheld", image});
    ASSERT_EQ(built.status, 0) << built.Describe();
    ASSERT_EQ(mkfifo((scratch / c.fifo).c_str(), 0600), 0);
    ProcessResult result;
    if (c.network) {
      ChildProcess desktop;
      ASSERT_TRUE(desktop.Start(
          {HotsyncBinary(), "--home", home, "sync", "--listen", "127.0.0.1:0", "--timeout", "5"}));
      // The recorded user is read before the desktop listens, or once the handheld is there.
      std::string where;
      if (desktop.WaitForErrorLine("hotsync: listening on ", 20s, &where)) {
        RunHotsync({"handheld", "serve", image, "--connect", where, "--timeout", "5"}, "", 30s);
      }
      result = desktop.Finish(20s);
    } else {
      result = RunHotsync(c.args, "", 20s);
    }
    EXPECT_FALSE(result.timedOut) << result.Describe();
    EXPECT_EQ(result.status, 3) << result.Describe();
    EXPECT_TRUE(Contains(result.err, scratch / c.fifo)) << result.Describe();
    EXPECT_TRUE(Contains(result.err, "not a regular file")) << result.Describe();
    EXPECT_FALSE(Contains(result.out, "VornSync Conduit")) << result.Describe();
  }
}

// A link where the program locks its image or writes its log is refused: nothing is made or
// emptied where it leads.
TEST(LinksTest, TheLockAndTheLogAreNeverReachedThroughALink) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  MakeExampleHome(home);
  const std::string target = scratch / "made-by-the-lock";
  fs::remove(home + "/handheld/.hotsync.lock");  // the one that image build left
  fs::create_symlink(target, home + "/handheld/.hotsync.lock");
  ProcessResult locked = RunHotsync({"--home", home, "sync"});
  EXPECT_EQ(locked.status, 3) << locked.Describe();
  EXPECT_TRUE(Contains(locked.err, "cannot open the lock file " + home +
                                       "/handheld/.hotsync.lock: it is a symbolic link"))
      << locked.Describe();
  EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the lock made the link's target";
  EXPECT_FALSE(Contains(locked.out, "VornSync Conduit")) << locked.Describe();
  fs::remove(home + "/handheld/.hotsync.lock");

  const std::string kept = scratch / "kept.txt";
  WriteFile(kept, "not a log\n");
  fs::create_symlink(kept, scratch / "log.jsonl");
  ProcessResult logged = RunHotsync({"--home", home, "sync", "--log", scratch / "log.jsonl"});
  EXPECT_EQ(logged.status, 2) << logged.Describe();
  EXPECT_TRUE(Contains(logged.err, "cannot create the log file " + scratch / "log.jsonl" +
                                       ": it is a symbolic link"))
      << logged.Describe();
  EXPECT_EQ(ReadFile(kept), "not a log\n");
}

// A link planted beside the image under the name of a restore's own folder (-old: the image
// before the swap, removed after it; -new: the new image being made) leads nothing of the
// restore anywhere: it is refused, and the folder it points to keeps every file.
TEST(LinksTest, RestoreRemovesNothingThroughAPlantedLink) {
  for (const char* planted : {"old", "new"}) {
    SCOPED_TRACE(planted);
    ScratchDir scratch;
    const std::string home = scratch / "home";
    MakeExampleHome(home);
    ProcessResult backedUp = RunHotsync({"--home", home, "backup", scratch / "backup"});
    ASSERT_EQ(backedUp.status, 0) << backedUp.Describe();
    const std::string victim = scratch / "victim";
    WriteFile(victim + "/precious.pdb", "precious");
    WriteFile(victim + "/notes.txt", "notes");
    fs::create_symlink(victim, home + "/.hotsync-restore-handheld-" + planted);

    ProcessResult restored = RunHotsync({"--home", home, "restore", scratch / "backup"});
    EXPECT_EQ(restored.status, 1) << restored.Describe();
    EXPECT_TRUE(Contains(restored.err, "is not a folder that a restore made"))
        << restored.Describe();
    EXPECT_TRUE(Contains(restored.err, "nothing was restored")) << restored.Describe();
    EXPECT_EQ(Names(victim), (std::vector<std::string>{"notes.txt", "precious.pdb"}));
    EXPECT_EQ(ReadFile(victim + "/precious.pdb"), "precious");
    EXPECT_TRUE(fs::is_symlink(home + "/.hotsync-restore-handheld-" + planted));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(home + "/handheld")));
  }
}

// The backup writes only into a folder that it made: with every name it would take for its
// folder already taken by a link to another folder, it makes no backup and writes nothing where
// the links lead (it once took the last of them and wrote the backup through it).
TEST(LinksTest, BackupWritesOnlyIntoAFolderItMade) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  MakeExampleHome(home);
  const std::string victim = scratch / "victim";
  fs::create_directories(victim);
  // The program's process number is in the names: it is started stopped, the names are taken,
  // and it goes on.
  ChildProcess backup;
  ASSERT_TRUE(backup.Start({"/bin/sh", "-c", "kill -STOP $$; exec \"$0\" \"$@\"", HotsyncBinary(),
                            "--home", home, "backup", scratch / "target"}));
  int status = 0;
  ASSERT_EQ(waitpid(backup.pid(), &status, WUNTRACED), backup.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  const std::string stem = ".hotsync-backup-target-" + std::to_string(backup.pid());
  fs::create_directory_symlink(victim, scratch / stem);
  for (int number = 2; number <= 1000; ++number) {
    fs::create_directory_symlink(victim, scratch / (stem + "-" + std::to_string(number)));
  }
  backup.Signal(SIGCONT);
  ProcessResult result = backup.Finish(60s);
  EXPECT_EQ(result.status, 1) << result.Describe();
  EXPECT_TRUE(Contains(result.err, "every name from " + stem + " to " + stem + "-1000 is taken"))
      << result.Describe();
  EXPECT_TRUE(fs::is_empty(victim)) << "the backup wrote into a folder that a link leads to";
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "target")));
}

// What the program makes in its home (the home, its folders, the image's files, the registry,
// the state, the recorded user, the lock files) and the log are its user's alone, whatever the
// umask; the report files it saves follow the umask, as any program's output does.
TEST(LinksTest, TheHomeIsItsUsersAlone) {
  ScratchDir scratch;
  const mode_t previous = umask(022);
  const std::string home = scratch / "home";
  ProcessResult built =
      RunHotsync({"image", "build", SourceDir() + "/examples/handheld", home + "/handheld"});
  ProcessResult synced = RunHotsync({"--home", home, "sync", "--log", scratch / "log.jsonl"});
  ProcessResult configured = RunHotsync({"--home", home, "configure", "--choice", "1", "--once"});
  ChildProcess desktop;
  std::string where;
  ProcessResult served, listened;
  if (desktop.Start({HotsyncBinary(), "--home", home, "sync", "--listen", "127.0.0.1:0"}) &&
      desktop.WaitForErrorLine("hotsync: listening on ", 30s, &where)) {
    fs::copy(home + "/handheld", scratch / "played", fs::copy_options::recursive);
    served = RunHotsync({"handheld", "serve", scratch / "played", "--connect", where}, "", 30s);
  }
  listened = desktop.Finish(30s);
  umask(previous);
  ASSERT_EQ(built.status, 0) << built.Describe();
  ASSERT_EQ(synced.status, 0) << synced.Describe();
  ASSERT_EQ(configured.status, 0) << configured.Describe();
  ASSERT_EQ(listened.status, 0) << listened.Describe();

  std::vector<std::string> own = {home,
                                  home + "/handheld",
                                  home + "/desktop",
                                  home + "/registry.reg",
                                  home + "/state.txt",
                                  home + "/handheld-user.txt",
                                  home + "/.hotsync-home.lock",
                                  home + "/desktop/.hotsync-desktop.lock",
                                  home + "/handheld/.hotsync.lock",
                                  scratch / "log.jsonl"};
  std::vector<std::string> reports;
  for (const auto& entry : fs::directory_iterator(home + "/handheld")) {
    own.push_back(entry.path().string());
  }
  for (const auto& entry : fs::directory_iterator(home + "/desktop")) {
    if (entry.path().filename() != ".hotsync-desktop.lock") {
      reports.push_back(entry.path().string());
    }
  }
  ASSERT_FALSE(reports.empty());
  for (const std::string& path : own) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ModeOf(path), fs::is_directory(path) ? 0700u : 0600u);
  }
  for (const std::string& path : reports) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ModeOf(path), 0644u);
  }
}

// A desktop folder that the user links to another place, and a list file that is a link to a
// file elsewhere, are the user's own arrangement: the synchronization reads them as before.
TEST(LinksTest, TheUsersOwnLinksStillWork) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  MakeExampleHome(home);
  const std::string share = scratch / "share";
  fs::rename(home + "/desktop", share);
  fs::rename(share + "/TklLists.IIF", scratch / "exports.iif");
  fs::create_symlink(scratch / "exports.iif", share + "/TklLists.IIF");
  fs::create_directory_symlink(share, home + "/desktop");
  ProcessResult result = RunHotsync({"--home", home, "sync"});
  ASSERT_EQ(result.status, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.err, "TklLists.IIF")) << result.Describe();
  EXPECT_TRUE(Contains(result.out, "Parsing " + home + "/desktop/TklLists.IIF"))
      << result.Describe();
  // The backup name goes to the link; the file it leads to stays as it was.
  EXPECT_TRUE(fs::is_symlink(share + "/TklLists.bak"));
  EXPECT_EQ(ReadFile(scratch / "exports.iif"),
            ReadFile(SourceDir() + "/examples/desktop/TklLists.IIF"));
  EXPECT_TRUE(fs::is_regular_file(share + "/.hotsync-desktop.lock"));
}

}  // namespace
}  // namespace hotsync::e2e
