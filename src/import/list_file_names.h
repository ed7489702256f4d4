// The names of the list files in the input folder: the registry setting that may name each one,
// the name it has when the setting does not, and how a setting's text is taken as the name of a
// file in the folder. The host program reads them too, to know which files a synchronization
// reads.
#ifndef VORNSYNC_IMPORT_LIST_FILE_NAMES_H_
#define VORNSYNC_IMPORT_LIST_FILE_NAMES_H_

#include <string>

#include "settings/settings.h"

namespace vornsync {

inline constexpr char kTiklaListsDefault[] = "TklLists.IIF";
inline constexpr char kPurselListsDefault[] = "PrsLists.IIF";
inline constexpr char kVListsDefault[] = "VLists.TXT";

struct ListFileName {
  const char* setting;      // the registry value that may name the file
  const char* defaultName;  // its name without that value
};
// The time-tracking file, the expense file and the conduit's own file, in the order they are read.
inline constexpr ListFileName kListFileNames[] = {
    {kSettingTiklaListsFilename, kTiklaListsDefault},
    {kSettingPurselListsFilename, kPurselListsDefault},
    {kSettingVListsFilename, kVListsDefault},
};

// A file name setting names a file in the input folder or in one of its sub-folders: a
// relative name whose components are separated by '/' or '\\', on every platform, so that the
// name of a Windows registry means the same elsewhere. *relative receives the name with the
// platform's separator between its components, one spelling for each file. A name that could
// lead out of the folder or name no file is not taken (false): an absolute path or a network
// name (a leading separator), a drive or a stream (any ':'), an empty component (a trailing or
// doubled separator), and a component made of dots and spaces only ("." and "..", and "..." or
// ". ." that the desktop reads as one of them).
bool ListFileRelativeName(const std::string& name, std::string* relative);

}  // namespace vornsync

#endif  // VORNSYNC_IMPORT_LIST_FILE_NAMES_H_
