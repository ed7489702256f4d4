// Synchronizations of one desktop folder (or one home) at the same time, through the program:
// over two handheld images, over an image and the network, and over the network twice. One of
// them runs at a time; a second is refused with exit status 3, naming the folder and the process
// that holds it, and no list file is ever lost: each ends under its own name, or under its
// backup name with its lists on the handheld of the synchronization that read it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/database/pdb_file.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kListFiles[] = {"TklLists.IIF", "PrsLists.IIF", "VLists.TXT"};

std::string BackupName(const std::string& listFile) {
  return listFile.substr(0, listFile.rfind('.')) + ".bak";
}

// The databases of an image folder as a user sees them, by database name.
std::map<std::string, std::string> ImageContents(const std::string& directory) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() != ".pdb") continue;
    const std::string bytes = ReadFile(entry.path());
    database::Database db;
    if (database::ParseDatabaseFile(database::Bytes(bytes.begin(), bytes.end()), &db).ok()) {
      contents[db.name] = UserVisibleContent(db);
    } else {
      contents[entry.path().filename().string()] = "<torn>";
    }
  }
  return contents;
}

// One synchronization with the shared desktop folder: over its image, or (network) with its
// image played by `hotsync handheld serve` once the desktop listens.
class Synchronization {
 public:
  Synchronization(bool network, std::string home, std::string image, std::string desktop)
      : network_(network),
        home_(std::move(home)),
        image_(std::move(image)),
        desktop_(std::move(desktop)) {}

  bool network() const { return network_; }
  const std::string& image() const { return image_; }
  pid_t pid() const { return pid_; }
  const ProcessResult& result() const { return result_; }
  const ProcessResult& handheld() const { return handheld_; }

  bool Start() {
    fs::create_directories(home_);
    std::vector<std::string> args = {HotsyncBinary(), "--home",    home_,
                                     "sync",          "--desktop", desktop_};
    if (network_) {
      args.insert(args.end(), {"--listen", "127.0.0.1:0", "--timeout", "10"});
    } else {
      args.insert(args.end(), {"--handheld", image_});
    }
    if (!desktopSide_.Start(args)) return false;
    pid_ = desktopSide_.pid();
    return true;
  }

  // Plays the handheld once the desktop listens (a refused one never does), then waits for the
  // end of both.
  void Finish() {
    std::string where;
    if (network_ && desktopSide_.WaitForErrorLine("hotsync: listening on ", 30s, &where)) {
      served_ = true;
      handheld_ =
          RunHotsync({"handheld", "serve", image_, "--connect", where, "--timeout", "10"}, "", 60s);
    }
    result_ = desktopSide_.Finish(60s);
  }

  bool served() const { return served_; }
  // The list files that the synchronization read whole, from its last line on stderr.
  bool Read(const std::string& listFile) const {
    const std::string prefix = "hotsync: list files read: ";
    const size_t at = result_.err.find(prefix);
    if (at == std::string::npos) return false;
    const std::string line = result_.err.substr(at, result_.err.find('\n', at) - at);
    return Contains(line, listFile);
  }

 private:
  bool network_;
  std::string home_, image_, desktop_;
  ChildProcess desktopSide_;
  pid_t pid_ = -1;
  bool served_ = false;
  ProcessResult result_, handheld_;
};

class ConcurrentSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessResult built =
        RunHotsync({"image", "build", SourceDir() + "/examples/handheld", scratch_ / "base"});
    ASSERT_EQ(built.status, 0) << built.Describe();
    // What one synchronization of the example alone leaves on its handheld.
    const std::string home = scratch_ / "reference";
    fs::create_directories(home);
    fs::copy(scratch_ / "base", home + "/handheld", fs::copy_options::recursive);
    CopyExampleDesktop(home + "/desktop");
    ProcessResult alone = RunHotsync({"--home", home, "sync"});
    ASSERT_EQ(alone.status, 0) << alone.Describe();
    synchronized_ = ImageContents(home + "/handheld");
    for (const char* list : kListFiles) {
      listBytes_[list] = ReadFile(SourceDir() + "/examples/desktop/" + list);
    }
  }

  static void CopyExampleDesktop(const std::string& folder) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(SourceDir() + "/examples/desktop")) {
      fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());
    }
  }

  ScratchDir scratch_;
  std::map<std::string, std::string> synchronized_;  // database name -> content
  std::map<std::string, std::string> listBytes_;     // list file -> its bytes
};

