// The conduit's one interface to the operating system: desktop files, the current user's
// registry and the module context. The conduit's logic reaches the desktop only through the
// Env in force (CurrentEnv); tests put an EnvWrapper in force that breaks chosen calls.
//
// The conduit's calls return false (or null) on failure and report a FileCause through their
// cause out-parameter; on success *cause is left as it was. The host's calls (the second group
// below: whole files, atomic writes, folders, locks) return a Status whose message carries the
// system's reason.
#ifndef VORNSYNC_PLATFORM_ENV_H_
#define VORNSYNC_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace vornsync::platform {

// Files that WriteFileAtomically writes before it renames them into place start with this;
// they are never files of their own, and a leftover one (of a run that was killed) may be
// removed by RemoveTemporaryFiles.
inline constexpr char kTemporaryFilePrefix[] = ".hotsync-tmp-";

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

// A file open for the host's writing, in binary, unbuffered. Messages of its failures are the
// system's reason alone ("No space left on device"); the caller says what it was doing.
class AppendableFile {
 public:
  // Closes the file if Close was not called (its failure is then not seen).
  virtual ~AppendableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // Makes what was appended durable, so that it survives a crash of the system.
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
};

// An exclusive lock held through a lock file, released when the object is destroyed (or the
// process ends, however it ends).
class FileLock {
 public:
  virtual ~FileLock() = default;
};

struct FolderEntry {
  std::string name;
  bool regularFile = false;  // a regular file, or a symbolic link that leads to one
};

enum class WriteMode { kReplace, kNeverReplace };

// What WriteFileAtomically writes when the bytes are made as they are written, so that a large
// file never lies whole in memory.
class FileContent {
 public:
  virtual ~FileContent() = default;
  // Appends the whole content to file, in as many calls as it likes, and returns the first
  // failed call's status as the call gave it (Ok when every call passed). Throws nothing.
  virtual Status WriteTo(AppendableFile* file) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The Env of the operating system.
  static Env* Default();

  // Files.
  // What path leads to; a symbolic link is followed (one that leads nowhere is kMissing).
  virtual PathStatus QueryPath(const std::string& path) = 0;
  // What has the name path itself, a symbolic link never followed: kDirectory for a folder
  // (a link to a folder is none), kFile for anything else there (a file, a link, a FIFO, a
  // device), kMissing when nothing has the name or it cannot be looked up.
  virtual PathStatus QueryEntry(const std::string& path) = 0;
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
  // Gives the file from the name to in one step, replacing a file (or a link, never what it
  // leads to) that has the name to: at every moment to names the old file or the new one,
  // never nothing. A folder at to is never replaced. Written through as RenameFile is.
  virtual bool ReplaceFile(const std::string& from, const std::string& to, int* cause) = 0;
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

