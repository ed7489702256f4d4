#include "platform/fault_switch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "util/number_text.h"

namespace vornsync::platform {
namespace {

// Indexed by the value of SystemCall, so the order here must stay that of the enum; a new kind
// needs its name at the same position.
constexpr const char* kCallNames[kSystemCallKinds] = {"open",   "read", "write", "flush",
                                                      "rename", "link", "remove"};

struct ErrnoEntry {
  const char* name;
  int error;
};
constexpr ErrnoEntry kErrnos[] = {
    {"EIO", EIO},         {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EEXIST", EEXIST},
    {"EROFS", EROFS},     {"EPERM", EPERM},   {"EFBIG", EFBIG},
#if defined(EDQUOT)
    {"EDQUOT", EDQUOT},
#endif
    {"ENOENT", ENOENT},   {"EINTR", EINTR},   {"EBUSY", EBUSY},   {"EMFILE", EMFILE},
    {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR}, {"EINVAL", EINVAL}, {"EXDEV", EXDEV},
};

// Set by Process() before it registers WriteCallCounts, so the exit handler finds the switch
// without having to build one.
FaultSwitch* g_process = nullptr;

// Appends "LAYER CALL COUNT" lines to the file that VORNSYNC_SYSTEM_CALL_COUNTS names: how a
// test learns how many calls of each kind a whole run makes, to fail each of them in turn.
void WriteCallCounts() {
  const char* path = std::getenv("VORNSYNC_SYSTEM_CALL_COUNTS");
  if (path == nullptr || g_process == nullptr) return;
  std::string text;
  for (int i = 0; i < kSystemCallKinds; ++i) {
    text += std::string(FaultSwitch::Layer()) + " " + kCallNames[i] + " " +
            std::to_string(g_process->Count(static_cast<SystemCall>(i))) + "\n";
  }
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// A count of at most nine digits, above 0.
bool ParseCount(const std::string& text, int* value) {
  uint64_t result = 0;
  if (!ParseDecimal(text, 999999999, &result)) return false;
  *value = static_cast<int>(result);
  return result > 0;
}

// "N", "N+" or "NxK".
bool ParsePosition(const std::string& text, InjectedFault* fault) {
  if (!text.empty() && text.back() == '+') {
    // A count of 0 is the mark Enter reads as "no last failing call".
    fault->count = 0;
    return ParseCount(text.substr(0, text.size() - 1), &fault->first);
  }
  size_t x = text.find('x');
  if (x == std::string::npos) {
    fault->count = 1;
    return ParseCount(text, &fault->first);
  }
  // "3x2" gives first 3 and count 2, so calls 3 and 4 fail. An empty side, as in "x2" or "3x", is
  // refused by ParseCount.
  return ParseCount(text.substr(0, x), &fault->first) &&
         ParseCount(text.substr(x + 1), &fault->count);
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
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

// Read from the environment once, at the first use; Set replaces it.
FaultSwitch& FaultSwitch::Process() {
  static FaultSwitch* instance = [] {
    auto* made = new FaultSwitch;  // never destroyed: calls may come until the process ends
    const char* text = std::getenv("VORNSYNC_FAULTS");
    if (text != nullptr) ParseFaults(text, Layer(), &made->faults_);
    g_process = made;
    if (std::getenv("VORNSYNC_SYSTEM_CALL_COUNTS") != nullptr) std::atexit(WriteCallCounts);
    return made;
  }();
  return *instance;
}

void FaultSwitch::Set(const std::vector<InjectedFault>& faults) {
  faults_ = faults;
  for (auto& count : counts_) count = 0;
}

int FaultSwitch::Enter(SystemCall call) {
  // The atomic increment hands each caller its own number, so two threads making the same kind of
  // call cannot both be the n-th.
  int n = ++counts_[static_cast<int>(call)];
  for (const InjectedFault& fault : faults_) {
    if (fault.call != call || n < fault.first) continue;
    // With first 2 and count 2, calls 2 and 3 fail and call 4, no longer below 2 + 2, passes. When
    // several faults cover the same call, the earliest in the list gives the errno.
    if (fault.count == 0 || n < fault.first + fault.count) return fault.error;
  }
  return 0;
}

int FaultSwitch::Count(SystemCall call) const { return counts_[static_cast<int>(call)]; }

void SetFaults(const std::vector<InjectedFault>& faults) { FaultSwitch::Process().Set(faults); }

int CallCount(SystemCall call) { return FaultSwitch::Process().Count(call); }

}  // namespace vornsync::platform
