// A Network HotSync whose connection breaks at any point: the hotsync program listens on
// loopback TCP (sync --listen) and a handheld played in this process from an image drops the
// connection after a random number of bytes, counted over both directions, so that it breaks
// between packets and inside them, in the opening, in the conduit's list import, in its report
// transfer and in the end of the synchronization. Afterwards no report is lost or torn (each is
// still on the handheld or whole in a desktop file), no list file is used up without its lists
// on the handheld, no database file of the image is torn, and the next synchronization, without
// a drop, reaches what a synchronization never interrupted gives.
//
// VORNSYNC_NETWORK_DROP_RUNS sets the number of runs, VORNSYNC_NETWORK_DROP_SEED the seed of the
// drop points (the seed of a run is printed, to run it again). A connection dropped before the
// handheld's user was read uses up nothing: the desktop goes on waiting, and the run's handheld
// connects again, as a user starts the synchronization again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hotsync/database/pdb_file.h"
#include "hotsync/description/handheld_description.h"
#include "hotsync/description/image_tools.h"
#include "hotsync/netsync/dropping_transport.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/netsync/tcp_transport.h"
#include "hotsync/store/image_store.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

// Reports added to the example's three in the report database of every run.
constexpr int kExtraReports = 40;
constexpr int kDefaultRuns = 100;

// The example handheld with extra reports, all new, and the example's desktop folder in home.
void MakeExample(const std::string& image, const std::string& home, int extraReports) {
  std::string description;
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/examples/handheld")) {
    if (entry.path().extension() == ".txt") description += ReadFile(entry.path()) + "\n";
  }
  std::string more;
  for (int i = 0; i < extraReports; ++i) {
    more += "record id " + std::to_string(20000 + i) + " dirty\n  report date 2024-04-0" +
            std::to_string(1 + i % 9) + " kind " + std::to_string(i % 3) + " name \"Run " +
            std::to_string(i) + "\" body \"first line of " + std::to_string(i) +
            "\\nsecond line\\n\"\n";
  }
  std::vector<database::Database> databases, extra;
  vornsync::Status parsed = description::ParseHandheldDescription(description, &databases);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  parsed = description::ParseHandheldDescription(
      "database \"X\"\n  type \"LDat\"\n  creator \"Vldg\"\n" + more, &extra);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  for (database::Database& db : databases) {
    if (db.name == "LedgrioDB") {
      db.records.insert(db.records.end(), extra[0].records.begin(), extra[0].records.end());
    }
  }
  bool opened = false;
  vornsync::Status built = description::BuildImage(databases, image, &opened);
  ASSERT_TRUE(built.ok()) << built.message();
  fs::create_directories(home + "/desktop");
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/examples/desktop")) {
    fs::copy_file(entry.path(), fs::path(home) / "desktop" / entry.path().filename());
  }
}

// What the played handheld of one session did.
struct HandheldSide {
  vornsync::Status served = vornsync::Status::IoError("never connected");
  uint64_t bytes = 0;  // moved over the connection, both ways
  bool dropped = false;
};

// Connects to the desktop at port and plays the image, the connection dropped once dropAfter
// bytes have passed.
void PlayHandheld(const std::string& image, uint16_t port, uint64_t dropAfter, HandheldSide* side) {
  std::unique_ptr<netsync::Transport> connection;
  vornsync::Status connected =
      netsync::ConnectTcp("127.0.0.1", port, netsync::DeadlineIn(20s), &connection);
  if (!connected.ok()) {
    side->served = connected;
    return;
  }
  std::unique_ptr<store::ImageStore> store;
  if (vornsync::Status opened = store::ImageStore::Open(image, &store); !opened.ok()) {
    side->served = opened;
    return;
  }
  netsync::PlayedHandheldOptions options;
  options.requestTimeout = 20s;
  netsync::PlayedHandheld played(store.get(), options);
  netsync::DroppingTransport dropping(connection.get(), dropAfter);
  netsync::HandheldLink link(&dropping, {20s, netsync::kMaxPayloadSize});
  side->served = played.Serve(&link);
  side->bytes = dropping.bytesPassed();
  side->dropped = dropping.dropped();
  connection->Close();
}

