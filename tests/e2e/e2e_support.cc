#include "tests/e2e/e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "hotsync/description/handheld_description.h"
#include "hotsync/description/image_tools.h"
#include "hotsync/netsync/dlp_message.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/netsync/tcp_transport.h"
#include "hotsync/store/image_store.h"

extern char** environ;

namespace hotsync::e2e {

using namespace std::chrono_literals;

std::string ProcessResult::Describe() const {
  std::string text = timedOut ? "timed out"
                     : signal ? "killed by signal " + std::to_string(signal)
                              : "exit status " + std::to_string(status);
  return text + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {outFd_, errFd_}) {
    if (fd >= 0) close(fd);
  }
}

bool ChildProcess::Start(const std::vector<std::string>& args, const std::string& input,
                         const std::vector<std::string>& extraEnvironment) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
  for (const std::string& variable : extraEnvironment) {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  int spawned = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  if (spawned != 0) {
    pid_ = -1;
    close(in[1]);
    return false;
  }
  // The program reads its input only in configure; a small input fits the pipe's buffer.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    // The child may have ended without reading; what it did is in its result.
  }
  close(in[1]);
  return true;
}

void ChildProcess::Signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (result_.out.find(text) == std::string::npos) {
    if (!Pump(deadline)) return result_.out.find(text) != std::string::npos;
  }
  return true;
}

bool ChildProcess::WaitForErrorLine(const std::string& prefix, std::chrono::milliseconds timeout,
                                    std::string* rest) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (size_t at = result_.err.find(prefix); at != std::string::npos;
         at = result_.err.find(prefix, at + 1)) {
      size_t end = result_.err.find('\n', at);
      if ((at == 0 || result_.err[at - 1] == '\n') && end != std::string::npos) {
        *rest = result_.err.substr(at + prefix.size(), end - at - prefix.size());
        return true;
      }
    }
    if (!Pump(deadline)) return false;
  }
}

ProcessResult ChildProcess::Finish(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Pump(deadline)) {
  }
  if (outFd_ >= 0 || errFd_ >= 0) {
    result_.timedOut = true;
    kill(pid_, SIGKILL);
  }
  int status = 0;
  rusage usage{};
  wait4(pid_, &status, 0, &usage);
  pid_ = -1;
  result_.peakMemoryKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) result_.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

bool ChildProcess::Pump(std::chrono::steady_clock::time_point deadline) {
  if (outFd_ < 0 && errFd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  int ready = poll(fds, 2, static_cast<int>(left.count()));
  if (ready <= 0) return ready == 0 ? false : true;
  int* fdOf[2] = {&outFd_, &errFd_};
  std::string* textOf[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[4096];
    ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      textOf[i]->append(buffer, static_cast<size_t>(got));
    } else {
      close(*fdOf[i]);
      *fdOf[i] = -1;
    }
  }
  return true;
}

