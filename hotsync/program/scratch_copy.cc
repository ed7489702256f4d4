#include "hotsync/program/scratch_copy.h"

#include <algorithm>
#include <memory>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/folder_paths.h"

namespace hotsync::program {
namespace {

using vornsync::Status;
using vornsync::platform::EntryDetails;
using vornsync::platform::Env;
using vornsync::platform::FolderEntry;
using vornsync::platform::PathStatus;
using vornsync::platform::ReadableFile;
using vornsync::platform::WritableFile;
using Kind = vornsync::platform::EntryDetails::Kind;

// The lock file of an image or folder that a synchronization holds, and the prefix of such
// lock files in general.
constexpr char kLockFileName[] = ".hotsync.lock";
constexpr char kProgramFilePrefix[] = ".hotsync";
constexpr char kLockFileSuffix[] = ".lock";
// The piece of a file that is read and written at a time.
constexpr size_t kCopyPiece = 64 * 1024;

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Shown(const std::string& path) { return description::TerminalText(path); }

Status CannotMake(const std::string& path, const Status& failure) {
  return Status::IoError("cannot make " + Shown(path) + ": " + failure.message());
}

// A link's target that leads from the link's folder, not from the current one.
bool IsRelativeTarget(const std::string& target) {
  return !target.empty() && target[0] != '/' && target[0] != '\\' &&
         !(target.size() > 1 && target[1] == ':');
}

// The components joined by '/', as the keys of what was copied are.
std::string KeyOf(const std::vector<std::string>& relative) {
  std::string key;
  for (const std::string& component : relative) key += (key.empty() ? "" : "/") + component;
  return key;
}

FileSignature NameOnly() { return FileSignature{0, 0, FileSignature::Kind::kName}; }

FileSignature LinkTo(const std::string& target) {
  ContentHash hash;
  hash.Add(target.data(), target.size());
  return FileSignature{target.size(), hash.value(), FileSignature::Kind::kLink};
}

// An empty file of the name, with the permissions given (0: no one may read it), or as new
// files are made.
Status MakeEmptyFile(Env* env, const std::string& path, const uint32_t* permissions) {
  std::unique_ptr<WritableFile> file;
  Status made = env->CreateNewFile(path, vornsync::platform::NewFileKind::kDesktopDocument, &file);
  if (made.ok()) made = file->Close();
  if (!made.ok()) return CannotMake(path, made);
  if (permissions != nullptr) env->SetPermissions(path, *permissions);
  return Status::Ok();
}

// The size and hash of a file's bytes, read in pieces; false when it cannot be read.
bool HashFile(Env* env, const std::string& path, FileSignature* signature) {
  std::unique_ptr<ReadableFile> file;
  if (!env->OpenForReading(path, &file).ok()) return false;
  std::vector<char> piece(kCopyPiece);
  ContentHash hash;
  uint64_t size = 0;
  for (;;) {
    size_t got = 0;
    if (!file->Read(piece.data(), piece.size(), &got).ok()) return false;
    if (got == 0) break;
    hash.Add(piece.data(), got);
    size += got;
  }
  *signature = FileSignature{size, hash.value(), FileSignature::Kind::kFile};
  return true;
}

}  // namespace

bool IsProgramFileName(const std::string& name) {
  return name == kLockFileName || vornsync::platform::IsTemporaryFileName(name) ||
         (StartsWith(name, kProgramFilePrefix) && EndsWith(name, kLockFileSuffix));
}

FolderCopy::FolderCopy(std::string real, std::string copy)
    : env_(vornsync::platform::CurrentEnv()), real_(std::move(real)), copy_(std::move(copy)) {}

FolderCopy::Relative FolderCopy::Split(const std::string& relative) const {
  return PathComponents(relative, env_->PathSeparator());
}

std::string FolderCopy::PathIn(const std::string& root, const Relative& relative) const {
  std::string path = root;
  for (const std::string& component : relative) path = env_->JoinPath(path, component);
  return path;
}

Status FolderCopy::MakeFolder(const Relative& relative, bool* made) {
  *made = false;
  Relative walked;
  for (const std::string& component : relative) {
    walked.push_back(component);
    // As the synchronization reaches it: through a link too.
    if (env_->QueryPath(PathIn(real_, walked)) != PathStatus::kDirectory) return Status::Ok();
    const std::string target = PathIn(copy_, walked);
    if (env_->QueryEntry(target) == PathStatus::kDirectory) continue;
    if (env_->EntryExists(target)) return Status::Ok();
    // One folder at a time: nothing is made again outside a scratch folder that was removed.
    if (Status madeOne = env_->CreateNewFolder(target); !madeOne.ok()) {
      return CannotMake(target, madeOne);
    }
    folders_.insert(KeyOf(walked));
  }
  *made = true;
  return Status::Ok();
}

Status FolderCopy::MakeFolders(const std::string& relative) {
  const Relative folder = Split(relative);
  if (folder.empty()) return Status::Ok();
  bool made = false;
  return MakeFolder(folder, &made);
}

Status FolderCopy::CopyEntry(const std::string& relative, Content content) {
  const Relative path = Split(relative);
  if (path.empty()) return Status::Ok();
  bool reached = true;
  if (path.size() > 1) {
    if (Status made = MakeFolder(Relative(path.begin(), path.end() - 1), &reached); !made.ok()) {
      return made;
    }
  }
  if (!reached || env_->EntryExists(PathIn(copy_, path))) return Status::Ok();
  return Mirror(path, content);
}

Status FolderCopy::Mirror(const Relative& relative, Content content) {
  const std::string source = PathIn(real_, relative);
  const std::string target = PathIn(copy_, relative);
  const std::string key = KeyOf(relative);
  EntryDetails details;
  if (Status described = env_->DescribeEntry(source, false, &details); !described.ok()) {
    if (described.cause() != vornsync::platform::kCauseAccessDenied) return Status::Ok();
    copied_[key] = {NameOnly(), 0};
    const uint32_t none = 0;
    return MakeEmptyFile(env_, target, &none);
  }
  switch (details.kind) {
    case Kind::kMissing:
      return Status::Ok();
    case Kind::kLink:
      return MirrorLink(source, target, key);
    case Kind::kFolder:
      if (Status made = env_->CreateNewFolder(target); !made.ok()) return CannotMake(target, made);
      copied_[key] = {NameOnly(), 0};
      return Status::Ok();
    case Kind::kFile:
      if (content == Content::kBytes) return MirrorFile(source, target, key, details.permissions);
      break;
    case Kind::kOther:
      break;
  }
  copied_[key] = {NameOnly(), 0};
  return MakeEmptyFile(env_, target, nullptr);
}

Status FolderCopy::MirrorLink(const std::string& source, const std::string& target,
                              const std::string& key) {
  std::string leads;
  if (!env_->ReadLink(source, &leads).ok()) return Status::Ok();
  // Where the real link leads, also from the copy's place.
  if (IsRelativeTarget(leads)) {
    const size_t end = source.find_last_of(std::string("/") + env_->PathSeparator());
    leads = env_->JoinPath(end == std::string::npos ? "." : source.substr(0, end), leads);
  }
  if (Status made = env_->CreateLink(leads, target); !made.ok()) return CannotMake(target, made);
  copied_[key] = {LinkTo(leads), 0};
  return Status::Ok();
}

Status FolderCopy::MirrorFile(const std::string& source, const std::string& target,
                              const std::string& key, uint32_t permissions) {
  bool opened = false;
  FileSignature signature;
  if (Status done = CopyBytes(source, target, &opened, &signature); !done.ok()) return done;
  if (!opened) {
    // Unreadable: an empty file that refuses its reader as the real one does.
    copied_[key] = {NameOnly(), 0};
    return MakeEmptyFile(env_, target, &permissions);
  }
  env_->SetPermissions(target, permissions);
  EntryDetails copy;
  env_->DescribeEntry(target, false, &copy);
  copied_[key] = {signature, copy.modified};
  return Status::Ok();
}

Status FolderCopy::CopyBytes(const std::string& source, const std::string& target, bool* opened,
                             FileSignature* signature) {
  std::unique_ptr<ReadableFile> in;
  *opened = env_->OpenForReading(source, &in).ok();
  if (!*opened) return Status::Ok();
  std::unique_ptr<WritableFile> out;
  if (Status made =
          env_->CreateNewFile(target, vornsync::platform::NewFileKind::kDesktopDocument, &out);
      !made.ok()) {
    return CannotMake(target, made);
  }
  std::vector<char> piece(kCopyPiece);
  ContentHash hash;
  uint64_t size = 0;
  for (;;) {
    size_t got = 0;
    if (Status read = in->Read(piece.data(), piece.size(), &got); !read.ok()) {
      return Status::IoError("cannot read " + Shown(source) + ": " + read.message());
    }
    if (got == 0) break;
    hash.Add(piece.data(), got);
    size += got;
    if (Status written = out->Append(std::string_view(piece.data(), got)); !written.ok()) {
      return Status::IoError("cannot write " + Shown(target) + ": " + written.message());
    }
  }
  if (Status closed = out->Close(); !closed.ok()) {
    return Status::IoError("cannot write " + Shown(target) + ": " + closed.message());
  }
  *signature = FileSignature{size, hash.value(), FileSignature::Kind::kFile};
  return Status::Ok();
}

Status FolderCopy::CopyEach(const std::string& relative,
                            const std::function<bool(const std::string&)>& wanted,
                            Content content) {
  const Relative folder = Split(relative);
  bool reached = true;
  if (!folder.empty()) {
    if (Status made = MakeFolder(folder, &reached); !made.ok()) return made;
  }
  if (!reached) return Status::Ok();
  std::vector<FolderEntry> entries;
  if (!env_->ListFolder(PathIn(real_, folder), &entries).ok()) {
    EntryDetails details;
    if (env_->DescribeEntry(PathIn(real_, folder), true, &details).ok() &&
        details.kind != Kind::kMissing) {
      restricted_.emplace_back(PathIn(copy_, folder), details.permissions);
    }
    return Status::Ok();
  }
  for (const FolderEntry& entry : entries) {
    if (!wanted(entry.name)) continue;
    Relative path = folder;
    path.push_back(entry.name);
    if (env_->EntryExists(PathIn(copy_, path))) continue;
    if (Status copied = Mirror(path, content); !copied.ok()) return copied;
  }
  return Status::Ok();
}

Status FolderCopy::CopyNames(const std::string& relative) {
  if (!namesCopied_.insert(KeyOf(Split(relative))).second) return Status::Ok();
  return CopyEach(
      relative, [](const std::string& name) { return !IsProgramFileName(name); },
      Content::kNameOnly);
}

void FolderCopy::Finish() {
  for (const auto& [path, permissions] : restricted_) env_->SetPermissions(path, permissions);
  restricted_.clear();
}

FolderFiles FolderCopy::Before() const {
  FolderFiles files;
  files.reserve(copied_.size());
  for (const auto& [path, copied] : copied_) files.emplace_back(path, copied.signature);
  return files;
}

FolderFiles FolderCopy::After() const {
  FolderFiles files;
  Scan(Relative(), &files);
  std::sort(files.begin(), files.end());
  return files;
}

void FolderCopy::Scan(const Relative& relative, FolderFiles* files) const {
  std::vector<FolderEntry> entries;
  if (!env_->ListFolder(PathIn(copy_, relative), &entries).ok()) return;
  for (const FolderEntry& entry : entries) {
    // The lock files that the synchronization of the copies takes are no change to show.
    if (IsProgramFileName(entry.name)) continue;
    Relative path = relative;
    path.push_back(entry.name);
    const std::string key = KeyOf(path);
    const std::string where = PathIn(copy_, path);
    EntryDetails details;
    if (!env_->DescribeEntry(where, false, &details).ok()) continue;
    if (details.kind == Kind::kLink) {
      std::string leads;
      env_->ReadLink(where, &leads);
      files->emplace_back(key, LinkTo(leads));
    } else if (details.kind == Kind::kFolder) {
      // A folder made to hold copies is looked into; a copied one is known by its name.
      if (copied_.count(key) == 0 && folders_.count(key) != 0) {
        Scan(path, files);
      } else {
        files->emplace_back(key, NameOnly());
      }
    } else if (details.kind == Kind::kFile) {
      files->emplace_back(key, ScannedFile(where, key, details));
    } else if (details.kind == Kind::kOther) {
      files->emplace_back(key, NameOnly());
    }
  }
}

FileSignature FolderCopy::ScannedFile(const std::string& path, const std::string& key,
                                      const EntryDetails& details) const {
  const auto copied = copied_.find(key);
  if (copied != copied_.end()) {
    const FileSignature& signature = copied->second.signature;
    if (signature.kind == FileSignature::Kind::kFile && signature.size == details.size &&
        copied->second.modified == details.modified) {
      return signature;  // the copy as it was made
    }
    if (signature.kind == FileSignature::Kind::kName && details.size == 0) {
      return signature;  // still the empty file of a name
    }
  }
  FileSignature signature;
  if (!HashFile(env_, path, &signature)) return NameOnly();
  return signature;
}

}  // namespace hotsync::program
