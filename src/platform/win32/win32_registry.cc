#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/win32/win32_registry.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vornsync::platform::win32 {
namespace {

class Win32RegistryKey : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }

  bool QueryValue(const std::string& name, uint32_t* type, std::vector<uint8_t>* data) override {
    // The type and size first, then the data; a value that grew in between is asked again.
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD valueType = REG_NONE;
      DWORD size = 0;
      if (RegQueryValueExA(key_, name.c_str(), nullptr, &valueType, nullptr, &size) !=
          ERROR_SUCCESS) {
        return false;
      }
      data->assign(size, 0);
      DWORD got = size;
      LONG result =
          size == 0 ? ERROR_SUCCESS
                    : RegQueryValueExA(key_, name.c_str(), nullptr, &valueType, data->data(), &got);
      if (result == ERROR_MORE_DATA) continue;
      if (result != ERROR_SUCCESS) return false;
      data->resize(std::min<DWORD>(got, size));
      *type = valueType;
      return true;
    }
    return false;
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> OpenCurrentUserKey(const std::string& subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace vornsync::platform::win32
