// The conduit's one interface to the operating system: desktop files, the current user's
// registry and the module context. The conduit's logic reaches the desktop only through the
// Env in force (CurrentEnv); tests put an EnvWrapper in force that breaks chosen calls.
//
// Every file call returns a Status: its code for the callers that branch on it, its message
// (the system's reason, with what failed where the call says so) for the host's messages, and
// its cause (a FileCause) for the numbers that the conduit's log lines print.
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

// The program's atomic writes (the handheld image, the program's own files) write under names
// that start with this before they rename the file into place; such a file is never one of its
// own, and a leftover one (of a run that was killed) may be removed by RemoveTemporaryFiles.
inline constexpr char kTemporaryFilePrefix[] = ".hotsync-tmp-";

// The names an atomic write gives its temporary files: prefix, this process's number, "-", a
// number of this process's, suffix.
struct TemporaryNames {
  const char* prefix;
  const char* suffix;
  // Which names count as temporary files (IsTemporaryFileName). In a folder of the program's own
  // every name that starts with the prefix does; in a folder of the user's, where a file may
  // start so by chance, only a name of the exact form (digits for both numbers) does.
  bool exactForm;
};
inline constexpr TemporaryNames kProgramTemporaryNames = {kTemporaryFilePrefix, "", false};

// Whether name (without a folder) is the name of a temporary file as names make them.
bool IsTemporaryFileName(std::string_view name,
                         const TemporaryNames& names = kProgramTemporaryNames);

// A name that is taken gets a numbered name in an atomic write of WriteMode::kNumbered: " 0" to
// " 999" put before its extension. kLongestNumberSuffix is the most bytes that adds to a name.
inline constexpr int kNumberedNames = 1000;
inline constexpr size_t kLongestNumberSuffix = 4;  // " 999"

// name with " n" put before its extension (from its last dot on): "Week 12 3-7.csv" ->
// "Week 12 3-7 0.csv", "report" -> "report 0".
std::string NumberedName(const std::string& name, int n);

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
  // Reads up to size bytes; *got is 0 at the end of the file (and after a failure).
  virtual Status Read(char* buffer, size_t size, size_t* got) = 0;
  // Moves the read position to offset bytes from the start.
  virtual Status Seek(uint64_t offset) = 0;
};

// Whose a new file is, which decides who may read it and how its appends reach the system.
enum class NewFileKind {
  // One of the program's own files (the handheld image, its state, its log): the user's alone
  // (0600 on POSIX), and each Append handed to the system as it comes.
  kProgramFile,
  // A document of the user's on the desktop (a report file): the permissions that the user
  // gives new files (0666 less the umask on POSIX), and small appends gathered and handed to the
  // system in large pieces.
  kDesktopDocument,
};

// A file open for writing, in binary. Messages of its failures are the system's reason alone
// ("No space left on device"); the caller says what it was doing.
class WritableFile {
 public:
  // Closes the file if Close was not called: its failure is then not seen, and appends that
  // were gathered and not yet handed to the system are dropped.
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // Hands the system what was gathered and makes the file's content durable, so that it
  // survives a crash of the system. A file system that cannot flush a file counts as success.
  virtual Status Sync() = 0;
  // Hands the system what was gathered and closes the file.
  virtual Status Close() = 0;
};

// An open key of the current user's registry; closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The value's type and bytes (a REG_SZ value's bytes include its terminating zero).
  virtual bool QueryValue(const std::string& name, uint32_t* type, std::vector<uint8_t>* data) = 0;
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

// What DescribeEntry tells of an entry.
struct EntryDetails {
  enum class Kind { kMissing, kFolder, kFile, kLink, kOther };
  Kind kind = Kind::kMissing;  // kFile: a regular file; kOther: a FIFO, a device, a socket
  uint64_t size = 0;           // kFile: its bytes
  // kFile: when its content last changed, in nanoseconds from an origin of the system's: only
  // for telling whether a file changed between two looks at it.
  int64_t modified = 0;
  // Who may read, write and enter it, as POSIX numbers the bits (0777 for everyone). On
  // Windows 0444 for a read-only entry, else 0666 (with 0111 for a folder).
  uint32_t permissions = 0;
};

