// What the end-to-end tests share: running the hotsync program as a separate process, scratch
// directories, file helpers, the example home, and for the tests over Network HotSync a desktop
// (`hotsync sync --listen` on a loopback port the system chooses) in another process, the played
// handheld of `hotsync handheld serve`, a handheld played in this process that leaves or dawdles
// where a test says, and peers that are no handheld at all. Every wait is bounded.
#ifndef VORNSYNC_TESTS_E2E_E2E_SUPPORT_H_
#define VORNSYNC_TESTS_E2E_E2E_SUPPORT_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hotsync/database/database.h"
#include "hotsync/netsync/transport.h"

namespace hotsync::e2e {

namespace fs = std::filesystem;

inline std::string HotsyncBinary() { return std::string(VORNSYNC_BINARY_DIR) + "/bin/hotsync"; }
inline std::string SourceDir() { return VORNSYNC_SOURCE_DIR; }

struct ProcessResult {
  int status = -1;         // exit status, or -1 when the process did not exit by itself
  int signal = 0;          // the signal that ended it, or 0
  long peakMemoryKiB = 0;  // the largest resident set it had
  bool timedOut = false;
  std::string out;
  std::string err;
  std::string Describe() const;
};

// A child process with its standard input given and its output read through pipes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts args[0] with args and this process's environment plus extraEnvironment
  // ("NAME=value" each); input is written to its standard input, which is then closed. The
  // interrupt, hangup and termination signals have their default actions in the child, also
  // when this process was started with them ignored (as a shell starts a background job).
  bool Start(const std::vector<std::string>& args, const std::string& input = "",
             const std::vector<std::string>& extraEnvironment = {});

  pid_t pid() const { return pid_; }
  void Signal(int number);

  // Reads the output until stdout holds text (true) or the process ends or time runs out.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);

  // Reads the output until stderr holds a whole line that starts with prefix (true, the rest
  // of that line in *rest) or the process ends or time runs out.
  bool WaitForErrorLine(const std::string& prefix, std::chrono::milliseconds timeout,
                        std::string* rest);

  // Waits for the end of the process, killing it after timeout.
  ProcessResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  // Reads what is there; false when both pipes are closed or the deadline passed.
  bool Pump(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  ProcessResult result_;
};

// Runs the hotsync program with args (and extraEnvironment, "NAME=value" each) and waits for it.
ProcessResult RunHotsync(const std::vector<std::string>& args, const std::string& input = "",
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::vector<std::string>& extraEnvironment = {});

// A scratch directory, removed with everything in it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Texts.
bool Contains(const std::string& text, const std::string& part);
// text with every occurrence of from replaced by to (text itself for an empty from).
std::string Replaced(std::string text, const std::string& from, const std::string& to);
// The lines of a synchronization's stderr that tell of problems: every line but those that
// say its type, its image (also that it is created), its desktop folder and the list files read.
std::string ProblemLines(const std::string& err);

// Files.
std::string ReadFile(const fs::path& path);
// Writes bytes to path, making the folders on its way.
void WriteFile(const fs::path& path, const std::string& bytes);
// Every regular file below directory, by its path relative to it, with its bytes. A file named
// ".keep" is left out: it only keeps an otherwise empty folder in git; so are the program's lock
// files (of the home, the desktop folder and the image), which are no files of the user's.
std::vector<std::pair<std::string, std::string>> FilesBelow(const fs::path& directory);
// Every file of a handheld image or a home with its bytes, but the played handheld's own log
// of its last session (hotsync-log.txt), which it replaces at every session whatever the
// desktop does.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& directory);

// Databases and images.
//
// A database as a user sees it: its header without times, counters and seed, and its records
// without their ids, sorted (a list entry added again gets another id and is the same entry).
std::string UserVisibleContent(const database::Database& db);
// UserVisibleContent of each database, by name.
std::map<std::string, std::string> UserVisibleContents(
    const std::map<std::string, database::Database>& image);
// The databases of a handheld description (a failure to parse it fails the test).
std::vector<database::Database> ParseDescription(const std::string& text);
// The databases, or the databases of a handheld description, built into a new image at
// directory (a failure fails the test).
void BuildImage(const std::vector<database::Database>& databases, const std::string& directory);
void BuildImage(const std::string& description, const std::string& directory);

// The example.
//
// The example handheld built into image by the program (a handheld never synchronized: user
// id 0).
bool BuildExampleImage(const std::string& image);
// The example's desktop folder (its list files) copied into folder, replacing what is there:
// as new exports from QuickBooks arrive.
void CopyExampleDesktop(const std::string& folder);
// A home with the example's desktop folder and the example handheld built into image (by
// default the home's).
void MakeExampleHome(const std::string& home, const std::string& image = "");

// Network HotSync.
//
// `hotsync --home HOME sync --listen 127.0.0.1:0 ARGS...`, running until Finish.
class ListeningDesktop {
 public:
  // False (with what the program said in result()) when it did not come to listen.
  bool Start(const std::string& home, const std::vector<std::string>& args);
  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Reads stderr until a whole line starts with prefix (true) or 20 s pass.
  bool WaitForErrorLine(const std::string& prefix);
  const ProcessResult& Finish();
  const ProcessResult& result() const { return result_; }

 private:
  ChildProcess child_;
  uint16_t port_ = 0;
  ProcessResult result_;
};

// `hotsync handheld serve IMAGE --connect ADDRESS ARGS...`.
ProcessResult Serve(const std::string& image, const std::string& address,
                    const std::vector<std::string>& args = {});

// The desktop in home synchronizes image over the network: the desktop's and the handheld's
// results.
struct NetworkRun {
  ProcessResult desktop;
  ProcessResult handheld;
};
NetworkRun SyncOverNetwork(const std::string& home, const std::string& image,
                           const std::vector<std::string>& syncArgs = {},
                           const std::vector<std::string>& serveArgs = {});

// A handheld played from image in this process: it connects to port at once and answers each
// request after delay, until leave(index, function) of a request (counting from 0, the
// opening not counted) says to close the connection instead of answering it.
class InProcessHandheld {
 public:
  using LeaveWhen = std::function<bool(int index, uint8_t function)>;
  InProcessHandheld(const std::string& image, uint16_t port, LeaveWhen leave,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~InProcessHandheld();
  bool connected() const { return connected_; }
  // The requests answered.
  int answered() const { return answered_; }

 private:
  void Run(const std::string& image);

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
  Intruder(uint16_t port, std::string bytes, const char* from = "127.0.0.1");
  ~Intruder();
  bool connected() const { return connected_; }
  // How long after connecting the desktop closed the connection; -1 ms when it did not within
  // 20 s. REQUIRES: Wait() returned.
  std::chrono::milliseconds closedAfter() const { return closedAfter_; }
  void Wait();

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::chrono::milliseconds closedAfter_{-1};
  std::thread thread_;
};

// Whether this machine lets a client use 127.0.0.2 as its own address.
bool CanBindSecondLoopbackAddress();

}  // namespace hotsync::e2e

#endif  // VORNSYNC_TESTS_E2E_E2E_SUPPORT_H_