ProcessResult RunHotsync(const std::vector<std::string>& args, const std::string& input,
                         std::chrono::milliseconds timeout,
                         const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> argv = {HotsyncBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child;
  if (!child.Start(argv, input, extraEnvironment)) {
    ProcessResult failed;
    failed.err = "cannot start " + HotsyncBinary();
    return failed;
  }
  return child.Finish(timeout);
}

ScratchDir::ScratchDir() {
  std::random_device device;
  path_ = fs::temp_directory_path() /
          ("vornsync-e2e-" + std::to_string(getpid()) + "-" + std::to_string(device()));
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code code;
  fs::remove_all(path_, code);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string ProblemLines(const std::string& err) {
  std::istringstream stream(err);
  std::string problems, line;
  while (std::getline(stream, line)) {
    bool told = false;
    for (const char* prefix :
         {"hotsync: synchronization type: ", "hotsync: handheld image: ",
          "hotsync: desktop folder: ", "hotsync: creating a new handheld image in ",
          "hotsync: list files read: "}) {
      told = told || line.rfind(prefix, 0) == 0;
    }
    if (!told) problems += line + "\n";
  }
  return problems;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::pair<std::string, std::string>> FilesBelow(const fs::path& directory) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code code;
  if (!fs::is_directory(directory, code)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const fs::path name = entry.path().filename();
    if (entry.is_regular_file() && name != ".keep" && name != ".hotsync-home.lock" &&
        name != ".hotsync-desktop.lock" && name != ".hotsync.lock") {
      files.emplace_back(fs::relative(entry.path(), directory).string(), ReadFile(entry.path()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& directory) {
  std::vector<std::pair<std::string, std::string>> files = FilesBelow(directory);
  std::erase_if(files, [](const auto& file) { return file.first == netsync::kSyncLogFileName; });
  return files;
}

std::string UserVisibleContent(const database::Database& db) {
  std::vector<std::string> records;
  for (const database::Record& r : db.records) {
    records.push_back(std::to_string(r.attributes) + "/" + std::to_string(r.category) + "/" +
                      std::string(r.data.begin(), r.data.end()));
  }
  std::sort(records.begin(), records.end());
  std::string text = db.name + " " + std::to_string(db.type) + " " + std::to_string(db.creator) +
                     " " + std::to_string(db.version) + " " + std::to_string(db.attributes);
  if (db.appInfo) text += " app " + std::string(db.appInfo->begin(), db.appInfo->end());
  for (const std::string& record : records) text += "\n  " + record;
  return text;
}

std::map<std::string, std::string> UserVisibleContents(
    const std::map<std::string, database::Database>& image) {
  std::map<std::string, std::string> contents;
  for (const auto& [name, db] : image) contents[name] = UserVisibleContent(db);
  return contents;
}

std::vector<database::Database> ParseDescription(const std::string& text) {
  std::vector<database::Database> databases;
  vornsync::Status parsed = description::ParseHandheldDescription(text, &databases);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  return databases;
}

void BuildImage(const std::vector<database::Database>& databases, const std::string& directory) {
  bool opened;
  vornsync::Status built = description::BuildImage(databases, directory, &opened);
  ASSERT_TRUE(built.ok()) << built.message();
}

void BuildImage(const std::string& description, const std::string& directory) {
  std::vector<database::Database> databases;
  vornsync::Status parsed = description::ParseHandheldDescription(description, &databases);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  BuildImage(databases, directory);
}

bool BuildExampleImage(const std::string& image) {
  return RunHotsync({"image", "build", SourceDir() + "/examples/handheld", image}).status == 0;
}

void CopyExampleDesktop(const std::string& folder) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/examples/desktop")) {
    fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  }
}

void MakeExampleHome(const std::string& home, const std::string& image) {
  const std::string handheld = image.empty() ? home + "/handheld" : image;
  ProcessResult built =
      RunHotsync({"image", "build", SourceDir() + "/examples/handheld", handheld});
  ASSERT_EQ(built.status, 0) << built.Describe();
  CopyExampleDesktop(home + "/desktop");
}

bool ListeningDesktop::Start(const std::string& home, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {HotsyncBinary(), "--home",   home,
                                   "sync",          "--listen", "127.0.0.1:0"};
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

bool ListeningDesktop::WaitForErrorLine(const std::string& prefix) {
  std::string rest;
  return child_.WaitForErrorLine(prefix, 20s, &rest);
}

const ProcessResult& ListeningDesktop::Finish() {
  if (port_ != 0) result_ = child_.Finish(60s);
  port_ = 0;
  return result_;
}

ProcessResult Serve(const std::string& image, const std::string& address,
                    const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"handheld", "serve", image, "--connect", address};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunHotsync(argv, "", 60s);
}

NetworkRun SyncOverNetwork(const std::string& home, const std::string& image,
                           const std::vector<std::string>& syncArgs,
                           const std::vector<std::string>& serveArgs) {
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

InProcessHandheld::InProcessHandheld(const std::string& image, uint16_t port, LeaveWhen leave,
                                     std::chrono::milliseconds delay)
    : leave_(std::move(leave)), delay_(delay) {
  connected_ = netsync::ConnectTcp("127.0.0.1", port, netsync::DeadlineIn(20s), &connection_).ok();
  if (connected_) thread_ = std::thread([this, image] { Run(image); });
}

InProcessHandheld::~InProcessHandheld() {
  if (thread_.joinable()) thread_.join();
}

void InProcessHandheld::Run(const std::string& image) {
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

Intruder::Intruder(uint16_t port, std::string bytes, const char* from) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  connected_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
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

Intruder::~Intruder() {
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

void Intruder::Wait() {
  if (thread_.joinable()) thread_.join();
}

bool CanBindSecondLoopbackAddress() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  if (fd >= 0) close(fd);
  return bound;
}

}  // namespace hotsync::e2e