enum class RenameMode {
  kNeverReplace,  // an entry at the new name is never replaced (Exists)
  // An entry at the new name (a file, or a link, never what it leads to) is replaced in one
  // step: at every moment the name names the old file or the new one, never nothing. A folder
  // there is never replaced. The file keeps its own permissions.
  kReplace,
  // The same, and the file takes over the permissions of the file it replaces, where the
  // system has them: a new version of that file.
  kReplaceKeepingPermissions,
};

// How an atomic write names its file.
enum class WriteMode {
  kReplace,       // the name, replacing what has it (keeping the replaced file's permissions)
  kNeverReplace,  // the name, never replacing what has it (Exists)
  // The name, or when anything has it (a symbolic link that leads nowhere too) the first free
  // numbered name (NumberedName, " 0" to " 999"); nothing is ever replaced, and a name that is
  // taken between its test and the rename is kept and the next number tried. Exists when every
  // numbered name is taken.
  kNumbered,
};

// How an atomic write makes, names and keeps its file.
struct WritePolicy {
  WriteMode mode = WriteMode::kReplace;
  NewFileKind kind = NewFileKind::kProgramFile;
  TemporaryNames temporaryNames = kProgramTemporaryNames;
  // Whether the folder is flushed once the file has its name. A caller that writes several
  // files into one folder may flush it once after the last (SyncFolder).
  bool syncFolder = true;
};

// What WriteFileAtomically writes when the bytes are made as they are written, so that a large
// file never lies whole in memory.
class FileContent {
 public:
  virtual ~FileContent() = default;
  // Appends the whole content to file, in as many calls as it likes, and returns the first
  // failed call's status as the call gave it (Ok when every call passed). Throws nothing.
  virtual Status WriteTo(WritableFile* file) = 0;
};

class Env;

// A file being written atomically (Env::BeginAtomicWrite): it lies under a temporary name in
// the folder of its name until Commit gives it its name whole, so that a process killed (or a
// machine stopped) meanwhile leaves no empty or partial file under the name, only a temporary
// file, which RemoveTemporaryFiles removes later. Made of the Env's calls, so every wrapper of
// the Env sees (and may break) each of its steps.
class AtomicFile {
 public:
  // A file neither committed nor discarded is discarded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  Status Append(std::string_view data);
  // Flushes and closes the file, gives it its name as the policy says (path() is then the name
  // it got) and, when the policy says so, flushes the folder. On a failure before the file has
  // its name the message says which step failed and why ("cannot flush: ...", "cannot rename
  // the new file into place: ...") and the file stays under its temporary name for Discard; a
  // failure of the folder's flush leaves the file under its name.
  Status Commit();
  // Closes the file (what was gathered is dropped) and removes its temporary file; the
  // removal's failure, Ok when there is nothing (left) to remove.
  Status Discard();

  // The name asked for, until Commit gives the file a name (a numbered one, perhaps).
  const std::string& path() const { return path_; }
  // Where the file lies until it has its name; empty once it has one or is discarded.
  const std::string& temporaryPath() const { return temporaryPath_; }

 private:
  friend class Env;
  AtomicFile(Env* env, std::string folder, std::string name, const WritePolicy& policy);
  Status Publish();

  Env* env_;
  std::string folder_;
  std::string name_;
  WritePolicy policy_;
  std::string path_;
  std::string temporaryPath_;
  std::unique_ptr<WritableFile> file_;
};

class Env {
 public:
  virtual ~Env() = default;