// Two synchronizations with one desktop folder (and homes of their own) started together, 20
// rounds of each pair of kinds: never both at once, and no list file lost.
TEST_F(ConcurrentSyncTest, OneSynchronizationOfADesktopFolderAtATime) {
  struct Pair {
    const char* what;
    bool firstNetwork, secondNetwork;
  };
  const Pair pairs[] = {
      {"image + image", false, false},
      {"image + network", false, true},
      {"network + network", true, true},
  };
  constexpr int kRounds = 20;
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.what);
    int refused = 0, oneAfterTheOther = 0;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::string root = scratch_ / ("round-" + std::to_string(round));
      const std::string desktop = root + "/desktop";
      CopyExampleDesktop(desktop);
      std::vector<std::unique_ptr<Synchronization>> syncs;
      for (int i = 0; i < 2; ++i) {
        const std::string image = root + "/handheld-" + std::to_string(i);
        fs::copy(scratch_ / "base", image, fs::copy_options::recursive);
        syncs.push_back(
            std::make_unique<Synchronization>(i == 0 ? pair.firstNetwork : pair.secondNetwork,
                                              root + "/home-" + std::to_string(i), image, desktop));
      }
      for (auto& sync : syncs) ASSERT_TRUE(sync->Start());
      for (auto& sync : syncs) sync->Finish();

      // Each ran whole, or was refused naming the desktop folder and the other's process.
      int ran = 0;
      for (size_t i = 0; i < syncs.size(); ++i) {
        const Synchronization& sync = *syncs[i];
        const ProcessResult& result = sync.result();
        if (result.status == 0) {
          ++ran;
          if (sync.network()) {
            EXPECT_TRUE(sync.served());
            EXPECT_EQ(sync.handheld().status, 0) << sync.handheld().Describe();
          }
          continue;
        }
        EXPECT_EQ(result.status, 3) << result.Describe();
        // The holder's process is named once it has written it beside its lock; a refusal
        // between the lock and that write says only that the folder is in use.
        const std::string inUse =
            "hotsync: the desktop folder " + desktop + " is in use by another synchronization";
        EXPECT_TRUE(Contains(result.err, inUse + " (process " +
                                             std::to_string(syncs[1 - i]->pid()) +
                                             "); nothing was synchronized\n") ||
                    Contains(result.err, inUse + "; nothing was synchronized\n"))
            << result.Describe();
        EXPECT_FALSE(Contains(result.out, "VornSync Conduit")) << result.Describe();
        EXPECT_FALSE(sync.served());
        ++refused;
      }
      EXPECT_GE(ran, 1);
      oneAfterTheOther += ran == 2;

      // Every list file under its own name, or backed up with its lists on the handheld of the
      // synchronization that read it.
      for (const char* list : kListFiles) {
        SCOPED_TRACE(list);
        const fs::path named = fs::path(desktop) / list;
        const fs::path backup = fs::path(desktop) / BackupName(list);
        if (fs::exists(named)) {
          EXPECT_EQ(ReadFile(named), listBytes_[list]);
          continue;
        }
        ASSERT_TRUE(fs::exists(backup)) << list << " and its backup are both gone";
        EXPECT_EQ(ReadFile(backup), listBytes_[list]);
        bool onAHandheld = false;
        for (const auto& sync : syncs) {
          if (sync->result().status == 0 && sync->Read(list)) {
            onAHandheld = true;
            EXPECT_EQ(ImageContents(sync->image()), synchronized_) << sync->result().Describe();
          }
        }
        EXPECT_TRUE(onAHandheld) << list << " was backed up, but no synchronization read it";
      }
      fs::remove_all(root);
      if (HasFailure()) return;
    }
    std::cout << "[          ] " << pair.what << ": " << kRounds << " rounds, " << refused
              << " refused (exit 3) while the other ran, " << oneAfterTheOther
              << " ran one after the other\n";
  }
}

