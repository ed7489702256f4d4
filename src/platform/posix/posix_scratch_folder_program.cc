// The scratch folder on POSIX systems (see scratch_folder.h). The signals that end the program
// are blocked on every thread while the folder exists, and one thread waits for them: it removes
// the folder, as any thread may (a signal handler could do almost nothing of it safely), and then
// ends the program by the same signal, now with its default action.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/scratch_folder.h"

namespace vornsync::platform {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How often the waiting thread looks whether the folder is being removed by its owner.
constexpr long kWatchNanoseconds = 20'000'000;
// Passes over the folder when a signal removes it while the program still writes into it.
constexpr int kRemovalPasses = 10;

std::string TemporaryFolder() {
  const char* folder = getenv("TMPDIR");
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Ends the program as the signal ends it when nothing catches it.
[[noreturn]] void EndBySignal(int number) {
  struct sigaction defaultAction;
  memset(&defaultAction, 0, sizeof defaultAction);
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(number, &defaultAction, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, number);
  // Sent to this thread, and let through once it is unblocked here: its default action ends
  // the program.
  raise(number);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + number);  // not reached
}

class PosixScratchFolder : public ScratchFolder {
 public:
  PosixScratchFolder(std::string path, const sigset_t& caught, const sigset_t& previousMask)
      : path_(std::move(path)), caught_(caught), previousMask_(previousMask) {}

  ~PosixScratchFolder() override {
    stopping_.store(true);
    if (watcher_.joinable()) watcher_.join();
    RemoveFolderTree(path_);
    // A signal that came meanwhile waited, blocked; now it ends the program, the folder gone.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }

  const std::string& path() const override { return path_; }

  // False when no thread can be started.
  bool StartWatching() {
    try {
      watcher_ = std::thread([this] { Watch(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

 private:
  void Watch() {
    const timespec wait = {0, kWatchNanoseconds};
    while (!stopping_.load()) {
      const int number = sigtimedwait(&caught_, nullptr, &wait);
      if (number <= 0) continue;  // the time passed (EAGAIN), or EINTR
      for (int pass = 0; pass < kRemovalPasses && Exists(path_); ++pass) {
        RemoveFolderTree(path_);
      }
      EndBySignal(number);
    }
  }

  const std::string path_;
  const sigset_t caught_;
  const sigset_t previousMask_;
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace

Status MakeScratchFolder(const std::string& namePrefix, std::unique_ptr<ScratchFolder>* folder) {
  folder->reset();
  sigset_t caught;
  sigemptyset(&caught);
  for (int number : kEndingSignals) {
    struct sigaction current;
    if (sigaction(number, nullptr, &current) != 0) continue;
    const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
    if (!ignored) sigaddset(&caught, number);
  }
  // Blocked before the folder exists, so that no moment passes in which a signal ends the
  // program with the folder left behind.
  sigset_t previousMask;
  if (int failed = pthread_sigmask(SIG_BLOCK, &caught, &previousMask); failed != 0) {
    return Status::IoError(std::string("cannot block the signals: ") + strerror(failed));
  }
  const std::string folderOfTemporary = TemporaryFolder();
  std::vector<char> name(folderOfTemporary.begin(), folderOfTemporary.end());
  const std::string last = "/" + namePrefix + "XXXXXX";
  name.insert(name.end(), last.begin(), last.end());
  name.push_back('\0');
  // mkdtemp makes the folder with mode 0700 (less what the umask takes away, which can only be
  // the owner's own rights).
  if (mkdtemp(name.data()) == nullptr) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return Status::IoError("cannot make a folder in " + folderOfTemporary + ": " + strerror(error));
  }
  auto made = std::make_unique<PosixScratchFolder>(name.data(), caught, previousMask);
  struct stat status;
  // A umask that takes the owner's rights: give them back (nothing more).
  if (stat(made->path().c_str(), &status) != 0 ||
      ((status.st_mode & 0777) != 0700 && chmod(made->path().c_str(), 0700) != 0)) {
    const int error = errno;
    return Status::IoError("cannot give " + made->path() +
                           " its owner's rights: " + strerror(error));
  }
  if (!made->StartWatching()) {
    return Status::IoError("cannot start the thread that removes " + made->path() +
                           " when the program is ended");
  }
  *folder = std::move(made);
  return Status::Ok();
}

}  // namespace vornsync::platform
