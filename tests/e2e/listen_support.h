// What the tests of who may synchronize over Network HotSync share: a desktop (`hotsync sync
// --listen` on a loopback port the system chooses) in another process, the played handheld of
// `hotsync handheld serve`, a handheld played in this process that leaves or dawdles where a
// test says, and peers that are no handheld at all. Every wait is bounded.
#ifndef VORNSYNC_TESTS_E2E_LISTEN_SUPPORT_H_
#define VORNSYNC_TESTS_E2E_LISTEN_SUPPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hotsync/netsync/dlp_message.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/netsync/tcp_transport.h"
#include "hotsync/store/image_store.h"
#include "tests/e2e/e2e_support.h"

namespace hotsync::e2e {

using namespace std::chrono_literals;

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The example's desktop folder (its list files) copied into HOME/desktop, replacing what is
// there: as new exports from QuickBooks arrive.
inline void CopyExampleDesktop(const std::string& home) {
  fs::create_directories(home + "/desktop");
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/examples/desktop")) {
    fs::copy_file(entry.path(), fs::path(home) / "desktop" / entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  }
}

// The example handheld built into image (a handheld never synchronized: user id 0).
inline bool BuildExampleImage(const std::string& image) {
  return RunHotsync({"image", "build", SourceDir() + "/examples/handheld", image}).status == 0;
}

// Every file of a handheld image or a home with its bytes, but the played handheld's own log
// of its last session (hotsync-log.txt), which it replaces at every session whatever the
// desktop does.
inline std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& directory) {
  std::vector<std::pair<std::string, std::string>> files = FilesBelow(directory);
  std::erase_if(files, [](const auto& file) { return file.first == netsync::kSyncLogFileName; });
  return files;
}

// `hotsync --home HOME sync --listen 127.0.0.1:0 ARGS...`, running until Finish.
class ListeningDesktop {
 public:
  // False (with what the program said in result()) when it did not come to listen.
  bool Start(const std::string& home, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {HotsyncBinary(), "--home", home, "sync", "--listen",
                                     "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!child_.Start(argv)) {
      result_.err = "cannot start " + HotsyncBinary();
      return false;
    }
    std::string port;
    if (!child_.WaitForErrorLine("hotsync: listening on 127.0.0.1:", 20s, &port)) {
      result_ = child_.Finish(20s);
      return false;
    }
    port_ = static_cast<uint16_t>(std::strtoul(port.c_str(), nullptr, 10));
    return true;
  }
  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Reads stderr until a whole line starts with prefix (true) or 20 s pass.
  bool WaitForErrorLine(const std::string& prefix) {
    std::string rest;
    return child_.WaitForErrorLine(prefix, 20s, &rest);
  }
  const ProcessResult& Finish() {
    if (port_ != 0) result_ = child_.Finish(60s);
    port_ = 0;
    return result_;
  }
  const ProcessResult& result() const { return result_; }

 private:
  ChildProcess child_;
  uint16_t port_ = 0;
  ProcessResult result_;
};

// `hotsync handheld serve IMAGE --connect ADDRESS ARGS...`.
inline ProcessResult Serve(const std::string& image, const std::string& address,
                           const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"handheld", "serve", image, "--connect", address};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunHotsync(argv, "", 60s);
}

// The desktop in home synchronizes image over the network: the desktop's and the handheld's
// results.
struct NetworkRun {
  ProcessResult desktop;
  ProcessResult handheld;
};
inline NetworkRun SyncOverNetwork(const std::string& home, const std::string& image,
                                  const std::vector<std::string>& syncArgs = {},
                                  const std::vector<std::string>& serveArgs = {}) {
  NetworkRun run;
  ListeningDesktop desktop;
  if (!desktop.Start(home, syncArgs)) {
    run.desktop = desktop.result();
    return run;
  }
  run.handheld = Serve(image, desktop.address(), serveArgs);
  run.desktop = desktop.Finish();
  return run;
}

// A handheld played from image in this process: it connects to port at once and answers each
// request after delay, until leave(index, function) of a request (counting from 0, the
// opening not counted) says to close the connection instead of answering it.
class InProcessHandheld {
 public:
  using LeaveWhen = std::function<bool(int index, uint8_t function)>;
  InProcessHandheld(const std::string& image, uint16_t port, LeaveWhen leave,
                    std::chrono::milliseconds delay = 0ms)
      : leave_(std::move(leave)), delay_(delay) {
    connected_ =
        netsync::ConnectTcp("127.0.0.1", port, netsync::DeadlineIn(20s), &connection_).ok();
    if (connected_) thread_ = std::thread([this, image] { Run(image); });
  }
  ~InProcessHandheld() {
    if (thread_.joinable()) thread_.join();
  }
  bool connected() const { return connected_; }
  // The requests answered.
  int answered() const { return answered_; }

 private:
  void Run(const std::string& image) {
    std::unique_ptr<store::ImageStore> store;
    if (!store::ImageStore::Open(image, &store).ok()) return;
    netsync::PlayedHandheld played(store.get(), netsync::PlayedHandheldOptions{});
    netsync::HandheldLink link(connection_.get(), {20000ms, netsync::kMaxPayloadSize});
    if (netsync::OpenAsHandheld(&link).ok()) {
      for (int index = 0;; ++index) {
        netsync::Bytes request;
        // The desktop's close ends the wait at once; 20 s bound it otherwise.
        if (!link.ReceiveRequest(netsync::DeadlineIn(20s), &request).ok()) break;
        if (leave_ && leave_(index, request.empty() ? 0 : request[0])) break;
        std::this_thread::sleep_for(delay_);
        netsync::Bytes answer;
        std::string why;
        if (!played.AnswerBytes(request, &answer, &why) || !link.SendAnswer(answer).ok()) break;
        ++answered_;
        if (played.ended()) break;
      }
    }
    connection_->Close();
    if (!played.ended()) played.Abandon();
  }

  LeaveWhen leave_;
  std::chrono::milliseconds delay_;
  std::unique_ptr<netsync::Transport> connection_;
  bool connected_ = false;
  std::atomic<int> answered_{0};
  std::thread thread_;
};

// A peer that is no handheld: it connects to 127.0.0.1:port from the address from at once,
// sends bytes, and then waits (at most 20 s) for the desktop to close the connection.
class Intruder {
 public:
  Intruder(uint16_t port, std::string bytes, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    connected_ = fd_ >= 0 &&
                 bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
                 (bytes.empty() || send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                       static_cast<ssize_t>(bytes.size()));
    const auto start = std::chrono::steady_clock::now();
    if (connected_) {
      thread_ = std::thread([this, start] {
        const auto deadline = start + 20s;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
          pollfd entry{fd_, POLLIN, 0};
          if (poll(&entry, 1, 100) > 0 && recv(fd_, buffer, sizeof buffer, 0) <= 0) {
            closedAfter_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            return;
          }
        }
      });
    }
  }
  ~Intruder() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  // How long after connecting the desktop closed the connection; -1 ms when it did not within
  // 20 s. REQUIRES: Wait() returned.
  std::chrono::milliseconds closedAfter() const { return closedAfter_; }
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::chrono::milliseconds closedAfter_{-1};
  std::thread thread_;
};

// Whether this machine lets a client use 127.0.0.2 as its own address.
inline bool CanBindSecondLoopbackAddress() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  if (fd >= 0) close(fd);
  return bound;
}

}  // namespace hotsync::e2e

#endif  // VORNSYNC_TESTS_E2E_LISTEN_SUPPORT_H_
