#include "platform/env.h"

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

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

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// context + the failure's message, an IoError with the failure's cause.
Status Failed(const std::string& context, const Status& failure) {
  return Status::IoError(context + failure.message()).WithCause(failure.cause());
}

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

bool IsTemporaryFileName(std::string_view name, const TemporaryNames& names) {
  const std::string_view prefix = names.prefix;
  const std::string_view suffix = names.suffix;
  if (name.size() < prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  if (!names.exactForm) return true;
  // process "-" number, both in digits.
  const std::string_view numbers =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const size_t dash = numbers.find('-');
  return dash != std::string_view::npos && AllDigits(numbers.substr(0, dash)) &&
         AllDigits(numbers.substr(dash + 1));
}

std::string NumberedName(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  const size_t stem = dot == std::string::npos ? name.size() : dot;
  return name.substr(0, stem) + " " + std::to_string(n) + name.substr(stem);
}

AtomicFile::AtomicFile(Env* env, std::string folder, std::string name, const WritePolicy& policy)
    : env_(env),
      folder_(std::move(folder)),
      name_(std::move(name)),
      policy_(policy),
      path_(env->JoinPath(folder_, name_)) {}

AtomicFile::~AtomicFile() { Discard(); }

Status AtomicFile::Append(std::string_view data) {
  if (file_ == nullptr) return Status::IoError("the file is closed").WithCause(kCauseInvalidFile);
  return file_->Append(data);
}

Status AtomicFile::Commit() {
  if (file_ == nullptr) return Status::IoError("the file is closed").WithCause(kCauseInvalidFile);
  Status written = file_->Sync().WithContext("cannot flush: ");
  Status closed = file_->Close();
  file_.reset();
  if (written.ok() && !closed.ok()) written = closed.WithContext("cannot close: ");
  if (!written.ok()) return written;
  if (Status published = Publish(); !published.ok()) return published;
  // Until the folder is flushed the new name may vanish when the machine stops.
  return policy_.syncFolder ? env_->SyncFolder(folder_) : Status::Ok();
}

// Renames the complete temporary file to its name as the policy says. The renames that never
// replace keep a name that appears between its test and the rename.
Status AtomicFile::Publish() {
  if (policy_.mode != WriteMode::kNumbered) {
    const bool replace = policy_.mode == WriteMode::kReplace;
    Status renamed =
        env_->Rename(temporaryPath_, path_,
                     replace ? RenameMode::kReplaceKeepingPermissions : RenameMode::kNeverReplace);
    if (!renamed.ok()) {
      if (!replace && renamed.IsExists()) return renamed;
      return Failed("cannot rename the new file into place: ", renamed);
    }
    temporaryPath_.clear();
    return Status::Ok();
  }
  const std::string asked = path_;
  bool numbered = env_->EntryExists(asked);
  std::string candidate = asked;
  int next = 0;  // the next number to try
  for (;;) {
    if (numbered) {
      while (next < kNumberedNames &&
             env_->EntryExists(env_->JoinPath(folder_, NumberedName(name_, next)))) {
        ++next;
      }
      if (next >= kNumberedNames) {
        // Every name is taken; the system refuses a name in use with the same cause.
        return Status::Exists("every name from " + NumberedName(name_, 0) + " to " +
                              NumberedName(name_, kNumberedNames - 1) + " is taken")
            .WithCause(kCauseAccessDenied);
      }
      candidate = env_->JoinPath(folder_, NumberedName(name_, next++));
    }
    Status renamed = env_->Rename(temporaryPath_, candidate, RenameMode::kNeverReplace);
    if (renamed.ok()) {
      path_ = candidate;
      temporaryPath_.clear();
      return Status::Ok();
    }
    // A real failure, not a name taken meanwhile.
    if (!env_->EntryExists(candidate)) {
      return Failed("cannot rename the new file into place: ", renamed);
    }
    numbered = true;  // the name appeared since the test: go on with the next number
  }
}

Status AtomicFile::Discard() {
  file_.reset();
  if (temporaryPath_.empty()) return Status::Ok();
  Status removed = env_->RemoveFile(temporaryPath_);
  // A file that is gone already needs no removal.
  if (!removed.ok() && env_->EntryExists(temporaryPath_)) return removed;
  temporaryPath_.clear();
  return Status::Ok();
}

Status Env::BeginAtomicWrite(const std::string& folder, const std::string& name,
                             const WritePolicy& policy, std::unique_ptr<AtomicFile>* file) {
  std::unique_ptr<AtomicFile> atomic(new AtomicFile(this, folder, name, policy));
  const TemporaryNames& names = policy.temporaryNames;
  Status created;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string temporary =
        JoinPath(folder, names.prefix + std::to_string(ProcessId()) + "-" +
                             std::to_string(g_temporaryCounter.fetch_add(1)) + names.suffix);
    created = CreateNewFile(temporary, policy.kind, &atomic->file_);
    if (created.ok()) {
      atomic->temporaryPath_ = temporary;
      *file = std::move(atomic);
      return Status::Ok();
    }
    // A name in use (left by a process of the same number before the system restarted) sends
    // the write on to the next name; any other failure ends it.
    if (!created.IsExists() && !EntryExists(temporary)) break;
    created = created.WithCause(kCauseAccessDenied);
  }
  return Failed("cannot create a temporary file: ", created);
}

namespace {

// Content that is one piece already in memory.
class WholeContent : public FileContent {
 public:
  explicit WholeContent(std::string_view data) : data_(data) {}
  Status WriteTo(WritableFile* file) override { return file->Append(data_); }

 private:
  std::string_view data_;
};

// Hands what content gives to an atomic file.
class AtomicFileWriter : public WritableFile {
 public:
  explicit AtomicFileWriter(AtomicFile* file) : file_(file) {}
  Status Append(std::string_view data) override { return file_->Append(data); }
  Status Sync() override { return Status::Invalid("the atomic write flushes the file itself"); }
  Status Close() override { return Status::Invalid("the atomic write closes the file itself"); }

 private:
  AtomicFile* file_;
};

}  // namespace

Status Env::WriteFileAtomically(const std::string& folder, const std::string& name,
                                std::string_view data, WriteMode mode) {
  WholeContent content(data);
  return WriteFileAtomically(folder, name, &content, mode);
}

Status Env::WriteFileAtomically(const std::string& folder, const std::string& name,
                                FileContent* content, WriteMode mode) {
  WritePolicy policy;
  policy.mode = mode;
  std::unique_ptr<AtomicFile> file;
  if (Status begun = BeginAtomicWrite(folder, name, policy, &file); !begun.ok()) return begun;
  AtomicFileWriter writer(file.get());
  if (Status written = content->WriteTo(&writer); !written.ok()) {
    file->Discard();
    return written.WithContext("cannot write: ");
  }
  Status committed = file->Commit();
  file->Discard();  // the temporary file of a write that failed before the rename
  return committed;
}

void Env::RemoveTemporaryFiles(const std::string& folder, const TemporaryNames& names,
                               void (*failed)(const std::string& path, const Status& removal)) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries).ok()) return;  // then nothing can be removed either
  for (const FolderEntry& entry : entries) {
    if (!entry.regularFile || !IsTemporaryFileName(entry.name, names)) continue;
    const std::string path = JoinPath(folder, entry.name);
    Status removed = RemoveFile(path);
    if (!removed.ok() && failed != nullptr && EntryExists(path)) failed(path, removed);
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