  // Files of the host. Failures carry the system's reason in their message.
  //
  // Reads the whole file into *contents. NotFound when there is no file; TooLarge ("larger
  // than N bytes") for a file of more than maxSize bytes; else IoError ("cannot open: ...",
  // "cannot read: ..."). Only a regular file is read (a symbolic link to one is followed):
  // anything else is refused before a byte is read, without waiting for a writer of a FIFO or
  // a device ("cannot read: not a regular file"; "cannot read: Is a directory").
  virtual Status ReadWholeFile(const std::string& path, uint64_t maxSize,
                               std::vector<uint8_t>* contents) = 0;
  // Creates the folder and its missing parents unless it is there; the folders it makes are
  // the user's alone (0700 on POSIX). A folder that is there may be reached through a link
  // (the user's own arrangement of the home or the desktop folder). Exists when something that
  // is not a folder has the name ("it exists and is not a directory"); else IoError with the
  // system's reason alone.
  virtual Status CreateFolders(const std::string& path) = 0;
  // Makes the folder path, the user's alone, and only when nothing has the name: Exists when
  // anything does (a folder, a file, a link wherever it leads), also when it appears between a
  // test and this call; so the folder is one that this call made. Its parent must exist. The
  // message is the system's reason alone.
  virtual Status CreateNewFolder(const std::string& path) = 0;
  // Removes a folder that the program made and the entries in it: a link at path is refused
  // and nothing it leads to is touched; each entry is removed itself (a link in the folder, not
  // what it leads to). A folder in it stops the removal, which leaves the rest. NotFound when
  // nothing has the name; else "cannot remove PATH: REASON".
  virtual Status RemoveFolderWithFiles(const std::string& path) = 0;
  // The entries of a folder (without "." and ".."), sorted by name byte by byte; IoError
  // ("cannot list it: ...").
  virtual Status ListFolderEntries(const std::string& folder,
                                   std::vector<FolderEntry>* entries) = 0;
  // Creates a new file, the user's alone (0600 on POSIX), never one that is there (Exists, also
  // when it appears between a test and this call; a link at path, wherever it leads, too). The
  // message is the system's reason alone.
  virtual Status CreateNewFile(const std::string& path,
                               std::unique_ptr<AppendableFile>* file) = 0;
  // Opens the file at path for writing from its start: created when missing (the user's
  // alone), emptied when there. For a log written as it goes. Only a regular file is opened: a
  // symbolic link at path is refused, never followed ("it is a symbolic link"), and so is
  // anything else that is no regular file, without waiting for a reader of a FIFO ("it is not
  // a regular file"). The message is the system's reason alone.
  virtual Status OpenTruncated(const std::string& path, std::unique_ptr<AppendableFile>* file) = 0;
  // Renames a file. With kReplace an entry at to is replaced (keeping, where the system has
  // them, the replaced file's permissions); with kNeverReplace it never is (Exists). The
  // message is the system's reason alone.
  virtual Status Rename(const std::string& from, const std::string& to, WriteMode mode) = 0;
  // Removes a file; the message is the system's reason alone.
  virtual Status RemoveEntry(const std::string& path) = 0;
  // Makes the names created, renamed and removed in folder durable ("cannot open the directory
  // to flush it: ...", "cannot flush the directory: ..."). A file system that cannot flush a
  // folder counts as success.
  virtual Status SyncFolder(const std::string& folder) = 0;
  // Locks the lock file at path exclusively, creating it when needed (the user's alone), and
  // writes this process's number into it for LockHolder, until the lock is released (a lock
  // file at rest is empty). Busy when another holder has it (also
  // another lock of this process); else IoError ("cannot open the lock file PATH: ..."). The
  // lock file must be a regular file: a link at path is refused, never followed or created
  // through ("it is a symbolic link"), and so is a FIFO or a device ("it is not a regular
  // file"). The lock file itself stays: removing it would let a second process lock a new file
  // while a first holds the old one.
  virtual Status LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) = 0;
  // The number of the process that wrote itself into the lock file at path as it took the
  // lock, for a message about a lock that is busy; 0 when the file tells none (none written
  // yet, or not a regular file).
  virtual unsigned long LockHolder(const std::string& path) = 0;

  // Composed of the calls above, so that every Env (and every wrapper) does them alike.
  //
  // folder + separator + name (no separator after one that ends the folder).
  std::string JoinPath(const std::string& folder, const std::string& name) const;
  // Writes data to folder/name so that the name holds either its old content or the whole new
  // content at every moment, even when the process is killed or the machine stops: the bytes go
  // to a temporary file in the same folder, which is flushed to the disk and then renamed to
  // the name, and the folder is flushed. With kNeverReplace an existing file is never replaced
  // (Exists). On failure the message says what failed and why ("cannot write: ...") and no
  // temporary file is left behind.
  Status WriteFileAtomically(const std::string& folder, const std::string& name,
                             std::string_view data, WriteMode mode);
  // The same, with the bytes that content gives as it writes them.
  Status WriteFileAtomically(const std::string& folder, const std::string& name,
                             FileContent* content, WriteMode mode);
  // Removes the temporary files that an interrupted WriteFileAtomically left in folder.
  // REQUIRES: no write into folder is in progress (the caller holds the folder's lock).
  void RemoveTemporaryFiles(const std::string& folder);
  // Makes a new folder in parent (CreateNewFolder) named stem, else stem-2, stem-3, ... up to
  // stem-1000, the first name that nothing has; its path into *path. Never a folder that was
  // there: Exists when every name is taken ("every name from STEM to STEM-1000 is taken"),
  // else the failure of CreateNewFolder.
  Status CreateFolderWithNewName(const std::string& parent, const std::string& stem,
                                 std::string* path);

  // Registry of the current user. Opens subKey (backslash-separated, under HKEY_CURRENT_USER)
  // for querying and setting values; null when it cannot be opened so. When the registry
  // itself cannot be read, *problem (if given) receives a one-line description.
  virtual std::unique_ptr<RegistryKey> OpenUserKey(const std::string& subKey,
                                                   std::string* problem) = 0;
  // Holds one reading of the registry: from HoldRegistry until the matching ReleaseRegistry
  // (holds nest), every OpenUserKey sees the registry as the first of them found it, whatever
  // changes meanwhile, so that a registry that has to be read before a key can be opened (a
  // registry file, parsed whole) is read once for all of them. The conduit holds it for each
  // search of its key and for a whole synchronization. An Env that opens keys in the system's
  // own registry, where an opening costs little, does nothing.
  virtual void HoldRegistry() {}
  virtual void ReleaseRegistry() {}
};

