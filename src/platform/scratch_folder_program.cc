// The removal of a scratch folder's tree, the same on every system (see scratch_folder.h).
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/scratch_folder.h"

namespace vornsync::platform {
namespace {

namespace fs = std::filesystem;

void RemoveTree(const fs::path& path) {
  std::error_code code;
  const fs::file_status status = fs::symlink_status(path, code);
  if (code || status.type() == fs::file_type::not_found) return;
  if (fs::is_directory(status)) {
    // A copy of a folder that its reader could not enter is made so; its owner may change that.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, code);
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, code), end; !code && it != end; it.increment(code)) {
      entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) RemoveTree(entry);
  } else if (fs::is_regular_file(status)) {
    // On Windows a read-only file cannot be removed; on POSIX this changes nothing that matters.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, code);
  }
  fs::remove(path, code);
}

}  // namespace

void RemoveFolderTree(const std::string& path) {
  if (!path.empty()) RemoveTree(fs::path(path));
}

}  // namespace vornsync::platform
