// The scratch folder on Windows (see scratch_folder.h). The folder is made with a security
// descriptor that lets its owner alone in; a console control handler, which the system runs on
// a thread of its own, removes it before the program ends by Ctrl-C, Ctrl-Break or the console
// going away.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/scratch_folder.h"

namespace vornsync::platform {
namespace {

// Full rights for the owner alone, inherited by everything made in the folder; no other entry.
constexpr char kOwnerAloneDescriptor[] = "D:P(A;OICI;FA;;;OW)";
// Names tried before giving up (one that exists is taken by another run).
constexpr int kNameAttempts = 100;

// The folder that the control handler removes; empty when there is none.
std::mutex g_guarded;
std::string g_guardedPath;

BOOL WINAPI RemoveOnControl(DWORD /*event*/) {
  std::lock_guard<std::mutex> lock(g_guarded);
  RemoveFolderTree(g_guardedPath);
  g_guardedPath.clear();
  return FALSE;  // the next handler (the system's) ends the program as it would
}

std::string TemporaryFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD size = GetTempPathA(sizeof buffer, buffer);
  if (size == 0 || size > MAX_PATH) return "";
  return std::string(buffer, size);  // ends with a backslash
}

class Win32ScratchFolder : public ScratchFolder {
 public:
  explicit Win32ScratchFolder(std::string path) : path_(std::move(path)) {}
  ~Win32ScratchFolder() override {
    SetConsoleCtrlHandler(RemoveOnControl, FALSE);
    std::lock_guard<std::mutex> lock(g_guarded);
    g_guardedPath.clear();
    RemoveFolderTree(path_);
  }
  const std::string& path() const override { return path_; }

 private:
  const std::string path_;
};

}  // namespace

Status MakeScratchFolder(const std::string& namePrefix, std::unique_ptr<ScratchFolder>* folder) {
  folder->reset();
  const std::string temporary = TemporaryFolder();
  if (temporary.empty()) return Status::IoError("cannot find the temporary folder");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kOwnerAloneDescriptor, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return Status::IoError("cannot make the folder's security descriptor (error " +
                           std::to_string(GetLastError()) + ")");
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  std::string made;
  DWORD error = ERROR_ALREADY_EXISTS;
  const unsigned long process = GetCurrentProcessId();
  for (int attempt = 0; attempt < kNameAttempts && made.empty(); ++attempt) {
    const std::string candidate = temporary + namePrefix + std::to_string(process) + "-" +
                                  std::to_string(GetTickCount()) + "-" + std::to_string(attempt);
    if (CreateDirectoryA(candidate.c_str(), &attributes)) {
      made = candidate;
    } else if ((error = GetLastError()) != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  LocalFree(descriptor);
  if (made.empty()) {
    return Status::IoError("cannot make a folder in " + temporary + " (error " +
                           std::to_string(error) + ")");
  }
  {
    std::lock_guard<std::mutex> lock(g_guarded);
    g_guardedPath = made;
  }
  auto scratch = std::make_unique<Win32ScratchFolder>(made);
  if (!SetConsoleCtrlHandler(RemoveOnControl, TRUE)) {
    return Status::IoError("cannot watch for Ctrl-C (error " + std::to_string(GetLastError()) +
                           ")");
  }
  *folder = std::move(scratch);
  return Status::Ok();
}

}  // namespace vornsync::platform
