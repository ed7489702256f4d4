// Where the host program keeps its settings: its default home folder and, where the system has
// one, the current user's registry, which the program reads and writes (the conduit only reads
// it, through Env::OpenUserKey). Compiled into the program alone: win32/win32_program.cc and
// win32/win32_registry_program.cc on Windows, posix/posix_settings_program.cc on POSIX, where
// there is no such registry and the program keeps a registry file instead (registry_file.h).
#ifndef VORNSYNC_PLATFORM_PROGRAM_SETTINGS_H_
#define VORNSYNC_PLATFORM_PROGRAM_SETTINGS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/status.h"

namespace vornsync::platform {

// The program's home when neither --home nor VORNSYNC_HOME names one: ~/.vornsync on POSIX,
// %APPDATA%\VornSync on Windows; "" when the system gives no such folder.
std::string DefaultProgramHome();

// A value of a registry key, with its name as the registry spells it.
struct NamedRegistryValue {
  std::string name;  // "" for the key's default value
  uint32_t type = 0;
  std::vector<uint8_t> data;  // a REG_SZ value's bytes end with its terminating zero
};

// The current user's registry. Keys are backslash-separated paths under HKEY_CURRENT_USER ("" is
// HKEY_CURRENT_USER itself); names and texts are in the desktop's single-byte character set, as
// the conduit reads them. Failures carry the system's reason in their message.
class UserRegistry {
 public:
  virtual ~UserRegistry() = default;
  // Whether the key exists; IoError when it cannot be told.
  virtual Status KeyExists(const std::string& key, bool* exists) = 0;
  // The key's values, in the registry's order (*values emptied first); NotFound when there is
  // no such key.
  virtual Status ReadValues(const std::string& key, std::vector<NamedRegistryValue>* values) = 0;
  // Creates the key and its missing parents; *created tells whether the key itself is new
  // (false when it was there, also when another process made it just now).
  virtual Status CreateKey(const std::string& key, bool* created) = 0;
  // Removes the key with every key under it; a missing key counts as removed.
  virtual Status RemoveKey(const std::string& key) = 0;
  // Sets a value of an existing key, replacing one of the same name (in any case).
  virtual Status SetValue(const std::string& key, const NamedRegistryValue& value) = 0;
  // Removes a value of the key; a missing key or value counts as removed.
  virtual Status RemoveValue(const std::string& key, const std::string& name) = 0;
};

// The system's registry of the current user: on Windows the real one; null on POSIX, which has
// none.
std::unique_ptr<UserRegistry> OpenSystemUserRegistry();

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_PROGRAM_SETTINGS_H_
