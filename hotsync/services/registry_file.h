// The registry export file that stands in for the current user's registry, as the program uses
// it: read (with the conduit's reader, so that both accept the same files) to find the conduit's
// entry (its library and creator), and written once, on first use, with the conduit registered.
// The conduit reads the same file through VORNSYNC_REGISTRY.
#ifndef VORNSYNC_HOTSYNC_SERVICES_REGISTRY_FILE_H_
#define VORNSYNC_HOTSYNC_SERVICES_REGISTRY_FILE_H_

#include <string>
#include <vector>

#include "platform/registry_file.h"
#include "util/status.h"

namespace hotsync::program {

using vornsync::platform::RegistryFile;

inline constexpr char kConduitName[] = "VornSync";
// The creator registered for the conduit: that of the report database.
inline constexpr char kRegisteredCreator[] = "Vldg";

// The conduit's entry, found by the conduit's own search (settings/settings_key_search.h).
struct ConduitEntry {
  bool found = false;
  std::string key;
  std::string conduit;  // "Conduit": the library's path, or "" when not set
  std::string creator;  // "Creator": four characters, or "" when not set or not four
};
ConduitEntry FindConduitEntry(const RegistryFile& registry);

// One line for each of the conduit's settings in the entry's key whose value has a type the
// conduit does not read for it (a text for a switch, a number for a folder or a file name):
// the conduit then uses the setting's default, which a user would not guess.
// "ReplaceLists is not a number; VornSync reads it only as a number (dword:00000001), so it is
// off".
std::vector<std::string> MistypedSettings(const RegistryFile& registry, const ConduitEntry& entry);

// The text of a registry file that registers the conduit library at conduitPath.
std::string InitialRegistryText(const std::string& conduitPath);

// Reads and parses the file, the text of a version 5 file as UTF-8 (the program's paths);
// otherwise the failure names the file (and the line): Corrupt when it cannot be parsed, the
// reading's own code when it cannot be read.
vornsync::Status LoadRegistryFile(const std::string& path, RegistryFile* file);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_SERVICES_REGISTRY_FILE_H_
