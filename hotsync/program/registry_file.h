// The registry export file that stands in for the current user's registry: read to find the
// conduit's entry (its library and creator), and written once, on first use, with the
// conduit registered. The conduit reads the same file through VORNSYNC_REGISTRY.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_REGISTRY_FILE_H_
#define VORNSYNC_HOTSYNC_PROGRAM_REGISTRY_FILE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hotsync::program {

inline constexpr char kConduitName[] = "VornSync";
// The creator registered for the conduit: that of the report database.
inline constexpr char kRegisteredCreator[] = "Vldg";

enum RegistryValueType : uint32_t {
  kRegistrySz = 1,
  kRegistryExpandSz = 2,
  kRegistryBinary = 3,
  kRegistryDword = 4,
};

struct RegistryValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;  // a text's bytes include its terminating zero (UTF-8 for a
                              // file of version 5, whose texts are UTF-16)
  // The text of a REG_SZ value, without its terminator; nullopt for another type.
  std::optional<std::string> Text() const;
};

// A parsed registry export: REGEDIT4, or "Windows Registry Editor Version 5.00" in UTF-16LE
// with a byte-order mark (or in 8-bit text). Keys and value names compare without regard to
// case. Keys are kept without their root ("HKEY_CURRENT_USER\").
class RegistryFile {
 public:
  // False with *error set to "line N: what is wrong" when the text is not a registry export.
  static bool Parse(const std::string& bytes, RegistryFile* file, std::string* error);

  // Whether the key, or a key below it, is in the file (keys under HKEY_CURRENT_USER).
  bool HasKey(const std::string& key) const;
  // The value of the key under HKEY_CURRENT_USER, or nullptr.
  const RegistryValue* Find(const std::string& key, const std::string& name) const;

 private:
  // Lower-cased key -> lower-cased value name -> value.
  std::map<std::string, std::map<std::string, RegistryValue>> keys_;
};

// The conduit's entry as the conduit finds it: the first key Application0, Application1, ...
// (until one is missing) under the desktop software key whose "Name" is "VornSync", case
// ignored. The desktop software key is "Software\U.S. Robotics\Pilot Desktop" when that key
// exists, else "Software\Palm Computing\Pilot Desktop".
struct ConduitEntry {
  bool found = false;
  std::string key;
  std::string conduit;  // "Conduit": the library's path, or "" when not set
  std::string creator;  // "Creator": four characters, or "" when not set or not four
};
ConduitEntry FindConduitEntry(const RegistryFile& registry);

// The text of a registry file that registers the conduit library at conduitPath.
std::string InitialRegistryText(const std::string& conduitPath);

// Reads and parses the file; false with *error naming the file (and the line) otherwise.
bool LoadRegistryFile(const std::string& path, RegistryFile* file, std::string* error);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_REGISTRY_FILE_H_
