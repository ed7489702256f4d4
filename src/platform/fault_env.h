// An Env that fails chosen calls of another, for tests and on any system: each operation
// counts as one or more calls of the fault switch's kinds, and a call that the switch fails
// fails the operation (before the wrapped Env is reached) with the injected errno. So faults
// can be injected over the in-memory Env, and on Windows, with the vocabulary and the
// VORNSYNC_FAULTS positions of the POSIX layer.
//
// The operations and the calls they count, in order:
//   open:   OpenForReading, ReadWholeFile (then read), CreateNewFile, OpenTruncated,
//           CreateFolders, CreateNewFolder, RemoveFolderWithFiles (then remove), ListFolder,
//           SyncFolder (then flush), LockExclusively
//   read:   ReadableFile::Read, ReadWholeFile (after its open)
//   write:  WritableFile::Append
//   flush:  WritableFile::Sync, SyncFolder (after its open)
//   rename: Rename
//   remove: RemoveFile, RemoveFolderWithFiles (after its open)
// No operation counts as link. The atomic writes (AtomicFile, WriteFileAtomically) and
// RemoveTemporaryFiles are made of the calls above, so a fault can fall on any step of them.
#ifndef VORNSYNC_PLATFORM_FAULT_ENV_H_
#define VORNSYNC_PLATFORM_FAULT_ENV_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fault_switch.h"

namespace vornsync::platform {

class FaultEnv : public EnvWrapper {
 public:
  // Consults faults, or this library's process switch (FaultSwitch::Process()) when null.
  // Over the operating system's Env, a call counts twice in the process switch: once here and
  // once in the POSIX layer; give such a FaultEnv a switch of its own.
  explicit FaultEnv(Env* target, FaultSwitch* faults = nullptr);

  FaultSwitch& faults() { return *faults_; }

  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status ReadWholeFile(const std::string& path, uint64_t maxSize,
                       std::vector<uint8_t>* contents) override;
  Status CreateNewFile(const std::string& path, NewFileKind kind,
                       std::unique_ptr<WritableFile>* file) override;
  Status OpenTruncated(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status Rename(const std::string& from, const std::string& to, RenameMode mode) override;
  Status RemoveFile(const std::string& path) override;
  Status CreateFolders(const std::string& path) override;
  Status CreateNewFolder(const std::string& path) override;
  Status RemoveFolderWithFiles(const std::string& path) override;
  Status ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override;
  Status SyncFolder(const std::string& folder) override;
  Status LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) override;

 private:
  FaultSwitch* faults_;
};

// The cause of an errno, as the POSIX layer numbers it.
int CauseOfErrno(int error);
// The Status of an injected errno: Exists for EEXIST, NotFound for ENOENT, Busy for EBUSY,
// else IoError; the message is context + the errno's text, the cause CauseOfErrno's.
Status StatusOfErrno(int error, const std::string& context);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_FAULT_ENV_H_
