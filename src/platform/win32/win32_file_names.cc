// File names on Windows: the ANSI file functions take desktop text as it is; a name holds at
// most 255 characters and a whole path at most MAX_PATH - 1 (no path here has the "\\?\"
// prefix that would lift that limit).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/file_names.h"

namespace vornsync::platform {
namespace {

constexpr size_t kMaxNameLength = 255;

}  // namespace

std::string FileNameFromDesktopText(std::string_view text) { return std::string(text); }

size_t FileNameLengthOf(char /*c*/) { return 1; }

size_t MaxFileNameLength(const std::string& folder) {
  // The folder, the separator that JoinFolderAndFile adds when it has none, the name and the
  // terminating zero fit MAX_PATH.
  const size_t before = folder.empty() ? 0 : folder.size() + (folder.back() == '\\' ? 0 : 1);
  const size_t path = MAX_PATH - 1;
  if (before >= path) return 0;
  return path - before < kMaxNameLength ? path - before : kMaxNameLength;
}

}  // namespace vornsync::platform
