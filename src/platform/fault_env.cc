#include "platform/fault_env.h"

#include <cerrno>
#include <cstring>

namespace vornsync::platform {
namespace {

class FaultReadableFile : public ReadableFile {
 public:
  FaultReadableFile(std::unique_ptr<ReadableFile> target, FaultSwitch* faults)
      : target_(std::move(target)), faults_(faults) {}

  Status Read(char* buffer, size_t size, size_t* got) override {
    if (int error = faults_->Enter(SystemCall::kRead)) {
      *got = 0;
      return StatusOfErrno(error, "");
    }
    return target_->Read(buffer, size, got);
  }
  Status Seek(uint64_t offset) override { return target_->Seek(offset); }

 private:
  std::unique_ptr<ReadableFile> target_;
  FaultSwitch* faults_;
};

// A sync that fails leaves the file unflushed, as the system's would.
class FaultWritableFile : public WritableFile {
 public:
  FaultWritableFile(std::unique_ptr<WritableFile> target, FaultSwitch* faults)
      : target_(std::move(target)), faults_(faults) {}

  Status Append(std::string_view data) override {
    if (int error = faults_->Enter(SystemCall::kWrite)) return StatusOfErrno(error, "");
    return target_->Append(data);
  }
  Status Sync() override {
    if (int error = faults_->Enter(SystemCall::kFlush)) return StatusOfErrno(error, "");
    return target_->Sync();
  }
  Status Close() override { return target_->Close(); }

 private:
  std::unique_ptr<WritableFile> target_;
  FaultSwitch* faults_;
};

}  // namespace

// Several errnos share one cause, so the mapping cannot be reversed: EEXIST and EACCES both give
// kCauseAccessDenied, though StatusOfErrno keeps EEXIST distinct.
int CauseOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return kCauseFileNotFound;
    case ENOTDIR:
    case EINVAL:
      return kCauseBadPath;
    case EMFILE:
      return kCauseTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EROFS:
    case EISDIR:
    case EBUSY:
      return kCauseAccessDenied;
    case EIO:
      return kCauseHardIO;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
    case EFBIG:
      return kCauseDiskFull;
    default:
      return kCauseGeneric;
  }
}

Status StatusOfErrno(int error, const std::string& context) {
  std::string message = context + std::strerror(error);
  const int cause = CauseOfErrno(error);
  switch (error) {
    case EEXIST:
      return Status::Exists(std::move(message)).WithCause(cause);
    case ENOENT:
      return Status::NotFound(std::move(message)).WithCause(cause);
    case EBUSY:
      return Status::Busy(std::move(message)).WithCause(cause);
    default:
      return Status::IoError(std::move(message)).WithCause(cause);
  }
}

// faults_ is never null after this, so the operations and faults() use it unchecked.
FaultEnv::FaultEnv(Env* target, FaultSwitch* faults)
    : EnvWrapper(target), faults_(faults != nullptr ? faults : &FaultSwitch::Process()) {}

Status FaultEnv::OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  if (int error = faults_->Enter(SystemCall::kOpen)) return StatusOfErrno(error, "");
  std::unique_ptr<ReadableFile> opened;
  if (Status result = target()->OpenForReading(path, &opened); !result.ok()) return result;
  *file = std::make_unique<FaultReadableFile>(std::move(opened), faults_);
  return Status::Ok();
}

Status FaultEnv::ReadWholeFile(const std::string& path, uint64_t maxSize,
                               std::vector<uint8_t>* contents) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    contents->clear();
    return StatusOfErrno(error, "cannot open: ");
  }
  // By now the open has been counted, so a read fault leaves both counters one higher.
  if (int error = faults_->Enter(SystemCall::kRead)) {
    contents->clear();
    return StatusOfErrno(error, "cannot read: ");
  }
  return target()->ReadWholeFile(path, maxSize, contents);
}

// Counts as one open however many folders the path makes necessary.
Status FaultEnv::CreateFolders(const std::string& path) {
  if (int error = faults_->Enter(SystemCall::kOpen)) return StatusOfErrno(error, "");
  return target()->CreateFolders(path);
}

Status FaultEnv::CreateNewFolder(const std::string& path) {
  if (int error = faults_->Enter(SystemCall::kOpen)) return StatusOfErrno(error, "");
  return target()->CreateNewFolder(path);
}

Status FaultEnv::RemoveFolderWithFiles(const std::string& path) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    return StatusOfErrno(error, "cannot remove " + path + ": ");
  }
  if (int error = faults_->Enter(SystemCall::kRemove)) {
    return StatusOfErrno(error, "cannot remove " + path + ": ");
  }
  return target()->RemoveFolderWithFiles(path);
}

Status FaultEnv::ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    entries->clear();
    return StatusOfErrno(error, "cannot list it: ");
  }
  return target()->ListFolder(folder, entries);
}

Status FaultEnv::CreateNewFile(const std::string& path, NewFileKind kind,
                               std::unique_ptr<WritableFile>* file) {
  if (int error = faults_->Enter(SystemCall::kOpen)) return StatusOfErrno(error, "");
  std::unique_ptr<WritableFile> made;
  if (Status created = target()->CreateNewFile(path, kind, &made); !created.ok()) return created;
  *file = std::make_unique<FaultWritableFile>(std::move(made), faults_);
  return Status::Ok();
}

Status FaultEnv::OpenTruncated(const std::string& path, std::unique_ptr<WritableFile>* file) {
  if (int error = faults_->Enter(SystemCall::kOpen)) return StatusOfErrno(error, "");
  std::unique_ptr<WritableFile> opened;
  if (Status result = target()->OpenTruncated(path, &opened); !result.ok()) return result;
  *file = std::make_unique<FaultWritableFile>(std::move(opened), faults_);
  return Status::Ok();
}

Status FaultEnv::Rename(const std::string& from, const std::string& to, RenameMode mode) {
  if (int error = faults_->Enter(SystemCall::kRename)) return StatusOfErrno(error, "");
  return target()->Rename(from, to, mode);
}

Status FaultEnv::RemoveFile(const std::string& path) {
  if (int error = faults_->Enter(SystemCall::kRemove)) return StatusOfErrno(error, "");
  return target()->RemoveFile(path);
}

// In an atomic write the new file takes the first open and the first flush, so a fault at open 2
// or flush 2 lands here, after the rename: the new contents are already in place although the
// write reports an error.
Status FaultEnv::SyncFolder(const std::string& folder) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    return StatusOfErrno(error, "cannot open the directory to flush it: ");
  }
  if (int error = faults_->Enter(SystemCall::kFlush)) {
    return StatusOfErrno(error, "cannot flush the directory: ");
  }
  return target()->SyncFolder(folder);
}

// Only the opening is counted. The lock itself is handed over unwrapped, and an injected fault
// leaves *lock as it was.
Status FaultEnv::LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    return StatusOfErrno(error, "cannot open the lock file " + path + ": ");
  }
  return target()->LockExclusively(path, lock);
}

}  // namespace vornsync::platform