struct DroppingRun {
  ProcessResult desktop;
  HandheldSide handheld;
  // The connection was dropped before the handheld's user was read: the desktop took it for no
  // handheld and went on waiting, and the handheld connected again without a drop (retried).
  bool ignored = false;
  HandheldSide retried;
};

// hotsync --home HOME sync --listen 127.0.0.1:PORT against the image played in this process.
// The desktop listens on a port the system chooses and names it on stderr; the handheld
// connects only then, so no other process can take the port in between.
DroppingRun SyncDroppingConnection(const std::string& home, const std::string& image,
                                   uint64_t dropAfter) {
  DroppingRun run;
  ChildProcess desktop;
  if (!desktop.Start({HotsyncBinary(), "--home", home, "sync", "--listen", "127.0.0.1:0",
                      "--timeout", "20"})) {
    run.desktop.err = "cannot start " + HotsyncBinary();
    return run;
  }
  std::string port;
  if (!desktop.WaitForErrorLine("hotsync: listening on 127.0.0.1:", 20s, &port)) {
    run.desktop = desktop.Finish(60s);
    return run;
  }
  const uint16_t portNumber = static_cast<uint16_t>(std::strtoul(port.c_str(), nullptr, 10));
  std::thread handheld(PlayHandheld, image, portNumber, dropAfter, &run.handheld);
  std::thread retry;
  std::string rest;
  // False once the desktop has ended; it reads the desktop's output meanwhile.
  if (dropAfter != netsync::kNeverDrop &&
      desktop.WaitForErrorLine("hotsync: ignored a connection from ", 60s, &rest)) {
    handheld.join();
    run.ignored = true;
    retry = std::thread(PlayHandheld, image, portNumber, netsync::kNeverDrop, &run.retried);
  }
  run.desktop = desktop.Finish(60s);
  if (handheld.joinable()) handheld.join();
  if (retry.joinable()) retry.join();
  return run;
}

// Every database file of the image, parsed (a torn file is a fault), by database name. Files
// the image store does not read (the played handheld's user and log, the lock) are skipped;
// a file left behind by a commit is a fault.
std::map<std::string, database::Database> ReadImage(const std::string& directory,
                                                    std::string* fault) {
  std::map<std::string, database::Database> databases;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".hotsync-tmp-", 0) == 0) {
      *fault += name + ": left behind\n";
      continue;
    }
    const std::string extension = entry.path().extension().string();
    if (extension != ".pdb" && extension != ".prc") continue;
    const std::string bytes = ReadFile(entry.path());
    database::Database db;
    if (vornsync::Status parsed =
            database::ParseDatabaseFile(database::Bytes(bytes.begin(), bytes.end()), &db);
        !parsed.ok()) {
      *fault += name + ": " + parsed.message() + "\n";
      continue;
    }
    databases[db.name] = db;
  }
  return databases;
}

bool IsListFile(const std::string& name) {
  return name == "TklLists.IIF" || name == "PrsLists.IIF" || name == "VLists.TXT" ||
         (name.size() > 4 && name.substr(name.size() - 4) == ".bak");
}

// The desktop folder's files, split into list files (and their backups) and report files.
struct DesktopFolder {
  std::map<std::string, std::string> lists;
  std::map<std::string, std::string> reports;
};

DesktopFolder ReadDesktop(const std::string& home) {
  DesktopFolder folder;
  for (const auto& [name, bytes] : FilesBelow(home + "/desktop")) {
    (IsListFile(name) ? folder.lists : folder.reports)[name] = bytes;
  }
  return folder;
}

// The bodies of the reports still new (dirty) in the image's report database. A report record
// ends with its name and its body, each with a terminating zero.
std::multiset<std::string> NewReportBodies(const std::map<std::string, database::Database>& image) {
  std::multiset<std::string> bodies;
  auto found = image.find("LedgrioDB");
  if (found == image.end()) return bodies;
  for (const database::Record& r : found->second.records) {
    const std::string data(r.data.begin(), r.data.end());
    const size_t end = data.rfind('\0');
    const size_t start =
        end == std::string::npos || end == 0 ? std::string::npos : data.rfind('\0', end - 1);
    if ((r.attributes & 0x40) != 0 && start != std::string::npos) {
      bodies.insert(data.substr(start + 1, end - start - 1));
    }
  }
  return bodies;
}

