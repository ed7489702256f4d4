#include "platform/fault_env.h"

#include <cerrno>
#include <cstring>

namespace vornsync::platform {
namespace {

void SetCause(int* cause, int error) {
  if (cause != nullptr) *cause = CauseOfErrno(error);
}

class FaultReadableFile : public ReadableFile {
 public:
  FaultReadableFile(std::unique_ptr<ReadableFile> target, FaultSwitch* faults)
      : target_(std::move(target)), faults_(faults) {}

  bool Read(char* buffer, size_t size, size_t* got, int* cause) override {
    if (int error = faults_->Enter(SystemCall::kRead)) {
      *got = 0;
      SetCause(cause, error);
      return false;
    }
    return target_->Read(buffer, size, got, cause);
  }
  bool Seek(uint64_t offset, int* cause) override { return target_->Seek(offset, cause); }

 private:
  std::unique_ptr<ReadableFile> target_;
  FaultSwitch* faults_;
};

class FaultWritableFile : public WritableFile {
 public:
  FaultWritableFile(std::unique_ptr<WritableFile> target, FaultSwitch* faults)
      : target_(std::move(target)), faults_(faults) {}

  bool Write(const char* data, size_t size, int* cause) override {
    if (int error = faults_->Enter(SystemCall::kWrite)) {
      SetCause(cause, error);
      return false;
    }
    return target_->Write(data, size, cause);
  }
  // A close that fails leaves the file unflushed and closed, as the system's would.
  bool Close(int* cause) override {
    if (int error = faults_->Enter(SystemCall::kFlush)) {
      SetCause(cause, error);
      target_.reset();
      return false;
    }
    if (target_ == nullptr) {
      if (cause != nullptr) *cause = kCauseInvalidFile;
      return false;
    }
    return target_->Close(cause);
  }

 private:
  std::unique_ptr<WritableFile> target_;
  FaultSwitch* faults_;
};

class FaultAppendableFile : public AppendableFile {
 public:
  FaultAppendableFile(std::unique_ptr<AppendableFile> target, FaultSwitch* faults)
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
  std::unique_ptr<AppendableFile> target_;
  FaultSwitch* faults_;
};

}  // namespace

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
  switch (error) {
    case EEXIST:
      return Status::Exists(std::move(message));
    case ENOENT:
      return Status::NotFound(std::move(message));
    case EBUSY:
      return Status::Busy(std::move(message));
    default:
      return Status::IoError(std::move(message));
  }
}

FaultEnv::FaultEnv(Env* target, FaultSwitch* faults)
    : EnvWrapper(target), faults_(faults != nullptr ? faults : &FaultSwitch::Process()) {}

std::unique_ptr<ReadableFile> FaultEnv::OpenForReading(const std::string& path, int* cause) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    SetCause(cause, error);
    return nullptr;
  }
  std::unique_ptr<ReadableFile> file = target()->OpenForReading(path, cause);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultReadableFile>(std::move(file), faults_);
}

std::unique_ptr<WritableFile> FaultEnv::CreateExclusive(const std::string& path, int* cause) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    SetCause(cause, error);
    return nullptr;
  }
  std::unique_ptr<WritableFile> file = target()->CreateExclusive(path, cause);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultWritableFile>(std::move(file), faults_);
}

bool FaultEnv::RemoveFile(const std::string& path, int* cause) {
  if (int error = faults_->Enter(SystemCall::kRemove)) {
    SetCause(cause, error);
    return false;
  }
  return target()->RemoveFile(path, cause);
}

bool FaultEnv::RenameFile(const std::string& from, const std::string& to, int* cause) {
  if (int error = faults_->Enter(SystemCall::kRename)) {
    SetCause(cause, error);
    return false;
  }
  return target()->RenameFile(from, to, cause);
}

bool FaultEnv::ReplaceFile(const std::string& from, const std::string& to, int* cause) {
  if (int error = faults_->Enter(SystemCall::kRename)) {
    SetCause(cause, error);
    return false;
  }
  return target()->ReplaceFile(from, to, cause);
}

bool FaultEnv::ListFolder(const std::string& folder, std::vector<std::string>* names,
                          int* cause) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    names->clear();
    SetCause(cause, error);
    return false;
  }
  return target()->ListFolder(folder, names, cause);
}

bool FaultEnv::FlushFolder(const std::string& folder, int* cause) {
  for (SystemCall call : {SystemCall::kOpen, SystemCall::kFlush}) {
    if (int error = faults_->Enter(call)) {
      SetCause(cause, error);
      return false;
    }
  }
  return target()->FlushFolder(folder, cause);
}

Status FaultEnv::ReadWholeFile(const std::string& path, uint64_t maxSize,
                               std::vector<uint8_t>* contents) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    contents->clear();
    return StatusOfErrno(error, "cannot open: ");
  }
  if (int error = faults_->Enter(SystemCall::kRead)) {
    contents->clear();
    return StatusOfErrno(error, "cannot read: ");
  }
  return target()->ReadWholeFile(path, maxSize, contents);
}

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

Status FaultEnv::ListFolderEntries(const std::string& folder, std::vector<FolderEntry>* entries) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    entries->clear();
    return StatusOfErrno(error, "cannot list it: ");
  }
  return target()->ListFolderEntries(folder, entries);
}

Status FaultEnv::CreateNewFile(const std::string& path, std::unique_ptr<AppendableFile>* file) {
  if (int error = faults_->Enter(SystemCall::kOpen)) return StatusOfErrno(error, "");
  std::unique_ptr<AppendableFile> made;
  Status created = target()->CreateNewFile(path, &made);
  if (!created.ok()) return created;
  *file = std::make_unique<FaultAppendableFile>(std::move(made), faults_);
  return Status::Ok();
}

Status FaultEnv::OpenTruncated(const std::string& path, std::unique_ptr<AppendableFile>* file) {
  if (int error = faults_->Enter(SystemCall::kOpen)) return StatusOfErrno(error, "");
  std::unique_ptr<AppendableFile> opened;
  Status result = target()->OpenTruncated(path, &opened);
  if (!result.ok()) return result;
  *file = std::make_unique<FaultAppendableFile>(std::move(opened), faults_);
  return Status::Ok();
}

Status FaultEnv::Rename(const std::string& from, const std::string& to, WriteMode mode) {
  if (int error = faults_->Enter(SystemCall::kRename)) return StatusOfErrno(error, "");
  return target()->Rename(from, to, mode);
}

Status FaultEnv::RemoveEntry(const std::string& path) {
  if (int error = faults_->Enter(SystemCall::kRemove)) return StatusOfErrno(error, "");
  return target()->RemoveEntry(path);
}

Status FaultEnv::SyncFolder(const std::string& folder) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    return StatusOfErrno(error, "cannot open the directory to flush it: ");
  }
  if (int error = faults_->Enter(SystemCall::kFlush)) {
    return StatusOfErrno(error, "cannot flush the directory: ");
  }
  return target()->SyncFolder(folder);
}

Status FaultEnv::LockExclusively(const std::string& path, std::unique_ptr<FileLock>* lock) {
  if (int error = faults_->Enter(SystemCall::kOpen)) {
    return StatusOfErrno(error, "cannot open the lock file " + path + ": ");
  }
  return target()->LockExclusively(path, lock);
}

}  // namespace vornsync::platform
