// A registry of the current user for one test: a REGEDIT4 export file holding the conduit's
// settings key, "HKEY_CURRENT_USER\Software\Palm Computing\Pilot Desktop\Application0" with
// "Name"="VornSync" and the given values. For its lifetime VORNSYNC_REGISTRY points at the file
// (the POSIX Env reads the registry from there at every OpenUserKey); the previous value of
// VORNSYNC_REGISTRY (or its absence) is restored when the fixture goes. On Windows the keys and
// values go into the real registry instead (tests/win32/registry_fixture.cc), in a key of the
// fixture's own that stands for HKEY_CURRENT_USER in this process while the fixture lives.
//
//   vornsync::testing::RegistryFixture registry({
//       vornsync::testing::RegistryValue::Text("InputPath", dir.Folder()),
//       vornsync::testing::RegistryValue::Dword("ReplaceLists", 1)});
//
// REQUIRES: one fixture at a time (they share the environment variable).
#ifndef VORNSYNC_TESTS_SUPPORT_REGISTRY_FIXTURE_H_
#define VORNSYNC_TESTS_SUPPORT_REGISTRY_FIXTURE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vornsync::testing {

// One value of the settings key: a REG_SZ text or a REG_DWORD number.
struct RegistryValue {
  static RegistryValue Text(std::string name, std::string text);
  static RegistryValue Dword(std::string name, uint32_t number);

  std::string name;
  bool isDword = false;
  std::string text;     // when !isDword
  uint32_t number = 0;  // when isDword
};

class RegistryFixture {
 public:
  // The key path written by SetValues, without the hive.
  static constexpr char kSettingsKey[] = "Software\\Palm Computing\\Pilot Desktop\\Application0";

  explicit RegistryFixture(const std::vector<RegistryValue>& values = {});
  ~RegistryFixture();
  RegistryFixture(const RegistryFixture&) = delete;
  RegistryFixture& operator=(const RegistryFixture&) = delete;

  // The registry file.
  const std::string& path() const { return path_; }

  // Rewrites the file: the conduit's settings key with "Name"="VornSync" and values.
  bool SetValues(const std::vector<RegistryValue>& values);
  // Replaces the file with bytes as they stand (other keys, version 5 files, malformed files).
  bool WriteRaw(const std::string& bytes);
  // Removes the file: a registry with no keys at all.
  void RemoveFile();

  // The REGEDIT4 text that SetValues writes (texts with '\\' and '"' escaped, CR LF lines).
  static std::string Export(const std::vector<RegistryValue>& values);

 private:
  TempDir dir_;
  std::string path_;
  std::optional<std::string> previous_;
};

}  // namespace vornsync::testing

#endif  // VORNSYNC_TESTS_SUPPORT_REGISTRY_FIXTURE_H_