  // The Env of the operating system.
  static Env* Default();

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
  // What has the name path: the entry itself (a symbolic link is kLink) unless followLinks,
  // else what it leads to (a link that leads nowhere is kMissing). Ok with kMissing when nothing
  // has the name; a failure when it cannot be looked up (kCauseAccessDenied for a folder on
  // the way that may not be entered).
  virtual Status DescribeEntry(const std::string& path, bool followLinks,
                               EntryDetails* details) = 0;
  // The absolute path of the folder or file at path, every symbolic link on the way resolved
  // (on Windows: made absolute, with "." and ".." resolved); the path must exist.
  virtual Status CanonicalPath(const std::string& path, std::string* canonical) = 0;
  // Whether two paths name the same file as the desktop compares names (case ignored).
  virtual bool SamePath(const std::string& a, const std::string& b) = 0;
  // The separator of path components: '\\' on Windows, '/' on POSIX.
  virtual char PathSeparator() const = 0;
  // The number of this process, which no other running process has.
  virtual unsigned long ProcessId() = 0;

  // Files. A failure's message is the system's reason alone unless the call says otherwise.
  //
  // Opens a file for reading; other programs may read but not write the file while it is
  // open. A folder or a device is no file to read (kCauseAccessDenied).
  virtual Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;
  // Reads the whole file into *contents. NotFound when there is no file; TooLarge ("larger
  // than N bytes") for a file of more than maxSize bytes; else IoError ("cannot open: ...",
  // "cannot read: ..."). Only a regular file is read (a symbolic link to one is followed):
  // anything else is refused before a byte is read, without waiting for a writer of a FIFO or
  // a device ("cannot read: not a regular file"; "cannot read: Is a directory").
  virtual Status ReadWholeFile(const std::string& path, uint64_t maxSize,
                               std::vector<uint8_t>* contents) = 0;
  // Creates a new file of kind, never one that is there (Exists, also when it appears between a
  // test and this call; a link at path, wherever it leads, too).
  virtual Status CreateNewFile(const std::string& path, NewFileKind kind,
                               std::unique_ptr<WritableFile>* file) = 0;
  // Opens the file at path for writing from its start: created when missing (the user's
  // alone), emptied when there. For a log written as it goes. Only a regular file is opened: a
  // symbolic link at path is refused, never followed ("it is a symbolic link"), and so is
  // anything else that is no regular file, without waiting for a reader of a FIFO ("it is not
  // a regular file").
  virtual Status OpenTruncated(const std::string& path, std::unique_ptr<WritableFile>* file) = 0;
  // Renames a file as mode says; the new name is written through to the disk as far as the
  // system allows.
  virtual Status Rename(const std::string& from, const std::string& to, RenameMode mode) = 0;
  // Removes a file (a link itself, never what it leads to); NotFound when nothing has the name.
  virtual Status RemoveFile(const std::string& path) = 0;
  // Gives the entry at path (what a link leads to) the permissions, as EntryDetails numbers
  // them (on Windows only whether it is read-only: no write bit).
  virtual Status SetPermissions(const std::string& path, uint32_t permissions) = 0;

  // Symbolic links.
  //
  // Where the symbolic link at path leads, as the link says it (on Windows: the absolute path
  // of what it leads to).
  virtual Status ReadLink(const std::string& path, std::string* target) = 0;
  // Makes a symbolic link at path that leads to target, never replacing anything at path
  // (Exists).
  virtual Status CreateLink(const std::string& target, const std::string& path) = 0;

