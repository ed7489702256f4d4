// The registry export file that stands in for the current user's registry, as the program uses
// it: read (with the conduit's reader, so that both accept the same files) to find the conduit's
// entry (its library and creator), and written once, on first use, with the conduit registered.
// The conduit reads the same file through VORNSYNC_REGISTRY.
//
// Where the system has a registry of its own (Windows), the program keeps its settings there
// instead, where the conduit reads them: a registry file is then imported into it, the conduit
// is registered in it on first use, and the keys that the conduit's search looks at are read
// from it into a RegistryFile, so that the program finds the entry as it does in a file.
#ifndef VORNSYNC_HOTSYNC_SERVICES_CONDUIT_REGISTRATION_H_
#define VORNSYNC_HOTSYNC_SERVICES_CONDUIT_REGISTRATION_H_

#include <string>
#include <vector>

#include "platform/program_settings.h"
#include "platform/registry_file.h"
#include "util/status.h"

namespace hotsync::services {

using vornsync::platform::NamedRegistryValue;
using vornsync::platform::RegistryFile;
using vornsync::platform::UserRegistry;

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

// One change that importing a registry file makes to the registry.
struct RegistryChange {
  enum class Kind { kCreateKey, kRemoveKey, kSetValue, kRemoveValue };
  Kind kind = Kind::kCreateKey;
  std::string key;           // under HKEY_CURRENT_USER, as the file spells it ("" for the hive)
  NamedRegistryValue value;  // kSetValue: the value; kRemoveValue: its name
};

// The changes, in the file's order, that make the registry hold what the file says of
// HKEY_CURRENT_USER: each key line creates its key ([-key] removes it with its subkeys), each
// value line sets its value ("name"=- removes it), with keys and names as the file spells them.
// Keys of other hives are left alone. parsed is what RegistryFile::Parse read from bytes with
// RegistryTextEncoding::kLatin1 (and accepted); a value line sets the value that parsed holds
// at its end, so that the registry ends as parsed says, whatever the file removes later. False,
// with *problem ("line N: ..."), for a file that removes HKEY_CURRENT_USER itself.
bool ImportChanges(const std::string& bytes, const RegistryFile& parsed,
                   std::vector<RegistryChange>* changes, std::string* problem);

// Reads the registry file at path and imports it into registry. Nothing is changed when the file
// cannot be read or parsed (the failure names the file and line, as LoadRegistryFile's does);
// a change that the registry refuses ends the import with a failure that names the file and the
// key.
vornsync::Status ImportRegistryFile(const std::string& path, UserRegistry* registry);

// Registers the conduit library at conduitPath in the registry as the program's registry file
// does: "Name", "Conduit" and "Creator" in a new ApplicationN key, the first missing one under
// the desktop software key that the conduit's search uses. *key becomes the key's path.
vornsync::Status RegisterConduit(UserRegistry* registry, const std::string& conduitPath,
                                 std::string* key);

// Reads every key that the conduit's search for its entry looks at (and finds) in the registry
// into *file, with all their values, as the same keys would stand in a registry file: the
// program's search over *file then finds the entry that the conduit finds in the registry.
vornsync::Status ReadSearchedKeys(UserRegistry* registry, RegistryFile* file);

// A key with its values, for RegistryExportText.
struct ExportedKey {
  std::string path;  // under HKEY_CURRENT_USER ("" for the hive itself)
  std::vector<NamedRegistryValue> values;
};
// The text of a REGEDIT4 file that holds the keys and their values: read back with
// RegistryTextEncoding::kLatin1, every value has its type and bytes. A text value is written
// as "text" when it is one (one terminating zero, no line break), else as hex(1); a value name
// or key path with a line break, which no line can hold, is left out.
std::string RegistryExportText(const std::vector<ExportedKey>& keys);

}  // namespace hotsync::services

#endif  // VORNSYNC_HOTSYNC_SERVICES_CONDUIT_REGISTRATION_H_
