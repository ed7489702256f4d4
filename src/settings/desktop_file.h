// Desktop files: opening (a file being written gets its name, numbered when the name is taken,
// only once it is complete), closing, and moving a list file to its backup name.
#ifndef VORNSYNC_SETTINGS_DESKTOP_FILE_H_
#define VORNSYNC_SETTINGS_DESKTOP_FILE_H_

#include <cstddef>
#include <memory>
#include <string>

#include "platform/env.h"

namespace vornsync {

// A file that is to be written under a name that is taken gets a numbered name: " 0" to " 999"
// put before the extension (platform::NumberedName). kLongestNumberSuffix is the most bytes that
// adds to a name.
using platform::kLongestNumberSuffix;
using platform::kNumberedNames;

// Temporary files of desktop files: ".VornSync-" process "-" number ".tmp". No report or list
// file has such a name (a report's name ends in its kind's extension), and only a name of that
// exact form counts as one: the desktop folder is the user's.
inline constexpr platform::TemporaryNames kDesktopTemporaryNames = {".VornSync-", ".tmp", true};

enum class DesktopOpenMode {
  kReadShared,   // reading; other programs may read, not write; never numbered
  kCreateWrite,  // a new file for writing; numbered when the path is taken; never replaces
};

// One desktop file object, reused from file to file.
//
// A file created for writing is written atomically (platform::AtomicFile) under a temporary name
// of kDesktopTemporaryNames in the folder of its path, and gets its name only when it is closed
// complete: a process killed meanwhile leaves no empty or partial file under the name, only a
// temporary file, which RemoveTemporaryFiles removes later.
struct DesktopFile {
  DesktopFile() = default;
  DesktopFile(const DesktopFile&) = delete;
  DesktopFile& operator=(const DesktopFile&) = delete;
  // A file being written that was never closed is discarded.
  ~DesktopFile();

  // Reading: the path opened. Writing: the path asked for until the file is closed, then the
  // name it got (a numbered one, perhaps).
  std::string path;
  std::unique_ptr<platform::ReadableFile> reader;
  std::unique_ptr<platform::AtomicFile> writer;  // writing: the file until it is closed
  bool isOpen() const { return reader != nullptr || writer != nullptr; }
};

// Opens path in mode into *file; false with the cause in *cause when it cannot be opened. A file
// of *file still being written is discarded first.
bool OpenDesktopFile(DesktopFile* file, const std::string& path, DesktopOpenMode mode, int* cause);

// Closes the file. A file being written is flushed, closed and given its name: file->path, or
// when that is taken (by anything, a symbolic link that leads nowhere too) the first free name
// with " 0" to " 999" put before the extension; nothing is ever replaced. False with the cause
// when the file could not be completed or named (also when every numbered name is taken); the
// file then has no name at all, and its temporary file is removed.
bool CloseDesktopFile(DesktopFile* file, int* cause);

// Closes a file being written and removes it: it never gets its name.
void DiscardDesktopFile(DesktopFile* file);

// Removes the temporary files that an earlier process left in folder when it was ended while
// writing. A file that cannot be removed is logged (activity 17).
void RemoveTemporaryFiles(const std::string& folder);

// Gives the file at path its backup name (".bak" in place of its extension) in one rename that
// replaces an old backup, whatever the case of its name ("PrsLists.BAK" is replaced, and keeps
// that spelling). A failed rename is logged (activity 17) and the file keeps its name. True when
// the file has its backup name now.
bool BackUpFile(const std::string& path);

// Undoes BackUpFile(path): gives the backup (found as BackUpFile finds it) back the name path.
// A failed rename is logged (activity 17). True when the file has the name path again.
bool RestoreBackedUpFile(const std::string& path);

}  // namespace vornsync

#endif  // VORNSYNC_SETTINGS_DESKTOP_FILE_H_
