// The conduit's one interface to the operating system: desktop files, the current user's
// registry and the module context. The conduit's logic reaches the desktop only through the
// Env in force (CurrentEnv); tests put an EnvWrapper in force that breaks chosen calls.
//
// Failing calls return false (or null) and report a FileCause through their cause out-parameter;
// on success *cause is left as it was.
#ifndef VORNSYNC_PLATFORM_ENV_H_
#define VORNSYNC_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vornsync::platform {

// Causes of a failed file operation, numbered as the report save-failure line prints them.
enum FileCause : int {
  kCauseNone = 0,
  kCauseGeneric = 1,
  kCauseFileNotFound = 2,
  kCauseBadPath = 3,
  kCauseTooManyOpenFiles = 4,
  kCauseAccessDenied = 5,
  kCauseInvalidFile = 6,
  kCauseRemoveCurrentDir = 7,
  kCauseDirectoryFull = 8,
  kCauseBadSeek = 9,
  kCauseHardIO = 10,
  kCauseSharingViolation = 11,
  kCauseLockViolation = 12,
  kCauseDiskFull = 13,
  kCauseEndOfFile = 14,
};

enum class PathStatus { kMissing, kFile, kDirectory };

// Registry value types, numbered as the registry numbers them.
enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
};

// A file open for reading, in binary.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to size bytes; *got is 0 at the end of the file. False on a read error.
  virtual bool Read(char* buffer, size_t size, size_t* got, int* cause) = 0;
  // Moves the read position to offset bytes from the start.
  virtual bool Seek(uint64_t offset, int* cause) = 0;
};

// A new file open for writing, in binary.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool Write(const char* data, size_t size, int* cause) = 0;
  // Flushes and closes; false when the data may not all have reached the file.
  virtual bool Close(int* cause) = 0;
};

// An open key of the current user's registry; closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The value's type and bytes (a REG_SZ value's bytes include its terminating zero).
  virtual bool QueryValue(const std::string& name, uint32_t* type,
                          std::vector<uint8_t>* data) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The Env of the operating system.
  static Env* Default();

  // Files.
  // What path leads to; a symbolic link is followed (one that leads nowhere is kMissing).
  virtual PathStatus QueryPath(const std::string& path) = 0;
  // Whether anything at all has the name path: a file, a folder, or a symbolic link, whether or
  // not it leads anywhere (the link itself is not followed). A name for which this is true is
  // taken; false also when the name cannot be looked up.
  virtual bool EntryExists(const std::string& path) = 0;
  // Opens for reading; other programs may read but not write the file while it is open.
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path, int* cause) = 0;
  // Creates a new file; fails (kCauseAccessDenied or the like) if anything exists at path,
  // also when it appears between a test and this call.
  virtual std::unique_ptr<WritableFile> CreateExclusive(const std::string& path, int* cause) = 0;
  virtual bool RemoveFile(const std::string& path, int* cause) = 0;
  // Never replaces an entry at to (fails, kCauseAccessDenied or the like, when there is one);
  // the new name is written through to the disk as far as the system allows.
  virtual bool RenameFile(const std::string& from, const std::string& to, int* cause) = 0;
  // The names of the entries of folder, without "." and "..", in no particular order; *names
  // is emptied first.
  virtual bool ListFolder(const std::string& folder, std::vector<std::string>* names,
                          int* cause) = 0;
  // Makes the names created, renamed and removed in folder durable, so that they survive a
  // crash of the system. A file system that cannot flush a folder counts as success.
  virtual bool FlushFolder(const std::string& folder, int* cause) = 0;
  // Whether two paths name the same file as the desktop compares names (case ignored).
  virtual bool SamePath(const std::string& a, const std::string& b) = 0;
  // The separator of path components: '\\' on Windows, '/' on POSIX.
  virtual char PathSeparator() const = 0;
  // The number of this process, which no other running process has.
  virtual unsigned long ProcessId() = 0;

  // Registry of the current user. Opens subKey (backslash-separated, under HKEY_CURRENT_USER)
  // for querying and setting values; null when it cannot be opened so. When the registry
  // itself cannot be read, *problem (if given) receives a one-line description.
  virtual std::unique_ptr<RegistryKey> OpenUserKey(const std::string& subKey,
                                                   std::string* problem) = 0;
};

// Forwards every call to another Env; a test overrides only what it breaks.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  PathStatus QueryPath(const std::string& path) override { return target_->QueryPath(path); }
  bool EntryExists(const std::string& path) override { return target_->EntryExists(path); }
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path, int* cause) override {
    return target_->OpenForReading(path, cause);
  }
  std::unique_ptr<WritableFile> CreateExclusive(const std::string& path, int* cause) override {
    return target_->CreateExclusive(path, cause);
  }
  bool RemoveFile(const std::string& path, int* cause) override {
    return target_->RemoveFile(path, cause);
  }
  bool RenameFile(const std::string& from, const std::string& to, int* cause) override {
    return target_->RenameFile(from, to, cause);
  }
  bool ListFolder(const std::string& folder, std::vector<std::string>* names,
                  int* cause) override {
    return target_->ListFolder(folder, names, cause);
  }
  bool FlushFolder(const std::string& folder, int* cause) override {
    return target_->FlushFolder(folder, cause);
  }
  bool SamePath(const std::string& a, const std::string& b) override {
    return target_->SamePath(a, b);
  }
  char PathSeparator() const override { return target_->PathSeparator(); }
  unsigned long ProcessId() override { return target_->ProcessId(); }
  std::unique_ptr<RegistryKey> OpenUserKey(const std::string& subKey,
                                           std::string* problem) override {
    return target_->OpenUserKey(subKey, problem);
  }

 private:
  Env* target_;
};

// The Env in force: Env::Default() unless a test put another in force.
Env* CurrentEnv();

// Puts env in force for the scope's lifetime (tests).
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// The window framework's module context: each entry point makes the library's own context
// current for its duration and restores the caller's on return.
class ModuleContextGuard {
 public:
  ModuleContextGuard();
  ~ModuleContextGuard();
  ModuleContextGuard(const ModuleContextGuard&) = delete;
  ModuleContextGuard& operator=(const ModuleContextGuard&) = delete;

 private:
  const void* previous_;
};

// The module context current now; the library's own context is LibraryModuleContext().
const void* CurrentModuleContext();
const void* LibraryModuleContext();

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_ENV_H_
