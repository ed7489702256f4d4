// Names of desktop files that the conduit makes from handheld text.
//
// Handheld and desktop texts are Windows-1252 bytes. A file name made from such a text is
// spelled as this platform's file system expects it: on Windows as the same bytes, which the
// ANSI file functions take in the system's code page; on POSIX in UTF-8, the convention of its
// file names, each byte as the character Windows-1252 gives it (the five bytes it leaves
// unassigned, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, as U+0081, U+008D, U+008F, U+0090 and U+009D).
// Only names made from handheld text are spelled so: a folder the user configured is already
// in the file system's spelling and stays as it is.
//
// Defined by the platform layer: posix/posix_file_names.cc, win32/win32_file_names.cc.
#ifndef VORNSYNC_PLATFORM_FILE_NAMES_H_
#define VORNSYNC_PLATFORM_FILE_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vornsync::platform {

// The file system's spelling of a name given as desktop text.
std::string FileNameFromDesktopText(std::string_view text);

// How many bytes the file system's spelling of the one character c of desktop text takes, so
// that a name can be cut to fit between whole characters.
size_t FileNameLengthOf(char c);

// The most bytes that the name of a file in folder (the name alone, spelled for the file
// system) may have: the file system's limit of a name, and on Windows also what the limit of a
// whole path leaves after the folder and its separator.
size_t MaxFileNameLength(const std::string& folder);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_FILE_NAMES_H_
