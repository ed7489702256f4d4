#include "platform/posix/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>

namespace vornsync::platform::posix {
namespace {

#if defined(VORNSYNC_BUILDING_CONDUIT)
constexpr char kLayer[] = "desktop";
#else
constexpr char kLayer[] = "image";
#endif

constexpr const char* kCallNames[kSystemCallKinds] = {"open",   "read", "write", "flush",
                                                      "rename", "link", "remove"};

struct ErrnoEntry {
  const char* name;
  int error;
};
constexpr ErrnoEntry kErrnos[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EEXIST", EEXIST},
    {"EROFS", EROFS},   {"EPERM", EPERM},   {"EFBIG", EFBIG},   {"EDQUOT", EDQUOT},
    {"ENOENT", ENOENT}, {"EINTR", EINTR},   {"EBUSY", EBUSY},   {"EMFILE", EMFILE},
    {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR}, {"EINVAL", EINVAL}, {"EXDEV", EXDEV},
};

struct Switch {
  std::vector<InjectedFault> faults;
  std::array<std::atomic<int>, kSystemCallKinds> counts{};
};

Switch* g_switch = nullptr;

// Appends "LAYER CALL COUNT" lines to the file that VORNSYNC_SYSTEM_CALL_COUNTS names: how a
// test learns how many calls of each kind a whole run makes, to fail each of them in turn.
void WriteCallCounts() {
  const char* path = std::getenv("VORNSYNC_SYSTEM_CALL_COUNTS");
  if (path == nullptr || g_switch == nullptr) return;
  std::string text;
  for (int i = 0; i < kSystemCallKinds; ++i) {
    text += std::string(kLayer) + " " + kCallNames[i] + " " +
            std::to_string(g_switch->counts[i].load()) + "\n";
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
  close(fd);
}

// Read from the environment once, at the first call; SetFaults replaces it.
Switch& TheSwitch() {
  static Switch* instance = [] {
    auto* made = new Switch;  // never destroyed: calls may come until the process ends
    const char* text = std::getenv("VORNSYNC_FAULTS");
    if (text != nullptr) ParseFaults(text, kLayer, &made->faults);
    g_switch = made;
    if (std::getenv("VORNSYNC_SYSTEM_CALL_COUNTS") != nullptr) std::atexit(WriteCallCounts);
    return made;
  }();
  return *instance;
}

// Counts a call of its kind; the errno to fail it with, or 0.
int Enter(SystemCall call) {
  Switch& state = TheSwitch();
  int n = ++state.counts[static_cast<int>(call)];
  for (const InjectedFault& fault : state.faults) {
    if (fault.call != call || n < fault.first) continue;
    if (fault.count == 0 || n < fault.first + fault.count) return fault.error;
  }
  return 0;
}

bool ParseCount(const std::string& text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  int result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return result > 0;
}

// "N", "N+" or "NxK".
bool ParsePosition(const std::string& text, InjectedFault* fault) {
  if (!text.empty() && text.back() == '+') {
    fault->count = 0;
    return ParseCount(text.substr(0, text.size() - 1), &fault->first);
  }
  size_t x = text.find('x');
  if (x == std::string::npos) {
    fault->count = 1;
    return ParseCount(text, &fault->first);
  }
  return ParseCount(text.substr(0, x), &fault->first) &&
         ParseCount(text.substr(x + 1), &fault->count);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

const char* SystemCallName(SystemCall call) { return kCallNames[static_cast<int>(call)]; }

bool SystemCallFromName(const std::string& name, SystemCall* call) {
  for (int i = 0; i < kSystemCallKinds; ++i) {
    if (name == kCallNames[i]) {
      *call = static_cast<SystemCall>(i);
      return true;
    }
  }
  return false;
}

int ErrnoFromName(const std::string& name) {
  for (const ErrnoEntry& entry : kErrnos) {
    if (name == entry.name) return entry.error;
  }
  return 0;
}

std::string ErrnoName(int error) {
  for (const ErrnoEntry& entry : kErrnos) {
    if (error == entry.error) return entry.name;
  }
  return "errno " + std::to_string(error);
}

void SetFaults(const std::vector<InjectedFault>& faults) {
  Switch& state = TheSwitch();
  state.faults = faults;
  for (auto& count : state.counts) count = 0;
}

int CallCount(SystemCall call) { return TheSwitch().counts[static_cast<int>(call)]; }

bool ParseFaults(const std::string& text, const std::string& layer,
                 std::vector<InjectedFault>* faults) {
  bool allRead = true;
  for (const std::string& entry : Split(text, ',')) {
    std::vector<std::string> fields = Split(entry, ':');
    if (fields.size() != 4 || fields[0] != layer) continue;
    InjectedFault fault;
    fault.error = ErrnoFromName(fields[3]);
    if (!SystemCallFromName(fields[1], &fault.call) || !ParsePosition(fields[2], &fault) ||
        fault.error == 0) {
      allRead = false;
      continue;
    }
    faults->push_back(fault);
  }
  return allRead;
}

int Open(const char* path, int flags, mode_t mode) {
  if (int error = Enter(SystemCall::kOpen)) return Fail(error);
  return open(path, flags, mode);
}

ssize_t Read(int fd, void* buffer, size_t size) {
  if (int error = Enter(SystemCall::kRead)) return Fail(error);
  return read(fd, buffer, size);
}

ssize_t Write(int fd, const void* data, size_t size) {
  if (int error = Enter(SystemCall::kWrite)) return Fail(error);
  return write(fd, data, size);
}

int Flush(int fd) {
  if (int error = Enter(SystemCall::kFlush)) return Fail(error);
  return fsync(fd);
}

int Rename(const char* from, const char* to, bool noReplace) {
  if (int error = Enter(SystemCall::kRename)) return Fail(error);
  if (!noReplace) return rename(from, to);
#if defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  // Without an atomic rename that never replaces: a hard link never does, and where the file
  // system has no hard links, test and rename (a name that appears in between is replaced).
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  if (errno == EEXIST) return -1;
  struct stat status;
  if (lstat(to, &status) == 0) return Fail(EEXIST);
  return rename(from, to);
}

int Link(const char* from, const char* to) {
  if (int error = Enter(SystemCall::kLink)) return Fail(error);
  return link(from, to);
}

int Remove(const char* path) {
  if (int error = Enter(SystemCall::kRemove)) return Fail(error);
  return unlink(path);
}

}  // namespace vornsync::platform::posix
