#include "hotsync/program/image_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "hotsync/services/home.h"
#include "hotsync/store/image_file_name.h"

namespace hotsync::program {

using vornsync::Status;
using vornsync::platform::Env;
using vornsync::platform::FolderEntry;

namespace {

// The first read of each file: a small file whole, of a larger one its header and list.
constexpr size_t kFirstRead = 64 * 1024;
// The pieces in which a file's bytes are read and handed on.
constexpr size_t kPieceSize = 64 * 1024;

}  // namespace

Status DatabaseFileSource::CopyTo(const std::function<Status(std::string_view)>& put,
                                  uint64_t* copied) {
  *copied = 0;
  auto failed = [&](const Status& read) {
    return Status::IoError("cannot read " + path_ + ": " + database::FileCauseText(read.cause()));
  };
  if (Status moved = file_->Seek(0); !moved.ok()) return failed(moved);
  const database::Bytes& checked = head_->bytes;
  std::vector<char> piece(kPieceSize);
  for (;;) {
    size_t got = 0;
    if (Status read = file_->Read(piece.data(), piece.size(), &got); !read.ok()) {
      return failed(read);
    }
    if (got == 0) break;
    // The bytes that were checked must come again as they were, and no more than the head
    // allows after them.
    if (*copied < checked.size()) {
      const size_t same = static_cast<size_t>(std::min<uint64_t>(got, checked.size() - *copied));
      if (std::memcmp(piece.data(), checked.data() + *copied, same) != 0) {
        return Status::Corrupt(path_ + " changed while it was read");
      }
    }
    *copied += got;
    if (*copied > head_->mostSize) return Status::Corrupt(path_ + " changed while it was read");
    if (Status taken = put(std::string_view(piece.data(), got)); !taken.ok()) return taken;
  }
  if (*copied < head_->leastSize || (head_->whole && *copied != head_->leastSize)) {
    return Status::Corrupt(path_ + " changed while it was read");
  }
  return Status::Ok();
}

Status DatabaseFileContent::WriteTo(vornsync::platform::WritableFile* file) {
  bool readFailed = true;  // unless put fails
  Status copied = source_->CopyTo(
      [&](std::string_view piece) {
        Status appended = file->Append(piece);
        if (!appended.ok()) readFailed = false;
        return appended;
      },
      &copied_);
  readFailure_ = copied.ok() || !readFailed ? Status::Ok() : copied;
  return copied;
}

Status ReadDatabaseFiles(Env* env, const std::string& folder,
                         const std::function<Status(DatabaseFileRead&)>& visit, FileBytes bytes) {
  std::vector<FolderEntry> entries;
  if (Status listed = env->ListFolder(folder, &entries); !listed.ok()) {
    return Status::IoError("cannot read " + folder + ": " + SystemReason(listed));
  }
  database::Bytes scratch;
  for (const FolderEntry& entry : entries) {
    if (vornsync::platform::IsTemporaryFileName(entry.name)) continue;
    if (!store::IsDatabaseFileName(entry.name)) continue;
    DatabaseFileRead file;
    file.fileName = entry.name;
    if (!entry.regularFile) {
      file.check = Status::Corrupt("not a regular file");
      if (Status visited = visit(file); !visited.ok()) return visited;
      continue;
    }
    const std::string path = env->JoinPath(folder, entry.name);
    std::unique_ptr<vornsync::platform::ReadableFile> opened;
    const int cause = env->OpenForReading(path, &opened).cause();
    // Removed by a synchronization since the listing: its database is gone.
    if (opened == nullptr && cause == vornsync::platform::kCauseFileNotFound) continue;
    if (opened == nullptr) {
      return Status::IoError("cannot read " + path + ": " +
                             SystemReason(Status::IoError(database::FileCauseText(cause))));
    }
    database::DatabaseFileHead head;
    Status read = database::ReadDatabaseFileHead(opened.get(), kFirstRead, &scratch, &head);
    if (read.IsTooLarge()) {
      return Status::TooLarge("cannot read " + path + ": it is " + read.message() +
                              ", more than a database file can hold");
    }
    if (!read.ok()) return Status::IoError("cannot read " + path + ": " + SystemReason(read));
    file.check = head.check;
    file.summary = std::move(head.summary);
    file.headerName = HeaderName(head.bytes);
    DatabaseFileSource source(opened.get(), path, &head);
    if (file.check.ok()) {
      if (bytes == FileBytes::kInPieces) {
        file.source = &source;
      } else if (head.whole) {
        file.bytes = head.bytes;
      } else {
        // At most the bytes that the head allows: a well-formed file is no larger.
        file.bytes.reserve(static_cast<size_t>(head.leastSize));
        uint64_t copied = 0;
        Status whole = source.CopyTo(
            [&file](std::string_view piece) {
              file.bytes.insert(file.bytes.end(), piece.begin(), piece.end());
              return Status::Ok();
            },
            &copied);
        if (!whole.ok()) return whole;
      }
    }
    if (Status visited = visit(file); !visited.ok()) return visited;
  }
  return Status::Ok();
}

std::string HeaderName(const database::Bytes& bytes) {
  constexpr size_t kNameField = 32;
  size_t length = 0;
  while (length < kNameField && length < bytes.size() && bytes[length] != 0) ++length;
  if (length == kNameField || length == bytes.size()) return "";
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

std::string SystemReason(const Status& failure) {
  std::string reason = failure.message();
  // At most one step is cut, and only at the start. "cannot write: No space left on device" is not
  // listed, so it stays whole, inner capital included.
  for (const char* step : {"cannot open: ", "cannot read: ", "cannot list it: "}) {
    if (reason.rfind(step, 0) == 0) {
      reason.erase(0, std::strlen(step));
      break;
    }
  }
  if (reason.size() >= 2 && reason[0] >= 'A' && reason[0] <= 'Z' && reason[1] >= 'a' &&
      reason[1] <= 'z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

Status ImageFolder(const GlobalOptions& global, const CommandLine& line, std::string* folder,
                   bool* isHomeImage) {
  *folder = line.Value("--handheld");
  *isHomeImage = folder->empty();
  if (!folder->empty()) return Status::Ok();
  std::string home;
  if (Status prepared = PrepareHome(global, false, &home); !prepared.ok()) return prepared;
  *folder = services::HomePaths{home}.handheld();
  return Status::Ok();
}

Status RemoveFolderOfFiles(Env* env, const std::string& folder) {
  return env->RemoveFolderWithFiles(folder);
}

void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  std::string trimmed = path;
  // Without this, "a/b/" would give an empty name; now it gives "a" and "b". A lone "/" is kept.
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) {
    trimmed.pop_back();
  }
  const std::filesystem::path parsed(trimmed);
  *name = parsed.filename().string();
  *folder = parsed.has_parent_path() ? parsed.parent_path().string() : ".";
}

}  // namespace hotsync::program
