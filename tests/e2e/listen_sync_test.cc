// hotsync sync --listen against a handheld that connects over loopback TCP: the played handheld
// of `hotsync handheld serve`, or one in this process that goes away or falls silent in the
// middle. Ports are chosen free (port 0) and every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/netsync/tcp_transport.h"
#include "hotsync/store/image_store.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {
namespace {

using namespace std::chrono_literals;

// The first line of text that starts with prefix, without its end; "" without one.
std::string LineWithPrefix(const std::string& text, const std::string& prefix) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) return text.substr(at, end - at);
    at = end + 1;
  }
  return "";
}

// A port nobody listens on now, from the system.
uint16_t FreePort() {
  std::unique_ptr<netsync::TcpListener> listener;
  vornsync::Status status = netsync::ListenTcp("127.0.0.1", 0, &listener);
  EXPECT_TRUE(status.ok()) << status.message();
  return status.ok() ? listener->port() : 0;
}

// The example synchronized over the network gives the log, the JSON log, the handheld's
// databases and the desktop files of the same synchronization over an image.
TEST(ListenSyncTest, GivesWhatASynchronizationOverTheImageGives) {
  ScratchDir scratch;
  const std::string imageHome = scratch / "image-home";
  const std::string netHome = scratch / "net-home";
  const std::string netImage = scratch / "played";
  MakeExampleHome(imageHome, imageHome + "/handheld");
  MakeExampleHome(netHome, netImage);

  ProcessResult overImage =
      RunHotsync({"--home", imageHome, "sync", "--log", scratch / "image.jsonl"});
  ASSERT_EQ(overImage.status, 0) << overImage.Describe();
  NetworkRun overNetwork = SyncOverNetwork(netHome, netImage, {"--log", scratch / "net.jsonl"});
  ASSERT_EQ(overNetwork.desktop.status, 0) << overNetwork.desktop.Describe();
  ASSERT_EQ(overNetwork.handheld.status, 0) << overNetwork.handheld.Describe();
  EXPECT_TRUE(Contains(overNetwork.desktop.err, "hotsync: listening on 127.0.0.1:"))
      << overNetwork.desktop.Describe();

  EXPECT_EQ(Replaced(overNetwork.desktop.out, netHome, "HOME"),
            Replaced(overImage.out, imageHome, "HOME"));
  EXPECT_EQ(Replaced(ReadFile(scratch / "net.jsonl"), netHome, "HOME"),
            Replaced(ReadFile(scratch / "image.jsonl"), imageHome, "HOME"));
  ProcessResult netDump = RunHotsync({"image", "dump", "--no-times", netImage});
  ProcessResult imageDump = RunHotsync({"image", "dump", "--no-times", imageHome + "/handheld"});
  ASSERT_EQ(netDump.status, 0) << netDump.Describe();
  EXPECT_EQ(netDump.out, imageDump.out);
  EXPECT_EQ(FilesBelow(netHome + "/desktop"), FilesBelow(imageHome + "/desktop"));
  EXPECT_EQ(LineWithPrefix(overNetwork.desktop.err, "hotsync: list files read:"),
            LineWithPrefix(overImage.err, "hotsync: list files read:"));

  // The handheld's log holds the conduit's lines. It was told this desktop synchronized it,
  // and given a user id (it had none), both recorded in the home.
  const std::string handheldLog = ReadFile(netImage + "/" + netsync::kSyncLogFileName);
  EXPECT_TRUE(Contains(handheldLog, "VornSync Conduit End")) << handheldLog;
  const std::string recorded = ReadFile(netHome + "/handheld-user.txt");
  EXPECT_TRUE(Contains(recorded, "name VornSync User\n")) << recorded;
  const std::string userId = LineWithPrefix(recorded, "user-id ");
  const std::string desktopId = LineWithPrefix(recorded, "desktop-id ").substr(11);
  EXPECT_NE(userId, "user-id 0") << recorded;
  const std::string handheldUser = ReadFile(netImage + "/" + netsync::kUserFileName);
  EXPECT_TRUE(Contains(handheldUser, "last-sync-pc " + desktopId + "\n")) << handheldUser;
  EXPECT_TRUE(Contains(handheldUser, userId + "\n")) << handheldUser;

  // The next synchronization finds the same user, now with its id.
  NetworkRun next = SyncOverNetwork(netHome, netImage, {});
  EXPECT_EQ(next.desktop.status, 0) << next.desktop.Describe();
  EXPECT_EQ(ReadFile(netHome + "/handheld-user.txt"), recorded);
}

