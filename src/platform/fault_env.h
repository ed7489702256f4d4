// An Env that fails chosen calls of another, for tests and on any system: each operation
// counts as one or more calls of the fault switch's kinds, and a call that the switch fails
// fails the operation (before the wrapped Env is reached) with the injected errno. So faults
// can be injected over the in-memory Env, and on Windows, with the vocabulary and the
// VORNSYNC_FAULTS positions of the POSIX layer.
//
// The operations and the calls they count, in order:
//   open:   OpenForReading, CreateExclusive, ListFolder, FlushFolder (then flush),
//           ReadWholeFile (then read), CreateFolders, CreateNewFolder, ListFolderEntries,
//           CreateNewFile, OpenTruncated, SyncFolder (then flush), LockExclusively,
//           RemoveFolderWithFiles (then remove)
//   read:   ReadableFile::Read, ReadWholeFile (after its open)
//   write:  WritableFile::Write, AppendableFile::Append
//   flush:  WritableFile::Close, AppendableFile::Sync, FlushFolder and SyncFolder (after their
//           open)
//   rename: RenameFile, ReplaceFile, Rename
//   remove: RemoveFile, RemoveEntry, RemoveFolderWithFiles (after its open)
// No operation counts as link. WriteFileAtomically and RemoveTemporaryFiles are made of the
// calls above, so a fault can fall on any step of them.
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

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path, int* cause) override;
  std::unique_ptr<WritableFile> CreateExclusive(const std::string& path, int* cause) override;
  bool RemoveFile(const std::string& path, int* cause) override;
  bool RenameFile(const std::string& from, const std::string& to, int* cause) override;
  bool ReplaceFile(const std::string& from, const std::string& to, int* cause) override;
  bool ListFolder(const std::string& folder, std::vector<std::string>* names,
                  int* cause) override;
  bool FlushFolder(const std::string& folder, int* cause) override;

  Status ReadWholeFile(const std::string& path, uint64_t maxSize,
                       std::vector<uint8_t>* contents) override;
  Status CreateFolders(const std::string& path) override;
  Status CreateNewFolder(const std::string& path) override;
  Status RemoveFolderWithFiles(const std::string& path) override;
  Status ListFolderEntries(const std::string& folder, std::vector<FolderEntry>* entries) override;
  Status CreateNewFile(const std::string& path, std::unique_ptr<AppendableFile>* file) override;
  Status OpenTruncated(const std::string& path, std::unique_ptr<AppendableFile>* file) override;
  Status Rename(const std::string& from, const std::string& to, WriteMode mode) override;
  Status RemoveEntry(const std::string& path) override;
  Status SyncFolder(const std::string& folder) override;
  Status LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) override;

 private:
  FaultSwitch* faults_;
};

// The cause a conduit call reports for an errno (the POSIX layer's numbering).
int CauseOfErrno(int error);
// The Status of an injected errno: Exists for EEXIST, NotFound for ENOENT, Busy for EBUSY,
// else IoError; the message is context + the errno's text.
Status StatusOfErrno(int error, const std::string& context);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_FAULT_ENV_H_
