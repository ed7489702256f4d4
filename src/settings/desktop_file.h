// Desktop files: opening (under a numbered name when the name is taken), closing, and moving a
// list file to its backup name.
#ifndef VORNSYNC_SETTINGS_DESKTOP_FILE_H_
#define VORNSYNC_SETTINGS_DESKTOP_FILE_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace vornsync {

enum class DesktopOpenMode {
  kReadShared,   // reading; other programs may read, not write; never numbered
  kCreateWrite,  // a new file for writing; numbered when the path is taken; never replaces
};

// One desktop file object, reused from file to file.
struct DesktopFile {
  std::string path;  // the path actually opened (a numbered one, perhaps)
  std::unique_ptr<platform::ReadableFile> reader;
  std::unique_ptr<platform::WritableFile> writer;
  bool isOpen() const { return reader != nullptr || writer != nullptr; }
};

// Opens path in mode into *file; false with the cause in *cause when it cannot be opened
// (also when every numbered name from " 0" to " 999" is taken: nothing is replaced).
bool OpenDesktopFile(DesktopFile* file, const std::string& path, DesktopOpenMode mode,
                     int* cause);

// Closes the file; false with the cause when a file being written could not be completed.
bool CloseDesktopFile(DesktopFile* file, int* cause);

// Gives the file at path its backup name (".bak" in place of its extension), removing an old
// backup first. A failed removal or rename is logged (activity 17) and the file keeps its name.
void BackUpFile(const std::string& path);

}  // namespace vornsync

#endif  // VORNSYNC_SETTINGS_DESKTOP_FILE_H_