// The first handheld's user is the home's: another is refused (the handheld's synchronization
// ends with an error status, nothing is written) unless --accept-user, which records it.
TEST(ListenSyncTest, RefusesAnotherUserUnlessAccepted) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string image = scratch / "played";
  MakeExampleHome(home, image);
  NetworkRun first = SyncOverNetwork(home, image, {}, {"--user", "Ann"});
  ASSERT_EQ(first.desktop.status, 0) << first.desktop.Describe();
  const std::string dump = RunHotsync({"image", "dump", "--no-times", image}).out;

  NetworkRun refused = SyncOverNetwork(home, image, {}, {"--user", "Bob"});
  EXPECT_EQ(refused.desktop.status, 1) << refused.desktop.Describe();
  EXPECT_TRUE(Contains(refused.desktop.err, "the handheld's user is \"Bob\""))
      << refused.desktop.Describe();
  EXPECT_TRUE(Contains(refused.desktop.err, "--accept-user")) << refused.desktop.Describe();
  EXPECT_TRUE(refused.desktop.out.empty()) << refused.desktop.Describe();
  EXPECT_EQ(RunHotsync({"image", "dump", "--no-times", image}).out, dump);
  EXPECT_TRUE(Contains(ReadFile(home + "/handheld-user.txt"), "name Ann\n"));

  NetworkRun accepted = SyncOverNetwork(home, image, {"--accept-user"}, {"--user", "Bob"});
  EXPECT_EQ(accepted.desktop.status, 0) << accepted.desktop.Describe();
  EXPECT_TRUE(Contains(ReadFile(home + "/handheld-user.txt"), "name Bob\n"));
  NetworkRun again = SyncOverNetwork(home, image, {}, {"--user", "Bob"});
  EXPECT_EQ(again.desktop.status, 0) << again.desktop.Describe();
}

// A handheld in this process that connects, plays the image for `answers` requests and then
// closes the connection or falls silent until the desktop closes it.
class CutOffHandheld {
 public:
  CutOffHandheld(std::string image, uint16_t port, int answers, bool silent)
      : thread_([=, this] { Run(image, port, answers, silent); }) {}
  ~CutOffHandheld() { thread_.join(); }
  int answered() const { return answered_; }

 private:
  void Run(const std::string& image, uint16_t port, int answers, bool silent) {
    std::unique_ptr<netsync::Transport> connection;
    const auto deadline = netsync::DeadlineIn(20s);
    while (!netsync::ConnectTcp("127.0.0.1", port, deadline, &connection).ok()) {
      if (netsync::Clock::now() > deadline) return;
      std::this_thread::sleep_for(50ms);
    }
    std::unique_ptr<store::ImageStore> store;
    if (!store::ImageStore::Open(image, &store).ok()) return;
    netsync::PlayedHandheld played(store.get(), netsync::PlayedHandheldOptions{});
    netsync::HandheldLink link(connection.get(), {5000ms, netsync::kMaxPayloadSize});
    if (!netsync::OpenAsHandheld(&link).ok()) return;
    while (true) {
      netsync::Bytes request;
      // The desktop's close ends the wait at once; 20 s bound it otherwise.
      if (!link.ReceiveRequest(netsync::DeadlineIn(20s), &request).ok()) break;
      if (answered_ == answers) {
        if (silent) continue;
        connection->Close();
        break;
      }
      netsync::Bytes answer;
      std::string why;
      if (!played.AnswerBytes(request, &answer, &why) || !link.SendAnswer(answer).ok()) break;
      ++answered_;
    }
    played.Abandon();
  }

