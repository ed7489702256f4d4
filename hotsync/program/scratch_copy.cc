#include "hotsync/program/scratch_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include "hotsync/description/text_escape.h"
#include "platform/env.h"

namespace hotsync::program {
namespace {

namespace fs = std::filesystem;
using vornsync::Status;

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

std::string Shown(const fs::path& path) { return description::TerminalText(path.string()); }

std::string ErrnoReason(int error) { return std::generic_category().message(error); }

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File OpenFile(const fs::path& path, const char* mode) {
  return File(std::fopen(path.string().c_str(), mode), std::fclose);
}

Status CannotMake(const fs::path& path, const std::error_code& code) {
  return Status::IoError("cannot make " + Shown(path) + ": " + code.message());
}

FileSignature NameOnly() { return FileSignature{0, 0, FileSignature::Kind::kName}; }

FileSignature LinkTo(const std::string& target) {
  ContentHash hash;
  hash.Add(target.data(), target.size());
  return FileSignature{target.size(), hash.value(), FileSignature::Kind::kLink};
}

// An empty file of the name, with the permissions given (none: no one may read it).
Status MakeEmptyFile(const fs::path& path, std::optional<fs::perms> perms) {
  File file = OpenFile(path, "wb");
  if (file == nullptr || std::fclose(file.release()) != 0) {
    return Status::IoError("cannot make " + Shown(path) + ": " + ErrnoReason(errno));
  }
  std::error_code code;
  if (perms) fs::permissions(path, *perms, code);
  return Status::Ok();
}

// The size and hash of a file's bytes, read in pieces; false when it cannot be read.
bool HashFile(const fs::path& path, FileSignature* signature) {
  File file = OpenFile(path, "rb");
  if (file == nullptr) return false;
  std::vector<char> piece(kCopyPiece);
  ContentHash hash;
  uint64_t size = 0;
  size_t got;
  while ((got = std::fread(piece.data(), 1, piece.size(), file.get())) > 0) {
    hash.Add(piece.data(), got);
    size += got;
  }
  if (std::ferror(file.get())) return false;
  *signature = FileSignature{size, hash.value(), FileSignature::Kind::kFile};
  return true;
}

}  // namespace

bool IsProgramFileName(const std::string& name) {
  return name == kLockFileName || vornsync::platform::IsTemporaryFileName(name) ||
         (StartsWith(name, kProgramFilePrefix) && EndsWith(name, kLockFileSuffix));
}

FolderCopy::FolderCopy(fs::path real, fs::path copy)
    : real_(std::move(real)), copy_(std::move(copy)) {}

Status FolderCopy::MakeFolder(const fs::path& relative, bool* made) {
  *made = false;
  fs::path walked;
  for (const fs::path& component : relative) {
    walked /= component;
    std::error_code code;
    // As the synchronization reaches it: through a link too.
    if (!fs::is_directory(fs::status(real_ / walked, code))) return Status::Ok();
    const fs::path target = copy_ / walked;
    const fs::file_status there = fs::symlink_status(target, code);
    if (fs::is_directory(there)) continue;
    if (fs::exists(there)) return Status::Ok();
    // One folder at a time: nothing is made again outside a scratch folder that was removed.
    if (!fs::create_directory(target, code)) return CannotMake(target, code);
    folders_.insert(walked.generic_string());
  }
  *made = true;
  return Status::Ok();
}

Status FolderCopy::MakeFolders(const std::string& relative) {
  const fs::path folder = fs::path(relative).lexically_normal();
  if (folder.empty() || folder == ".") return Status::Ok();
  bool made = false;
  return MakeFolder(folder, &made);
}

Status FolderCopy::CopyEntry(const std::string& relative, Content content) {
  const fs::path path = fs::path(relative).lexically_normal();
  bool reached = true;
  if (path.has_parent_path()) {
    if (Status made = MakeFolder(path.parent_path(), &reached); !made.ok()) return made;
  }
  std::error_code code;
  if (!reached || fs::exists(fs::symlink_status(copy_ / path, code))) return Status::Ok();
  return Mirror(path, content);
}

Status FolderCopy::Mirror(const fs::path& relative, Content content) {
  const fs::path source = real_ / relative;
  const fs::path target = copy_ / relative;
  const std::string key = relative.generic_string();
  std::error_code code;
  const fs::file_status status = fs::symlink_status(source, code);
  if (code == std::errc::permission_denied) {
    copied_[key] = {NameOnly(), {}};
    return MakeEmptyFile(target, fs::perms::none);
  }
  if (code || status.type() == fs::file_type::not_found) return Status::Ok();
  if (fs::is_symlink(status)) {
    fs::path leads = fs::read_symlink(source, code);
    if (code) return Status::Ok();
    // Where the real link leads, also from the copy's place.
    if (leads.is_relative()) leads = source.parent_path() / leads;
    fs::create_symlink(leads, target, code);
    if (code) return CannotMake(target, code);
    copied_[key] = {LinkTo(leads.string()), {}};
    return Status::Ok();
  }
  if (fs::is_directory(status)) {
    if (!fs::create_directory(target, code)) return CannotMake(target, code);
    copied_[key] = {NameOnly(), {}};
    return Status::Ok();
  }
  if (!fs::is_regular_file(status) || content == Content::kNameOnly) {
    copied_[key] = {NameOnly(), {}};
    return MakeEmptyFile(target, std::nullopt);
  }
  bool opened = false;
  FileSignature signature;
  if (Status done = CopyBytes(source, target, &opened, &signature); !done.ok()) return done;
  if (!opened) {
    // Unreadable: an empty file that refuses its reader as the real one does.
    copied_[key] = {NameOnly(), {}};
    return MakeEmptyFile(target, status.permissions());
  }
  fs::permissions(target, status.permissions(), code);
  copied_[key] = {signature, fs::last_write_time(target, code)};
  return Status::Ok();
}

Status FolderCopy::CopyBytes(const fs::path& source, const fs::path& target, bool* opened,
                             FileSignature* signature) {
  File in = OpenFile(source, "rb");
  *opened = in != nullptr;
  if (in == nullptr) return Status::Ok();
  File out = OpenFile(target, "wb");
  if (out == nullptr) {
    return Status::IoError("cannot make " + Shown(target) + ": " + ErrnoReason(errno));
  }
  std::vector<char> piece(kCopyPiece);
  ContentHash hash;
  uint64_t size = 0;
  size_t got;
  while ((got = std::fread(piece.data(), 1, piece.size(), in.get())) > 0) {
    hash.Add(piece.data(), got);
    size += got;
    if (std::fwrite(piece.data(), 1, got, out.get()) != got) {
      return Status::IoError("cannot write " + Shown(target) + ": " + ErrnoReason(errno));
    }
  }
  if (std::ferror(in.get())) {
    return Status::IoError("cannot read " + Shown(source) + ": " + ErrnoReason(errno));
  }
  if (std::fclose(out.release()) != 0) {
    return Status::IoError("cannot write " + Shown(target) + ": " + ErrnoReason(errno));
  }
  *signature = FileSignature{size, hash.value(), FileSignature::Kind::kFile};
  return Status::Ok();
}

Status FolderCopy::CopyEach(const std::string& relative,
                            const std::function<bool(const std::string&)>& wanted,
                            Content content) {
  const fs::path folder = fs::path(relative).lexically_normal();
  bool reached = true;
  if (!folder.empty() && folder != ".") {
    if (Status made = MakeFolder(folder, &reached); !made.ok()) return made;
  }
  if (!reached) return Status::Ok();
  const fs::path base = folder == "." ? fs::path() : folder;
  std::error_code code;
  fs::directory_iterator entries(real_ / base, code);
  if (code) {
    const fs::file_status status = fs::status(real_ / base, code);
    if (!code) restricted_.emplace_back(copy_ / base, status.permissions());
    return Status::Ok();
  }
  for (; entries != fs::directory_iterator(); entries.increment(code)) {
    if (code) break;
    const std::string name = entries->path().filename().string();
    if (!wanted(name)) continue;
    std::error_code there;
    if (fs::exists(fs::symlink_status(copy_ / base / name, there))) continue;
    if (Status copied = Mirror(base / name, content); !copied.ok()) return copied;
  }
  if (code) return Status::IoError("cannot read " + Shown(real_ / base) + ": " + code.message());
  return Status::Ok();
}

Status FolderCopy::CopyNames(const std::string& relative) {
  const std::string key = fs::path(relative).lexically_normal().generic_string();
  if (!namesCopied_.insert(key).second) return Status::Ok();
  return CopyEach(
      relative, [](const std::string& name) { return !IsProgramFileName(name); },
      Content::kNameOnly);
}

void FolderCopy::Finish() {
  for (const auto& [path, perms] : restricted_) {
    std::error_code code;
    fs::permissions(path, perms, code);
  }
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
  Scan(fs::path(), &files);
  std::sort(files.begin(), files.end());
  return files;
}

void FolderCopy::Scan(const fs::path& relative, FolderFiles* files) const {
  std::error_code code;
  for (fs::directory_iterator entries(copy_ / relative, code), end; !code && entries != end;
       entries.increment(code)) {
    // The lock files that the synchronization of the copies takes are no change to show.
    if (IsProgramFileName(entries->path().filename().string())) continue;
    const fs::path path = relative / entries->path().filename();
    const std::string key = path.generic_string();
    const auto copied = copied_.find(key);
    std::error_code statusCode;
    const fs::file_status status = entries->symlink_status(statusCode);
    if (statusCode) continue;
    if (fs::is_symlink(status)) {
      files->emplace_back(key, LinkTo(fs::read_symlink(entries->path(), statusCode).string()));
    } else if (fs::is_directory(status)) {
      // A folder made to hold copies is looked into; a copied one is known by its name.
      if (copied == copied_.end() && folders_.count(key) != 0) {
        Scan(path, files);
      } else {
        files->emplace_back(key, NameOnly());
      }
    } else if (!fs::is_regular_file(status)) {
      files->emplace_back(key, NameOnly());
    } else {
      const uint64_t size = entries->file_size(statusCode);
      FileSignature signature = NameOnly();
      if (copied != copied_.end() && copied->second.signature.kind == FileSignature::Kind::kFile &&
          copied->second.signature.size == size &&
          copied->second.modified == entries->last_write_time(statusCode)) {
        signature = copied->second.signature;  // the copy as it was made
      } else if (copied != copied_.end() &&
                 copied->second.signature.kind == FileSignature::Kind::kName && size == 0) {
        signature = copied->second.signature;  // still the empty file of a name
      } else if (!HashFile(entries->path(), &signature)) {
        signature = NameOnly();
      }
      files->emplace_back(key, signature);
    }
  }
}

}  // namespace hotsync::program