// The lists that the three list files of the example fill between them.
const char* const kListDatabases[] = {"TiklaProProjects",  "TiklaProItems",  "TiklaProTasks",
                                      "TiklaProEmployees", "PurselAccounts", "PurselTypes",
                                      "PurselTrips",       "PurselPayees"};

// What a synchronization never interrupted leaves.
struct CleanResult {
  std::map<std::string, std::string> image;  // Contents
  DesktopFolder desktop;
};

// Right after a synchronization whose connection was dropped: no torn database file, the list
// files used up together and only with their lists on the handheld, every report on the
// handheld or whole on the desktop, and every report file a whole report. Returns the number of
// reports that are in both places.
int CheckNothingLost(const std::string& image, const std::string& home, const CleanResult& clean) {
  std::string fault;
  const std::map<std::string, database::Database> databases = ReadImage(image, &fault);
  EXPECT_TRUE(fault.empty()) << "torn database files:\n" << fault;
  std::map<std::string, std::string> contents = UserVisibleContents(databases);
  const DesktopFolder desktop = ReadDesktop(home);
  int backedUp = 0;
  for (const char* backup : {"TklLists.bak", "PrsLists.bak", "VLists.bak"}) {
    backedUp += static_cast<int>(desktop.lists.count(backup));
  }
  EXPECT_TRUE(backedUp == 0 || backedUp == 3) << backedUp << " of the 3 list files backed up";
  if (backedUp != 0) {
    for (const char* name : kListDatabases) {
      EXPECT_EQ(contents[name], clean.image.at(name))
          << "the list files were backed up without their lists in " << name;
    }
  }
  std::multiset<std::string> onDesktop;
  for (const auto& [name, bytes] : desktop.reports) onDesktop.insert(bytes);
  const std::multiset<std::string> onHandheld = NewReportBodies(databases);
  int inBoth = 0;
  for (const auto& [name, bytes] : clean.desktop.reports) {
    // The file holds the body with CR LF line ends.
    std::string body;
    for (char c : bytes) {
      if (c != '\r') body += c;
    }
    const bool saved = onDesktop.count(bytes) != 0;
    const bool kept = onHandheld.count(body) != 0;
    EXPECT_TRUE(saved || kept) << "report " << name << " was lost";
    inBoth += saved && kept;
  }
  std::set<std::string> whole;
  for (const auto& [name, bytes] : clean.desktop.reports) whole.insert(bytes);
  for (const auto& [name, bytes] : desktop.reports) {
    if (name[0] == '.') continue;  // a temporary file, removed at the next transfer
    EXPECT_EQ(whole.count(bytes), 1u)
        << name << " is not a whole report: " << bytes.size() << " bytes";
  }
  return inBoth;
}

// After the next synchronization, without a drop: the handheld of a clean run, every report on
// the desktop once or twice (a report saved before the drop whose removal from the handheld
// was lost with the connection is saved again under a numbered name), the list files used up,
// nothing left over. Returns the number of reports on the desktop twice.
int CheckHealed(const std::string& image, const std::string& home, const CleanResult& clean) {
  DroppingRun next = SyncDroppingConnection(home, image, netsync::kNeverDrop);
  EXPECT_EQ(next.desktop.status, 0) << next.desktop.Describe();
  EXPECT_TRUE(Contains(next.desktop.out, "VornSync Conduit End\n")) << next.desktop.Describe();
  EXPECT_TRUE(next.handheld.served.ok()) << next.handheld.served.message();
  std::string fault;
  EXPECT_EQ(UserVisibleContents(ReadImage(image, &fault)), clean.image);
  EXPECT_TRUE(fault.empty()) << fault;
  const DesktopFolder desktop = ReadDesktop(home);
  EXPECT_EQ(desktop.lists, clean.desktop.lists);
  std::map<std::string, int> copies;
  for (const auto& [name, bytes] : desktop.reports) {
    EXPECT_NE(name[0], '.') << "left behind: " << name;
    ++copies[bytes];
  }
  int twice = 0;
  for (const auto& [name, bytes] : clean.desktop.reports) {
    EXPECT_GE(copies[bytes], 1) << name << " is missing";
    EXPECT_LE(copies[bytes], 2) << name << " was saved too often";
    twice += copies[bytes] > 1;
  }
  return twice;
}

uint64_t FromEnvironment(const char* name, uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? otherwise : std::strtoull(text, nullptr, 10);
}

