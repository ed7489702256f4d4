// What the end-to-end tests share: running the hotsync program as a separate process, scratch
// directories, and file helpers.
#ifndef VORNSYNC_TESTS_E2E_E2E_SUPPORT_H_
#define VORNSYNC_TESTS_E2E_E2E_SUPPORT_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <algorithm>
#include <vector>

#include "hotsync/database/database.h"

extern char** environ;

namespace hotsync::e2e {

namespace fs = std::filesystem;

inline std::string HotsyncBinary() { return std::string(VORNSYNC_BINARY_DIR) + "/bin/hotsync"; }
inline std::string SourceDir() { return VORNSYNC_SOURCE_DIR; }

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the process did not exit by itself
  int signal = 0;   // the signal that ended it, or 0
  long peakMemoryKiB = 0;  // the largest resident set it had
  bool timedOut = false;
  std::string out;
  std::string err;
  std::string Describe() const {
    std::string text = timedOut ? "timed out"
                       : signal ? "killed by signal " + std::to_string(signal)
                                : "exit status " + std::to_string(status);
    return text + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
  }
};

// A child process with its standard input given and its output read through pipes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {outFd_, errFd_}) {
      if (fd >= 0) close(fd);
    }
  }

  // Starts args[0] with args and this process's environment plus extraEnvironment
  // ("NAME=value" each); input is written to its standard input, which is then closed. The
  // interrupt, hangup and termination signals have their default actions in the child, also
  // when this process was started with them ignored (as a shell starts a background job).
  bool Start(const std::vector<std::string>& args, const std::string& input = "",
             const std::vector<std::string>& extraEnvironment = {}) {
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

  pid_t pid() const { return pid_; }
  void Signal(int number) {
    if (pid_ > 0) kill(pid_, number);
  }

  // Reads the output until stdout holds text (true) or the process ends or time runs out.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (result_.out.find(text) == std::string::npos) {
      if (!Pump(deadline)) return result_.out.find(text) != std::string::npos;
    }
    return true;
  }

  // Reads the output until stderr holds a whole line that starts with prefix (true, the rest
  // of that line in *rest) or the process ends or time runs out.
  bool WaitForErrorLine(const std::string& prefix, std::chrono::milliseconds timeout,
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

  // Waits for the end of the process, killing it after timeout.
  ProcessResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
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

 private:
  // Reads what is there; false when both pipes are closed or the deadline passed.
  bool Pump(std::chrono::steady_clock::time_point deadline) {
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

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  ProcessResult result_;
};

// Runs the hotsync program with args (and extraEnvironment, "NAME=value" each) and waits for it.
inline ProcessResult RunHotsync(const std::vector<std::string>& args, const std::string& input = "",
                                std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                const std::vector<std::string>& extraEnvironment = {}) {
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

// A scratch directory, removed with everything in it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device device;
    path_ = fs::temp_directory_path() /
            ("vornsync-e2e-" + std::to_string(getpid()) + "-" + std::to_string(device()));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code code;
    fs::remove_all(path_, code);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A database as a user sees it: its header without times, counters and seed, and its records
// without their ids, sorted (a list entry added again gets another id and is the same entry).
inline std::string UserVisibleContent(const database::Database& db) {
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

// Every regular file below directory, by its path relative to it, with its bytes. A file named
// ".keep" is left out: it only keeps an otherwise empty folder in git; so are the program's lock
// files (of the home, the desktop folder and the image), which are no files of the user's.
inline std::vector<std::pair<std::string, std::string>> FilesBelow(const fs::path& directory) {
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

}  // namespace hotsync::e2e

#endif  // VORNSYNC_TESTS_E2E_E2E_SUPPORT_H_
