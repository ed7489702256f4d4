// Paths as texts, for the dry run's copies: their components, whether one folder lies in
// another, and relative paths joined and cut. Nothing here asks the system: the folders
// compared are canonical (Env::CanonicalPath) already. '/' separates components everywhere,
// and so does the system's separator that the caller gives.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_FOLDER_PATHS_H_
#define VORNSYNC_HOTSYNC_PROGRAM_FOLDER_PATHS_H_

#include <string>
#include <vector>

namespace hotsync::program {

// path without the separators at its end ('/' and '\\'), a root's alone kept.
std::string WithoutTrailingSeparators(std::string path);
// Whether path ends with '/' or '\\'.
bool EndsWithSeparator(const std::string& path);

// The components of path between its separators, without empty and "." ones.
std::vector<std::string> PathComponents(const std::string& path, char separator);
// Whether inner lies in (or is) outer, both canonical; *relative (when given) gets the path
// from outer to inner, its components joined by separator ("" for outer itself).
bool LiesIn(const std::string& inner, const std::string& outer, char separator,
            std::string* relative = nullptr);
// relative + separator + name; name alone for "".
std::string JoinRelative(const std::string& relative, const std::string& name, char separator);
// The folder part of a relative path ("" for a name alone).
std::string ParentOf(const std::string& relative, char separator);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_FOLDER_PATHS_H_