  // Folders.
  //
  // Creates the folder and its missing parents unless it is there; the folders it makes are
  // the user's alone (0700 on POSIX). A folder that is there may be reached through a link
  // (the user's own arrangement of the home or the desktop folder). Exists when something that
  // is not a folder has the name ("it exists and is not a directory").
  virtual Status CreateFolders(const std::string& path) = 0;
  // Makes the folder path, the user's alone, and only when nothing has the name: Exists when
  // anything does (a folder, a file, a link wherever it leads), also when it appears between a
  // test and this call; so the folder is one that this call made. Its parent must exist.
  virtual Status CreateNewFolder(const std::string& path) = 0;
  // Removes a folder that the program made and the entries in it: a link at path is refused
  // and nothing it leads to is touched; each entry is removed itself (a link in the folder, not
  // what it leads to). A folder in it stops the removal, which leaves the rest. NotFound when
  // nothing has the name; else "cannot remove PATH: REASON".
  virtual Status RemoveFolderWithFiles(const std::string& path) = 0;
  // The entries of a folder ("" is the current one), without "." and "..", sorted by name
  // byte by byte ("cannot list it: ...").
  virtual Status ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) = 0;
  // Makes the names created, renamed and removed in folder durable, so that they survive a
  // crash of the system ("cannot open the directory to flush it: ...", "cannot flush the
  // directory: ..."). A file system that cannot flush a folder counts as success.
  virtual Status SyncFolder(const std::string& folder) = 0;

  // Locks.
  //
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
  // Starts writing the file name of folder atomically (AtomicFile): creates its temporary file
  // in folder, under the first name of policy.temporaryNames that nothing has. On failure
  // "cannot create a temporary file: ..." with the creation's cause.
  Status BeginAtomicWrite(const std::string& folder, const std::string& name,
                          const WritePolicy& policy, std::unique_ptr<AtomicFile>* file);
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
  // Removes the temporary files (regular files, IsTemporaryFileName of names) that an
  // interrupted atomic write left in folder; nothing when the folder cannot be listed. Each
  // that cannot be removed (and is still there) is handed to failed, when given, with the
  // removal's failure.
  // REQUIRES: no atomic write of names is in progress in folder (the caller holds the folder's
  // lock, or the folder is its own for the synchronization).
  void RemoveTemporaryFiles(const std::string& folder,
                            const TemporaryNames& names = kProgramTemporaryNames,
                            void (*failed)(const std::string& path,
                                           const Status& removal) = nullptr);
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
  Status DescribeEntry(const std::string& path, bool followLinks, EntryDetails* details) override {
    return target_->DescribeEntry(path, followLinks, details);
  }
  Status CanonicalPath(const std::string& path, std::string* canonical) override {
    return target_->CanonicalPath(path, canonical);
  }
  bool SamePath(const std::string& a, const std::string& b) override {
    return target_->SamePath(a, b);
  }
  char PathSeparator() const override { return target_->PathSeparator(); }
  unsigned long ProcessId() override { return target_->ProcessId(); }
  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    return target_->OpenForReading(path, file);
  }
  Status ReadWholeFile(const std::string& path, uint64_t maxSize,
                       std::vector<uint8_t>* contents) override {
    return target_->ReadWholeFile(path, maxSize, contents);
  }
  Status CreateNewFile(const std::string& path, NewFileKind kind,
                       std::unique_ptr<WritableFile>* file) override {
    return target_->CreateNewFile(path, kind, file);
  }
  Status OpenTruncated(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    return target_->OpenTruncated(path, file);
  }
  Status Rename(const std::string& from, const std::string& to, RenameMode mode) override {
    return target_->Rename(from, to, mode);
  }
  Status RemoveFile(const std::string& path) override { return target_->RemoveFile(path); }
  Status SetPermissions(const std::string& path, uint32_t permissions) override {
    return target_->SetPermissions(path, permissions);
  }
  Status ReadLink(const std::string& path, std::string* target) override {
    return target_->ReadLink(path, target);
  }
  Status CreateLink(const std::string& target, const std::string& path) override {
    return target_->CreateLink(target, path);
  }
  Status CreateFolders(const std::string& path) override { return target_->CreateFolders(path); }
  Status CreateNewFolder(const std::string& path) override {
    return target_->CreateNewFolder(path);
  }
  Status RemoveFolderWithFiles(const std::string& path) override {
    return target_->RemoveFolderWithFiles(path);
  }
  Status ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override {
    return target_->ListFolder(folder, entries);
  }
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