// A synchronization that waits for its handheld holds its home and its desktop folder: every
// other synchronization of either is refused at once, naming it, and changes nothing.
TEST_F(ConcurrentSyncTest, ASecondSynchronizationOfAHomeOrADesktopFolderIsRefused) {
  const std::string home = scratch_ / "home";
  const std::string desktop = scratch_ / "desktop";
  CopyExampleDesktop(desktop);
  for (const char* name : {"home", "home-2", "home-3"}) fs::create_directories(scratch_ / name);
  ChildProcess holder;
  ASSERT_TRUE(holder.Start({HotsyncBinary(), "--home", home, "sync", "--desktop", desktop,
                            "--listen", "127.0.0.1:0", "--timeout", "3"}));
  std::string where;
  ASSERT_TRUE(holder.WaitForErrorLine("hotsync: listening on ", 30s, &where))
      << holder.Finish().Describe();
  const std::string holding = " is in use by another synchronization (process " +
                              std::to_string(holder.pid()) + "); nothing was synchronized\n";
  fs::copy(scratch_ / "base", scratch_ / "other-image", fs::copy_options::recursive);
  const std::string otherDesktop = scratch_ / "other-desktop";
  CopyExampleDesktop(otherDesktop);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"an image sync of the desktop folder from another home",
       {"--home", scratch_ / "home-2", "sync", "--handheld", scratch_ / "other-image", "--desktop",
        desktop},
       "hotsync: the desktop folder " + desktop + holding},
      {"a network sync of the desktop folder from another home",
       {"--home", scratch_ / "home-3", "sync", "--listen", "127.0.0.1:0", "--desktop", desktop},
       "hotsync: the desktop folder " + desktop + holding},
      {"an image sync of the home with another desktop folder",
       {"--home", home, "sync", "--handheld", scratch_ / "other-image", "--desktop", otherDesktop},
       "hotsync: the home " + home + holding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessResult result = RunHotsync(c.args, "", 30s);
    EXPECT_EQ(result.status, 3) << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.message)) << result.Describe();
    EXPECT_FALSE(Contains(result.err, "hotsync: listening on")) << result.Describe();
    EXPECT_FALSE(Contains(result.out, "VornSync Conduit")) << result.Describe();
  }
  for (const std::string& folder : {desktop, otherDesktop}) {
    for (const char* list : kListFiles) {
      EXPECT_EQ(ReadFile(fs::path(folder) / list), listBytes_[list]) << folder << "/" << list;
    }
  }
  holder.Signal(SIGTERM);
  holder.Finish(30s);
  // Once the holder is gone, the desktop folder is free again; the lock file stays, is never
  // taken for a list file or a report, and names the last holder.
  ProcessResult after = RunHotsync({"--home", scratch_ / "home-2", "sync", "--handheld",
                                    scratch_ / "other-image", "--desktop", desktop});
  EXPECT_EQ(after.status, 0) << after.Describe();
  for (const char* list : kListFiles) {
    EXPECT_TRUE(fs::exists(fs::path(desktop) / BackupName(list))) << after.Describe();
  }
  EXPECT_FALSE(Contains(after.out, ".hotsync-desktop.lock")) << after.Describe();
  EXPECT_TRUE(fs::is_regular_file(fs::path(desktop) / ".hotsync-desktop.lock"));
}

}  // namespace
}  // namespace hotsync::e2e