  std::atomic<int> answered_{0};
  std::thread thread_;
};

TEST(ListenSyncTest, AHandheldThatGoesAwayOrFallsSilentEndsTheSyncWithStatus4) {
  const struct {
    int answers;
    bool silent;
    const char* message;
  } kCases[] = {
      // Before its user is read, a handheld that goes away uses up nothing and the program
      // goes on waiting (listen_admission_test.cc); from the conduit's opening on, it ends it.
      {2, false, "hotsync: the handheld went away: "},   // at the conduit's opening
      {12, false, "hotsync: the handheld went away: "},  // in the conduit's work
      {12, true, "hotsync: the handheld did not answer within 0.5 s: "},
  };
  for (const auto& c : kCases) {
    ScratchDir scratch;
    const std::string home = scratch / "home";
    const std::string image = scratch / "played";
    MakeExampleHome(home, image);
    const uint16_t port = FreePort();
    const auto start = std::chrono::steady_clock::now();
    ProcessResult result;
    {
      CutOffHandheld handheld(image, port, c.answers, c.silent);
      result = RunHotsync({"--home", home, "sync", "--listen", "127.0.0.1:" + std::to_string(port),
                           "--timeout", "0.5"},
                          "", 60s);
    }
    EXPECT_EQ(result.status, 4) << c.answers << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.message)) << result.Describe();
    // One wait at most gives up; every later call fails at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    if (c.answers > 3) {
      EXPECT_TRUE(Contains(result.out, "VornSync Conduit")) << result.Describe();
    }
  }
}

// A handheld in this process that plays the image until the desktop closes the connection:
// instead may answer a request in the played handheld's place (given its number, from 0), and
// watch sees each request with the answer it got. Both run on the handheld's thread, which the
// destructor joins.
class WatchedHandheld {
 public:
  using Instead = std::function<std::optional<netsync::DlpAnswer>(int, const netsync::DlpRequest&)>;
  using Watch = std::function<void(const netsync::DlpRequest&, const netsync::DlpAnswer&)>;

  WatchedHandheld(std::string image, uint16_t port, Instead instead, Watch watch = {})
      : instead_(std::move(instead)),
        watch_(std::move(watch)),
        thread_([this, image, port] { Run(image, port); }) {}
  ~WatchedHandheld() { Join(); }
  // Waits for the handheld's end (the desktop's close, or 20 s without a request).
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // How many requests came; REQUIRES: Join().
  int received() const { return received_; }

 private:
  void Run(const std::string& image, uint16_t port) {
    std::unique_ptr<netsync::Transport> connection;
    const auto deadline = netsync::DeadlineIn(20s);
    while (!netsync::ConnectTcp("127.0.0.1", port, deadline, &connection).ok()) {
      if (netsync::Clock::now() > deadline) return;
      std::this_thread::sleep_for(50ms);
    }
    std::unique_ptr<store::ImageStore> store;
    if (!store::ImageStore::Open(image, &store).ok()) return;
    netsync::PlayedHandheld played(store.get(), netsync::PlayedHandheldOptions{});
    netsync::HandheldLink link(connection.get(), {5000ms, netsync::kMaxPayloadSize});
    if (!netsync::OpenAsHandheld(&link).ok()) return;
    while (true) {
      netsync::Bytes bytes;
      // The desktop's close ends the wait at once; 20 s bound it otherwise.
      if (!link.ReceiveRequest(netsync::DeadlineIn(20s), &bytes).ok()) break;
      netsync::DlpRequest request;
      if (!netsync::DecodeDlpRequest(bytes.data(), bytes.size(), &request).ok()) break;
      std::optional<netsync::DlpAnswer> answer = instead_(received_++, request);
      if (!answer.has_value()) answer = played.Answer(request);
      if (watch_) watch_(request, *answer);
      netsync::Bytes answerBytes;
      if (!netsync::EncodeDlpAnswer(*answer, &answerBytes).ok()) break;
      if (!link.SendAnswer(answerBytes).ok()) break;
    }
    played.Abandon();
  }