TEST(NetworkFaultTest, AConnectionDroppedAnywhereLosesNoReportAndTheNextSyncHeals) {
  ScratchDir scratch;
  const std::string base = scratch / "base";
  MakeExample(base + "/played", base + "/home", kExtraReports);
  // The reference: the same synchronization, never interrupted, and the bytes it moves. It runs
  // in the folder the runs use, since the desktop folder's path is in the log the handheld is
  // sent, so that a run moves as many bytes.
  const std::string dir = scratch / "run";
  fs::copy(base, dir, fs::copy_options::recursive);
  DroppingRun reference =
      SyncDroppingConnection(dir + "/home", dir + "/played", netsync::kNeverDrop);
  ASSERT_EQ(reference.desktop.status, 0) << reference.desktop.Describe();
  ASSERT_TRUE(reference.handheld.served.ok()) << reference.handheld.served.message();
  CleanResult clean;
  std::string fault;
  clean.image = UserVisibleContents(ReadImage(dir + "/played", &fault));
  ASSERT_TRUE(fault.empty()) << fault;
  clean.desktop = ReadDesktop(dir + "/home");
  ASSERT_EQ(clean.desktop.reports.size(), 3u + kExtraReports);
  ASSERT_TRUE(NewReportBodies(ReadImage(dir + "/played", &fault)).empty());
  const uint64_t total = reference.handheld.bytes;
  ASSERT_GT(total, 0u);

  const int runs = static_cast<int>(FromEnvironment("VORNSYNC_NETWORK_DROP_RUNS", kDefaultRuns));
  const unsigned seed =
      static_cast<unsigned>(FromEnvironment("VORNSYNC_NETWORK_DROP_SEED", std::random_device()()));
  SCOPED_TRACE("VORNSYNC_NETWORK_DROP_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  int inConduit = 0, backedUp = 0, inBoth = 0, beforeUser = 0;
  for (int run = 0; run < runs; ++run) {
    const uint64_t dropAfter = std::uniform_int_distribution<uint64_t>(0, total - 1)(random);
    SCOPED_TRACE("run " + std::to_string(run) + ": dropped after " + std::to_string(dropAfter) +
                 " of " + std::to_string(total) + " bytes");
    fs::remove_all(dir);
    fs::copy(base, dir, fs::copy_options::recursive);
    const std::string image = dir + "/played", home = dir + "/home";

    DroppingRun dropped = SyncDroppingConnection(home, image, dropAfter);
    // Every point is before the session's last byte.
    EXPECT_TRUE(dropped.handheld.dropped)
        << dropped.handheld.bytes << " bytes: " << dropped.handheld.served.message();
    EXPECT_FALSE(dropped.handheld.served.ok());
    if (dropped.ignored) {
      // Dropped before the handheld's user was read: nothing was used up, and the handheld,
      // started again, was synchronized by the same desktop.
      EXPECT_EQ(dropped.desktop.status, 0) << dropped.desktop.Describe();
      EXPECT_TRUE(dropped.retried.served.ok()) << dropped.retried.served.message();
      ++beforeUser;
    } else {
      // The desktop says the handheld went away, whatever it was doing.
      EXPECT_EQ(dropped.desktop.status, 4) << dropped.desktop.Describe();
      EXPECT_TRUE(Contains(dropped.desktop.err, "hotsync: the handheld went away: "))
          << dropped.desktop.Describe();
    }
    if (!dropped.ignored) {
      inConduit += Contains(dropped.desktop.out, "VornSync Conduit");
      backedUp += ReadDesktop(home).lists.count("VLists.bak") != 0;
    }

    const int both = CheckNothingLost(image, home, clean);
    // Exactly the reports in both places are saved again.
    EXPECT_EQ(CheckHealed(image, home, clean), both);
    inBoth += both;
    if (HasFailure()) break;
  }
  std::cout << "[          ] " << runs << " runs (seed " << seed << "), " << 3 + kExtraReports
            << " reports each, " << total << " bytes a whole session; " << beforeUser
            << " dropped before the handheld's user was read, " << inConduit
            << " dropped while the conduit ran, " << backedUp
            << " after the list files were used up; " << inBoth
            << " reports on both sides after a drop, saved twice once healed\n";
}

}  // namespace
}  // namespace hotsync::e2e
