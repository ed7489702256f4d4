// Network HotSync benchmark: the steady-state synchronization of a large project list over
// loopback TCP (`hotsync sync --listen 127.0.0.1:0` against `hotsync handheld serve`), set beside
// the same synchronization over the handheld image (`hotsync sync`), timed in the same round.
//
//   build/bench/network_sync_benchmark [--sizes 65535] [--rounds 5] [--hotsync PATH]
//                                      [--work DIR]
//
// Steady: the image and the home of an earlier synchronization of the same own list file, put
// back in the desktop folder (every record identical). The network time runs from the start of
// the listening program to the end of both programs; the handheld connects as soon as the
// program says where it listens. Beside the times: the Desktop Link requests of the session (as
// the played handheld counts them), the network's extra time per request, and the round trip
// of one small request and its answer over a loopback connection of the same transport, timed
// here: the extra time per request should be about one round trip, no more (no delay of small
// writes, no request beyond what the operations need).
//
// Timing belongs here, never in a test. Run it on a quiet machine.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_homes.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/tcp_transport.h"

namespace {

namespace fs = std::filesystem;
using vornsync::bench::CopyHome;
using vornsync::bench::Median;
using vornsync::bench::ProjectList;
using vornsync::bench::WriteText;
using Seconds = std::chrono::duration<double>;

// A started program, its stdout and stderr read through pipes (or discarded).
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string outText, errText;
};

