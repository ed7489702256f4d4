// The registry fixture of the Windows tests (tests/support/registry_fixture.h, whose
// registry_fixture_file.cc serves POSIX): the values go into the real registry of the current
// user, read by the Win32 layer through the registry API. Each fixture has a key of its own,
// in force as HKEY_CURRENT_USER for this process while it lives (RegOverridePredefKey), so that
// test programs running at the same time in the same Wine prefix never see each other's
// settings; the key goes with the fixture. The registry file at path() is written too, as on
// POSIX, but nothing reads it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry_file.h"
#include "tests/support/registry_fixture.h"

namespace vornsync::testing {
namespace {

constexpr char kFixturesKey[] = "Software\\VornSync test registries";

HKEY g_root = nullptr;  // the fixture's key, HKEY_CURRENT_USER for the process meanwhile
std::string g_rootName;

// Empties the fixture's key: a registry with no keys at all.
bool Clear() { return RegDeleteTreeA(g_root, nullptr) == ERROR_SUCCESS; }

bool SetValue(HKEY key, const std::string& name, uint32_t type, const void* data, size_t size) {
  return RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                        static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

// Creates subKey (and its parents) under the fixture's key; null on failure.
HKEY CreateKey(const std::string& subKey) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(g_root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

}  // namespace

RegistryFixture::RegistryFixture(const std::vector<RegistryValue>& values)
    : path_(dir_.File("registry.reg")) {
  EXPECT_EQ(g_root, nullptr) << "RegistryFixture: one fixture at a time";
  g_rootName = std::string(kFixturesKey) + "\\" + std::to_string(GetCurrentProcessId());
  LONG created = RegCreateKeyExA(HKEY_CURRENT_USER, g_rootName.c_str(), 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &g_root, nullptr);
  EXPECT_EQ(created, ERROR_SUCCESS) << "RegistryFixture: could not create " << g_rootName;
  if (created != ERROR_SUCCESS) {
    g_root = nullptr;
    return;
  }
  EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, g_root), ERROR_SUCCESS)
      << "RegistryFixture: could not put " << g_rootName << " in force as HKEY_CURRENT_USER";
  EXPECT_TRUE(SetValues(values)) << "RegistryFixture: could not write the settings";
}

RegistryFixture::~RegistryFixture() {
  if (g_root == nullptr) return;
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(g_root);
  g_root = nullptr;
  RegDeleteTreeA(HKEY_CURRENT_USER, g_rootName.c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, g_rootName.c_str());
}

bool RegistryFixture::SetValues(const std::vector<RegistryValue>& values) {
  dir_.WriteFile("registry.reg", Export(values));
  if (g_root == nullptr || !Clear()) return false;
  HKEY key = CreateKey(kSettingsKey);
  if (key == nullptr) return false;
  bool written = SetValue(key, "Name", REG_SZ, "VornSync", sizeof "VornSync");
  for (const RegistryValue& value : values) {
    if (value.isDword) {
      const DWORD number = value.number;
      written = SetValue(key, value.name, REG_DWORD, &number, sizeof number) && written;
    } else {
      written =
          SetValue(key, value.name, REG_SZ, value.text.c_str(), value.text.size() + 1) && written;
    }
  }
  RegCloseKey(key);
  return written;
}

// The keys and values of the export file, as an import into an empty registry leaves them.
bool RegistryFixture::WriteRaw(const std::string& bytes) {
  dir_.WriteFile("registry.reg", bytes);
  platform::RegistryFile file;
  std::string fault;
  if (g_root == nullptr || !Clear() ||
      !file.Parse(bytes, platform::RegistryTextEncoding::kLatin1, &fault)) {
    return false;
  }
  bool written = true;
  for (const auto& [path, values] : file.keys()) {
    HKEY key = CreateKey(path);
    if (key == nullptr) return false;
    for (const auto& [name, value] : values) {
      written = SetValue(key, name, value.type, value.data.data(), value.data.size()) && written;
    }
    RegCloseKey(key);
  }
  return written;
}

void RegistryFixture::RemoveFile() {
  std::remove(path_.c_str());
  if (g_root != nullptr) Clear();
}

}  // namespace vornsync::testing