  Instead instead_;
  Watch watch_;
  int received_ = 0;
  std::thread thread_;
};

netsync::DlpAnswer CancelAnswer(uint8_t function) {
  netsync::DlpAnswer answer;
  answer.function = function;
  answer.error = netsync::kDlpErrSyncCancelled;
  return answer;
}

// The user cancels on the handheld: it answers a request with the cancel code. The desktop
// sends nothing more (every later operation of the conduit fails at once), closes the
// connection and exits with status 6, saying so.
TEST(ListenSyncTest, ASynchronizationCancelledOnTheHandheldStopsAtOnceWithStatus6) {
  const struct {
    const char* what;
    int at;  // the number of the request answered with the cancel code; -1: open conduit
  } kCases[] = {
      {"before the conduit starts", -1},
      {"in the conduit's work", 30},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const std::string home = scratch / "home";
    const std::string image = scratch / "played";
    MakeExampleHome(home, image);
    const std::string before = RunHotsync({"image", "dump", "--no-times", image}).out;
    const uint16_t port = FreePort();
    const auto start = std::chrono::steady_clock::now();
    int cancelledAt = -1;
    WatchedHandheld handheld(
        image, port,
        [&](int number, const netsync::DlpRequest& request) -> std::optional<netsync::DlpAnswer> {
          const bool cancel =
              c.at < 0 ? request.function == netsync::kDlpOpenConduit : number == c.at;
          if (!cancel) return std::nullopt;
          cancelledAt = number;
          return CancelAnswer(request.function);
        });
    const ProcessResult result = RunHotsync(
        {"--home", home, "sync", "--listen", "127.0.0.1:" + std::to_string(port), "--timeout", "5"},
        "", 60s);
    handheld.Join();  // at once: the desktop closed the connection
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(result.status, 6) << result.Describe();
    EXPECT_TRUE(Contains(result.err, "hotsync: the synchronization was cancelled on the handheld"))
        << result.Describe();
    ASSERT_GE(cancelledAt, 0);
    EXPECT_EQ(handheld.received(), cancelledAt + 1);
    if (c.at < 0) {
      EXPECT_FALSE(Contains(result.out, "VornSync Conduit")) << result.Describe();
      EXPECT_EQ(RunHotsync({"image", "dump", "--no-times", image}).out, before);
    } else {
      EXPECT_TRUE(Contains(result.out, "VornSync Conduit")) << result.Describe();
    }
  }
}

// A handheld with ROM databases between its RAM ones: every listing of its databases (the
// program's, and the conduit's, which pages by the number of databases given so far) gets
// each RAM database once, and the program's gets every one.
TEST(ListenSyncTest, ListsEachDatabaseOnceWhereRomDatabasesLieBetween) {
  ScratchDir scratch;
  const std::string home = scratch / "home";
  const std::string image = scratch / "played";
  MakeExampleHome(home, image);
  std::set<std::string> ram;
  {
    std::unique_ptr<store::ImageStore> store;
    ASSERT_TRUE(store::ImageStore::Open(image, &store).ok());
    for (int i = 0; i < 231; ++i) {
      database::Database database;
      database.name = "Extra " + std::to_string(1000 + i);
      database.type = 0x44415441;
      database.creator = 0x6D656D6F;
      database.attributes = i % 3 == 1 ? database::kDbAttrReadOnly : database::kDbAttrBackup;
      ASSERT_EQ(store->Add(database), 0);
    }
    for (const store::Store::Listing& listing : store->Catalog()) {
      if ((listing.database->attributes & database::kDbAttrReadOnly) == 0) {
        ram.insert(listing.database->name);
      }
    }
  }
  ASSERT_GE(ram.size(), 154u);
  // The names each listing got, a listing being the answers from a request for the first
  // database on.
  std::vector<std::vector<std::string>> listings;
  const uint16_t port = FreePort();
  WatchedHandheld handheld(
      image, port, [](int, const netsync::DlpRequest&) { return std::nullopt; },
      [&](const netsync::DlpRequest& request, const netsync::DlpAnswer& answer) {
        if (request.function != netsync::kDlpReadDatabaseList) return;
        netsync::ReadDatabaseListRequest list;
        ASSERT_TRUE(netsync::DecodeRequest(request, &list).ok());
        if (list.start == 0) listings.emplace_back();
        ASSERT_FALSE(listings.empty());
        netsync::ReadDatabaseListAnswer page;
        if (answer.error != 0 || !netsync::DecodeAnswer(answer, &page).ok()) return;
        for (const netsync::DatabaseInfo& info : page.databases) {
          listings.back().push_back(info.name);
        }
      });
  const ProcessResult result = RunHotsync(
      {"--home", home, "sync", "--listen", "127.0.0.1:" + std::to_string(port), "--timeout", "5"},
      "", 60s);
  handheld.Join();
  EXPECT_EQ(result.status, 0) << result.Describe();
  ASSERT_GE(listings.size(), 2u);
  for (const std::vector<std::string>& names : listings) {
    std::map<std::string, int> seen;
    for (const std::string& name : names) {
      EXPECT_EQ(++seen[name], 1) << name << " given twice in one listing";
    }
  }
  const std::set<std::string> first(listings[0].begin(), listings[0].end());
  EXPECT_EQ(first, ram);
}

