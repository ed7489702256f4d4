#include "platform/env.h"

#include <atomic>
#include <cstring>

namespace vornsync::platform {
namespace {

// How many attempts WriteFileAtomically makes at a temporary name that no file has.
constexpr int kTemporaryNameAttempts = 100;
// The last number CreateFolderWithNewName puts after a stem.
constexpr int kLastFolderNumber = 1000;

std::atomic<unsigned> g_temporaryCounter{0};

// The Env that a test put in force, or null for the operating system's.
Env* g_env = nullptr;

// The library's own module context: its address is all that identifies it.
const char g_libraryContext = 0;

// The context current now. Before any entry point runs it is the caller's (none of ours).
const void* g_currentContext = nullptr;

}  // namespace

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string Env::JoinPath(const std::string& folder, const std::string& name) const {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == PathSeparator() || last == '/') return folder + name;
  return folder + PathSeparator() + name;
}

namespace {

// Content that is one piece already in memory.
class WholeContent : public FileContent {
 public:
  explicit WholeContent(std::string_view data) : data_(data) {}
  Status WriteTo(AppendableFile* file) override { return file->Append(data_); }

 private:
  std::string_view data_;
};

}  // namespace

Status Env::WriteFileAtomically(const std::string& folder, const std::string& name,
                                std::string_view data, WriteMode mode) {
  WholeContent content(data);
  return WriteFileAtomically(folder, name, &content, mode);
}

Status Env::WriteFileAtomically(const std::string& folder, const std::string& name,
                                FileContent* content, WriteMode mode) {
  std::string temporary;
  std::unique_ptr<AppendableFile> file;
  Status created;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = JoinPath(folder, kTemporaryFilePrefix + std::to_string(ProcessId()) + "-" +
                                     std::to_string(g_temporaryCounter.fetch_add(1)));
    created = CreateNewFile(temporary, &file);
    if (!created.IsExists()) break;
  }
  if (!created.ok()) return Status::IoError("cannot create a temporary file: " + created.message());

  Status written = content->WriteTo(file.get());
  if (!written.ok()) {
    written = written.WithContext("cannot write: ");
  } else if (Status synced = file->Sync(); !synced.ok()) {
    written = synced.WithContext("cannot flush: ");
  }
  Status closed = file->Close();
  file.reset();
  if (written.ok() && !closed.ok()) written = closed.WithContext("cannot close: ");
  if (!written.ok()) {
    RemoveEntry(temporary);
    return written;
  }

  // The new name appears whole or not at all; with kNeverReplace an existing entry is never
  // replaced.
  if (Status renamed = Rename(temporary, JoinPath(folder, name), mode); !renamed.ok()) {
    RemoveEntry(temporary);
    if (mode == WriteMode::kNeverReplace && renamed.IsExists()) return renamed;
    return Status::IoError("cannot rename the new file into place: " + renamed.message());
  }
  // Until the folder is flushed the new name may vanish when the machine stops.
  return SyncFolder(folder);
}

void Env::RemoveTemporaryFiles(const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (!ListFolderEntries(folder, &entries).ok()) return;
  const size_t prefixLength = std::strlen(kTemporaryFilePrefix);
  for (const FolderEntry& entry : entries) {
    if (entry.regularFile && entry.name.compare(0, prefixLength, kTemporaryFilePrefix) == 0) {
      RemoveEntry(JoinPath(folder, entry.name));
    }
  }
}

Status Env::CreateFolderWithNewName(const std::string& parent, const std::string& stem,
                                    std::string* path) {
  for (int number = 1; number <= kLastFolderNumber; ++number) {
    const std::string candidate =
        JoinPath(parent, number == 1 ? stem : stem + "-" + std::to_string(number));
    Status made = CreateNewFolder(candidate);
    if (made.IsExists()) continue;  // taken: the next name
    if (made.ok()) *path = candidate;
    return made;
  }
  return Status::Exists("every name from " + stem + " to " + stem + "-" +
                        std::to_string(kLastFolderNumber) + " is taken");
}

Env* CurrentEnv() { return g_env != nullptr ? g_env : Env::Default(); }

ScopedEnv::ScopedEnv(Env* env) : previous_(g_env) { g_env = env; }
ScopedEnv::~ScopedEnv() { g_env = previous_; }

ModuleContextGuard::ModuleContextGuard() : previous_(g_currentContext) {
  g_currentContext = LibraryModuleContext();
}
ModuleContextGuard::~ModuleContextGuard() { g_currentContext = previous_; }

const void* CurrentModuleContext() { return g_currentContext; }
const void* LibraryModuleContext() { return &g_libraryContext; }

}  // namespace vornsync::platform