bool Start(const std::vector<std::string>& argv, bool captureOut, bool captureErr, Child* child) {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if ((captureOut && pipe(out) != 0) || (captureErr && pipe(err) != 0)) return false;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  child->pid = fork();
  if (child->pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(captureOut ? out[1] : null, 1);
    dup2(captureErr ? err[1] : null, 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  if (captureOut) close(out[1]);
  if (captureErr) close(err[1]);
  child->out = out[0];
  child->err = err[0];
  return child->pid > 0;
}

// Reads the child's pipes until its stderr holds a whole line that starts with prefix (true) or
// both pipes end.
bool ReadUntil(Child* child, const std::string& prefix) {
  for (;;) {
    const size_t at = prefix.empty() ? std::string::npos : child->errText.find(prefix);
    if (at != std::string::npos && child->errText.find('\n', at) != std::string::npos) {
      return true;
    }
    pollfd fds[2] = {{child->out, POLLIN, 0}, {child->err, POLLIN, 0}};
    if (child->out < 0 && child->err < 0) return false;
    if (poll(fds, 2, 60000) <= 0) return false;
    int* fdOf[2] = {&child->out, &child->err};
    std::string* textOf[2] = {&child->outText, &child->errText};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        textOf[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(*fdOf[i]);
        *fdOf[i] = -1;
      }
    }
  }
}

// Reads what is left and waits for the child; its exit status.
int Finish(Child* child) {
  ReadUntil(child, "");
  int status = 0;
  if (waitpid(child->pid, &status, 0) != child->pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct NetworkRun {
  double seconds = 0;
  long requests = -1;
  bool ok = false;
  std::string why;
};

// One synchronization of the home with the image over loopback TCP.
NetworkRun SyncOverNetwork(const std::string& hotsync, const fs::path& home,
                           const fs::path& image) {
  NetworkRun run;
  const auto start = std::chrono::steady_clock::now();
  Child desktop;
  if (!Start({hotsync, "--home", home.string(), "sync", "--listen", "127.0.0.1:0"}, false, true,
             &desktop)) {
    run.why = "cannot start " + hotsync;
    return run;
  }
  const std::string listening = "hotsync: listening on 127.0.0.1:";
  if (!ReadUntil(&desktop, listening)) {
    Finish(&desktop);
    run.why = "the desktop did not listen: " + desktop.errText;
    return run;
  }
  const size_t at = desktop.errText.find(listening) + listening.size();
  const std::string port = std::to_string(std::atoi(desktop.errText.c_str() + at));
  Child handheld;
  if (!Start({hotsync, "handheld", "serve", image.string(), "--connect", "127.0.0.1:" + port}, true,
             true, &handheld)) {
    run.why = "cannot start the handheld";
    return run;
  }
  const int handheldStatus = Finish(&handheld);
  const int desktopStatus = Finish(&desktop);
  run.seconds = Seconds(std::chrono::steady_clock::now() - start).count();
  const std::string after = "after ";
  const size_t count = handheld.outText.rfind(after);
  if (count != std::string::npos) run.requests = std::atol(handheld.outText.c_str() + count + 6);
  run.ok = handheldStatus == 0 && desktopStatus == 0;
  if (!run.ok) {
    run.why = "desktop exited " + std::to_string(desktopStatus) + ", handheld " +
              std::to_string(handheldStatus) + ":\n" + desktop.errText + handheld.errText;
  }
  return run;
}

double SyncOverImage(const std::string& hotsync, const fs::path& home, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  Child child;
  *ok = Start({hotsync, "--home", home.string(), "sync"}, false, false, &child) &&
        Finish(&child) == 0;
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

// The median time of one small request and its answer over a loopback connection of the
// Network HotSync transport, answered by a thread at the other end.
double LoopbackRoundTrip(int exchanges) {
  using namespace hotsync::netsync;  // NOLINT(google-build-using-namespace): the transport's API
  std::unique_ptr<TcpListener> listener;
  if (!ListenTcp("127.0.0.1", 0, &listener).ok()) return 0;
  std::thread answering([&] {
    std::unique_ptr<Transport> connection;
    if (!listener->Accept(DeadlineIn(std::chrono::seconds(10)), &connection).ok()) return;
    HandheldLink link(connection.get());
    Bytes request;
    while (link.ReceiveRequest(DeadlineIn(std::chrono::seconds(10)), &request).ok()) {
      // An answer of the size of a record read's: a few dozen bytes.
      if (!link.SendAnswer(Bytes(60, 0x5A)).ok()) break;
    }
  });
  std::vector<double> times;
  {
    std::unique_ptr<Transport> connection;
    if (ConnectTcp("127.0.0.1", listener->port(), DeadlineIn(std::chrono::seconds(10)), &connection)
            .ok()) {
      DesktopLink link(connection.get());
      const Bytes request(14, 0x20);  // a record read's size
      Bytes answer;
      for (int i = 0; i < exchanges; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!link.Exchange(request, &answer).ok()) break;
        times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
      }
      connection->Close();
    }
  }
  answering.join();
  return Median(times);
}

struct Options {
  std::vector<int> sizes = {65535};
  int rounds = 5;
  std::string hotsync;
  fs::path work;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  // Each option takes the argument after it: i moves by two.
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--sizes" && !value.empty()) {
      options->sizes.clear();
      std::stringstream list(value);
      for (std::string size; std::getline(list, size, ',');) {
        options->sizes.push_back(std::clamp(std::atoi(size.c_str()), 1, 65535));
      }
    } else if (arg == "--rounds" && !value.empty()) {
      options->rounds = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--hotsync" && !value.empty()) {
      options->hotsync = value;
    } else if (arg == "--work" && !value.empty()) {
      options->work = value;
    } else {
      std::fprintf(stderr,
                   "usage: network_sync_benchmark [--sizes N,N,...] [--rounds N] "
                   "[--hotsync PATH] [--work DIR]\n");
      return false;
    }
  }
  return vornsync::bench::SettleProgramPaths("network_sync_benchmark", &options->hotsync,
                                             &options->work);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  fs::remove_all(options.work);
  fs::create_directories(options.work);
  const double roundTrip = LoopbackRoundTrip(20000);
  std::printf("%d rounds a case, medians; work folder %s\n", options.rounds, options.work.c_str());
  std::printf("loopback round trip of one request and its answer: %.1f us\n", roundTrip * 1e6);
  std::printf("%-16s %11s %11s %7s %9s %13s %16s\n", "case", "image sync", "network", "ratio",
              "requests", "per project", "extra/request");
  for (int size : options.sizes) {
    const std::string n = std::to_string(size);
    // The image home: one sync of the list file over the image. The network home: a copy of
    // its image played, and one network sync so that the handheld's user is recorded.
    const fs::path imageHome = options.work / ("image-" + n);
    const fs::path netHome = options.work / ("net-" + n);
    fs::create_directories(imageHome / "desktop");
    const std::string list = ProjectList(size);
    WriteText(imageHome / "desktop" / "VLists.TXT", list);
    bool ok = false;
    SyncOverImage(options.hotsync, imageHome, &ok);
    if (!ok) {
      std::fprintf(stderr, "network_sync_benchmark: the first sync of %d projects failed\n", size);
      return 1;
    }
    fs::remove(imageHome / "desktop" / "VLists.bak");
    fs::remove(imageHome / "handheld" / ".hotsync.lock");
    CopyHome(imageHome, netHome);
    fs::rename(netHome / "handheld", netHome / "played");
    WriteText(netHome / "desktop" / "VLists.TXT", list);
    NetworkRun first = SyncOverNetwork(options.hotsync, netHome, netHome / "played");
    if (!first.ok) {
      std::fprintf(stderr, "network_sync_benchmark: the first network sync failed: %s\n",
                   first.why.c_str());
      return 1;
    }
    fs::remove(netHome / "desktop" / "VLists.bak");

    std::vector<double> overImage, overNetwork, ratios, extra;
    long requests = 0;
    for (int round = 0; round < options.rounds; ++round) {
      const fs::path imageRun = options.work / "image-run";
      const fs::path netRun = options.work / "net-run";
      CopyHome(imageHome, imageRun);
      CopyHome(netHome, netRun);
      fs::remove(netRun / "played" / ".hotsync.lock");
      WriteText(imageRun / "desktop" / "VLists.TXT", list);
      WriteText(netRun / "desktop" / "VLists.TXT", list);
      sync();
      const double image = SyncOverImage(options.hotsync, imageRun, &ok);
      if (!ok) {
        std::fprintf(stderr, "network_sync_benchmark: hotsync sync failed\n");
        return 1;
      }
      NetworkRun run = SyncOverNetwork(options.hotsync, netRun, netRun / "played");
      if (!run.ok) {
        std::fprintf(stderr, "network_sync_benchmark: %s\n", run.why.c_str());
        return 1;
      }
      requests = run.requests;
      overImage.push_back(image);
      overNetwork.push_back(run.seconds);
      ratios.push_back(run.seconds / image);
      if (run.requests > 0) extra.push_back((run.seconds - image) / run.requests);
    }
    std::printf("%-16s %8.1f ms %8.1f ms %6.1fx %9ld %13.2f %13.1f us\n", ("steady, " + n).c_str(),
                Median(overImage) * 1e3, Median(overNetwork) * 1e3, Median(ratios), requests,
                static_cast<double>(requests) / size, Median(extra) * 1e6);
    std::fflush(stdout);
  }
  fs::remove_all(options.work);
  return 0;
}