TEST(ListenSyncTest, RefusesOptionsThatDoNotGoTogether) {
  ScratchDir scratch;
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{"--listen", "127.0.0.1:0", "--handheld", scratch / "h"},
       "--listen and --handheld cannot be given together"},
      {{"--listen", "127.0.0.1:0", "--dry-run"}, "--listen and --dry-run cannot be given together"},
      {{"--timeout", "5"}, "--timeout goes with --listen"},
      {{"--accept-user"}, "--accept-user goes with --listen"},
      {{"--allow", "127.0.0.1"}, "--allow goes with --listen"},
      {{"--max-bytes", "1G"}, "--max-bytes goes with --listen"},
      {{"--listen", "127.0.0.1:0", "--allow", "localhost"}, "\"localhost\" is not an IPv4 or IPv6"},
      {{"--listen", "127.0.0.1:0", "--allow", "127.0.0.1,"}, "without an empty item"},
      {{"--listen", "127.0.0.1:0", "--allow", "10.0.0.256"}, "--allow: \"10.0.0.256\" is not"},
      {{"--listen", "127.0.0.1:0", "--session-timeout", "0"},
       "--session-timeout takes a number of seconds"},
      {{"--listen", "127.0.0.1:0", "--max-bytes", "0"}, "--max-bytes takes a number of bytes"},
      {{"--listen", "127.0.0.1:0", "--max-bytes", "2T"}, "--max-bytes takes a number of bytes"},
      {{"--listen", "127.0.0.1:0", "--timeout", "0"}, "--timeout takes a number of seconds"},
      {{"--listen", "127.0.0.1:0", "--timeout", "abc"}, "--timeout takes a number of seconds"},
      {{"--listen", "127.0.0.1:65536"}, "--listen takes ADDRESS[:PORT]"},
      {{"--listen", ":14238"}, "--listen takes ADDRESS[:PORT]"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"--home", scratch / "home", "sync"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = RunHotsync(args, "", 20s);
    EXPECT_EQ(result.status, 2) << result.Describe();
    EXPECT_TRUE(Contains(result.err, c.message)) << result.Describe();
  }
}

// Nobody connects: the wait is ten answer timeouts, then status 4 naming the address.
TEST(ListenSyncTest, GivesUpWhenNoHandheldConnects) {
  ScratchDir scratch;
  fs::create_directories(scratch / "home");
  const auto start = std::chrono::steady_clock::now();
  ProcessResult result = RunHotsync(
      {"--home", scratch / "home", "sync", "--listen", "127.0.0.1:0", "--timeout", "0.1"}, "", 20s);
  EXPECT_EQ(result.status, 4) << result.Describe();
  EXPECT_TRUE(Contains(result.err, "no handheld connected to 127.0.0.1:")) << result.Describe();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(result.out.empty()) << result.Describe();
}

}  // namespace
}  // namespace hotsync::e2e