// Forwards every call to another Env; a test overrides only what it breaks.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  PathStatus QueryPath(const std::string& path) override { return target_->QueryPath(path); }
  PathStatus QueryEntry(const std::string& path) override { return target_->QueryEntry(path); }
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
  bool ReplaceFile(const std::string& from, const std::string& to, int* cause) override {
    return target_->ReplaceFile(from, to, cause);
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
  Status ReadWholeFile(const std::string& path, uint64_t maxSize,
                       std::vector<uint8_t>* contents) override {
    return target_->ReadWholeFile(path, maxSize, contents);
  }
  Status CreateFolders(const std::string& path) override { return target_->CreateFolders(path); }
  Status CreateNewFolder(const std::string& path) override {
    return target_->CreateNewFolder(path);
  }
  Status RemoveFolderWithFiles(const std::string& path) override {
    return target_->RemoveFolderWithFiles(path);
  }
  Status ListFolderEntries(const std::string& folder,
                           std::vector<FolderEntry>* entries) override {
    return target_->ListFolderEntries(folder, entries);
  }
  Status CreateNewFile(const std::string& path, std::unique_ptr<AppendableFile>* file) override {
    return target_->CreateNewFile(path, file);
  }
  Status OpenTruncated(const std::string& path, std::unique_ptr<AppendableFile>* file) override {
    return target_->OpenTruncated(path, file);
  }
  Status Rename(const std::string& from, const std::string& to, WriteMode mode) override {
    return target_->Rename(from, to, mode);
  }
  Status RemoveEntry(const std::string& path) override { return target_->RemoveEntry(path); }
  Status SyncFolder(const std::string& folder) override { return target_->SyncFolder(folder); }
  Status LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) override {
    return target_->LockExclusively(path, lock);
  }
  unsigned long LockHolder(const std::string& path) override { return target_->LockHolder(path); }
  std::unique_ptr<RegistryKey> OpenUserKey(const std::string& subKey,
                                           std::string* problem) override {
    return target_->OpenUserKey(subKey, problem);
  }
  void HoldRegistry() override { target_->HoldRegistry(); }
  void ReleaseRegistry() override { target_->ReleaseRegistry(); }

 private:
  Env* target_;
};

// The Env in force: Env::Default() unless a test put another in force.
Env* CurrentEnv();

// The few other services of the operating system that the host program uses (compiled into
// the program alone: posix/posix_program.cc, win32/win32_program.cc).
//
// The user's home folder: $HOME, else the user's entry (POSIX) or %USERPROFILE% (Windows); ""
// when there is none.
std::string UserHomeFolder();
// The running program's file, or "" when it cannot be found.
std::string RunningProgramFile();
// The conduit library as installed beside the program in programFolder: ../lib/libvornsync.so
// on POSIX (the build's layout), VornSync.dll in the same folder on Windows.
std::string ConduitLibraryBeside(const std::string& programFolder);
// Whether the standard input is a terminal, which shows what is typed.
bool StandardInputIsTerminal();
// The width in columns of the terminal that the standard output writes to; 0 when the standard
// output is not a terminal (a pipe or a file) or the terminal does not tell its width.
int StandardOutputColumns();
// Makes the terminal show the program's output, which is UTF-8, as UTF-8 (a Windows console
// shows the system's code page otherwise; nothing to do on POSIX).
void UseUtf8Terminal();
// Sets a variable of this process's environment, seen by what it loads.
void SetProcessVariable(const std::string& name, const std::string& value);

// A library loaded into the process; unloaded when destroyed.
class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;
  // The address of the exported name, or null.
  virtual void* Symbol(const char* name) = 0;
};
// Loads the library file at path (never searched for elsewhere: a bare name is taken in the
// current folder); null with *why set to the system's reason.
std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& path, std::string* why);

// Whether a and b are equal with the letters A-Z and a-z taken as the same (other bytes must be
// equal): how names are compared where the desktop ignores case.
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b);

// Holds env's registry (Env::HoldRegistry) for the scope's lifetime.
class ScopedRegistryHold {
 public:
  explicit ScopedRegistryHold(Env* env) : env_(env) { env_->HoldRegistry(); }
  ~ScopedRegistryHold() { env_->ReleaseRegistry(); }
  ScopedRegistryHold(const ScopedRegistryHold&) = delete;
  ScopedRegistryHold& operator=(const ScopedRegistryHold&) = delete;

 private:
  Env* env_;
};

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
