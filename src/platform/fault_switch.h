// A fault switch: tests (or the VORNSYNC_FAULTS variable of a process) make the n-th call of a
// kind fail with a chosen errno, as the operating system would fail it on a full disk or a
// failing device. The POSIX system calls (posix/system_calls.h), the Win32 ones
// (win32/system_calls.h, which fail with the Win32 error code that stands for the errno) and
// the fault-injecting Env (fault_env.h) consult it; nothing is injected unless asked for.
//
// Each library that links the platform layer has its own process switch with its own counts and
// its own layer name: the conduit's "desktop" (desktop files and the registry file), libhotsync's
// "image" (the handheld image's files) and the program's "program" (its state file, registry
// file and JSON log). The name is the one thing the three differ in: it is linked in with the
// library (fault_layer.cc, built once for each layer), the rest of the layer is built once.
//
// VORNSYNC_FAULTS holds faults separated by commas, each LAYER:CALL:N[+|xK]:ERRNO, for example
// "image:write:3:ENOSPC" (the third write fails), "desktop:rename:2+:EIO" (the second and every
// later rename fail) or "image:flush:1x3:EIO" (the first three flushes fail). CALL is one of
// open, read, write, flush, rename, link, remove; ERRNO a name such as EIO, ENOSPC, EACCES,
// EEXIST, EROFS, EFBIG or EDQUOT. Entries that cannot be read are ignored. When
// VORNSYNC_SYSTEM_CALL_COUNTS names a file, each layer appends to it at the end of the process
// one line "LAYER CALL COUNT" per kind of call: how many calls a whole run made.
#ifndef VORNSYNC_PLATFORM_FAULT_SWITCH_H_
#define VORNSYNC_PLATFORM_FAULT_SWITCH_H_

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace vornsync::platform {

enum class SystemCall { kOpen, kRead, kWrite, kFlush, kRename, kLink, kRemove };
inline constexpr int kSystemCallKinds = 7;

// "open", "read", ... and back; false for an unknown name.
const char* SystemCallName(SystemCall call);
bool SystemCallFromName(const std::string& name, SystemCall* call);
// "EIO" -> EIO and back ("errno N" for a number without a name here); 0 for an unknown name.
int ErrnoFromName(const std::string& name);
std::string ErrnoName(int error);

struct InjectedFault {
  SystemCall call = SystemCall::kOpen;
  int first = 1;  // the first failing call of its kind, counting from 1
  int count = 1;  // how many calls from first on fail; 0: every one from first on
  int error = 0;  // the errno the failing calls give
};

// Parses one VORNSYNC_FAULTS text, keeping the entries of layer; false when an entry of that
// layer cannot be read (the others are still returned).
bool ParseFaults(const std::string& text, const std::string& layer,
                 std::vector<InjectedFault>* faults);

// Faults in force and the calls counted against them.
class FaultSwitch {
 public:
  FaultSwitch() = default;
  FaultSwitch(const FaultSwitch&) = delete;
  FaultSwitch& operator=(const FaultSwitch&) = delete;

  // The switch of this library in this process: its faults come from VORNSYNC_FAULTS (the
  // entries of Layer()) at the first use; its counts are written out at the end of the process
  // when VORNSYNC_SYSTEM_CALL_COUNTS is set.
  static FaultSwitch& Process();
  // "desktop", "image" or "program": which library this copy belongs to. Defined in
  // fault_layer.cc, one object for each layer; a library or program links exactly one.
  static const char* Layer();

  // Replaces the faults in force and sets every count to 0. Not thread-safe against calls in
  // progress: set faults before the work starts.
  void Set(const std::vector<InjectedFault>& faults);
  // Counts a call of its kind; the errno to fail it with, or 0.
  int Enter(SystemCall call);
  // The calls of a kind made since the last Set (or the switch's making).
  int Count(SystemCall call) const;

 private:
  std::vector<InjectedFault> faults_;
  std::array<std::atomic<int>, kSystemCallKinds> counts_{};
};

// The process switch's Set and Count.
void SetFaults(const std::vector<InjectedFault>& faults);
int CallCount(SystemCall call);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_FAULT_SWITCH_H_
