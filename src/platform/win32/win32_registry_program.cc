// The current user's registry of Windows as the host program reads and writes it (see
// program_settings.h), through the ANSI registry functions, as the conduit reads it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/program_settings.h"

namespace vornsync::platform {
namespace {

// A text the registry functions take; an embedded zero would cut a name short, so such a name
// is refused before the call.
bool HasZero(const std::string& text) { return text.find('\0') != std::string::npos; }

std::string Reason(LONG code) { return "Windows error " + std::to_string(code); }

// The key path without the trailing backslashes that a path of a key's parent may carry.
std::string Trimmed(const std::string& key) {
  size_t end = key.find_last_not_of('\\');
  return end == std::string::npos ? "" : key.substr(0, end + 1);
}

// Closes an open key when it goes.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

Status KeyFailure(const std::string& what, const std::string& key, LONG code) {
  const std::string message =
      what + " HKEY_CURRENT_USER" + (key.empty() ? "" : "\\" + key) + ": " + Reason(code);
  return code == ERROR_FILE_NOT_FOUND ? Status::NotFound(message) : Status::IoError(message);
}

class Win32UserRegistry : public UserRegistry {
 public:
  Status KeyExists(const std::string& key, bool* exists) override {
    *exists = false;
    const std::string path = Trimmed(key);
    if (HasZero(path)) return Status::Ok();
    OpenKey open;
    LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, open.out());
    if (result == ERROR_FILE_NOT_FOUND) return Status::Ok();
    if (result != ERROR_SUCCESS) return KeyFailure("cannot open the key", path, result);
    *exists = true;
    return Status::Ok();
  }

  Status ReadValues(const std::string& key, std::vector<NamedRegistryValue>* values) override {
    values->clear();
    const std::string path = Trimmed(key);
    if (HasZero(path)) return Status::NotFound("no key " + path);
    OpenKey open;
    LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, open.out());
    if (result != ERROR_SUCCESS) return KeyFailure("cannot open the key", path, result);
    // The longest name and data first, counted in characters of the registry's own text (an
    // ANSI name may take two bytes for one); a value that grew in between makes the round start
    // again with more room.
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD maxName = 0;
      DWORD maxData = 0;
      result = RegQueryInfoKeyA(open.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &maxName, &maxData, nullptr, nullptr);
      if (result != ERROR_SUCCESS) return KeyFailure("cannot read the key", path, result);
      std::vector<char> name((maxName + 1) * 2 << attempt);
      std::vector<uint8_t> data((maxData + 1) << attempt);
      values->clear();
      bool grew = false;
      for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        result = RegEnumValueA(open.get(), index, name.data(), &nameSize, nullptr, &type,
                               data.data(), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result == ERROR_MORE_DATA) {
          grew = true;
          break;
        }
        if (result != ERROR_SUCCESS) return KeyFailure("cannot read the values of", path, result);
        NamedRegistryValue value;
        value.name.assign(name.data(), nameSize);
        value.type = type;
        value.data.assign(data.begin(), data.begin() + dataSize);
        values->push_back(std::move(value));
      }
      if (!grew) return Status::Ok();
    }
    return Status::IoError("cannot read the values of HKEY_CURRENT_USER\\" + path +
                           ": they keep changing");
  }

  Status CreateKey(const std::string& key, bool* created) override {
    *created = false;
    const std::string path = Trimmed(key);
    if (HasZero(path)) return Status::Invalid("a key name with a zero byte");
    OpenKey open;
    DWORD disposition = 0;
    LONG result =
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, open.out(), &disposition);
    if (result != ERROR_SUCCESS) return KeyFailure("cannot create the key", path, result);
    *created = disposition == REG_CREATED_NEW_KEY;
    return Status::Ok();
  }

  Status RemoveKey(const std::string& key) override {
    const std::string path = Trimmed(key);
    if (path.empty()) return Status::Invalid("HKEY_CURRENT_USER itself cannot be removed");
    if (HasZero(path)) return Status::Ok();
    return RemoveTree(path, 0);
  }

  Status SetValue(const std::string& key, const NamedRegistryValue& value) override {
    const std::string path = Trimmed(key);
    if (HasZero(path) || HasZero(value.name)) {
      return Status::Invalid("a key or value name with a zero byte");
    }
    OpenKey open;
    LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, open.out());
    if (result != ERROR_SUCCESS) return KeyFailure("cannot open the key", path, result);
    result = RegSetValueExA(open.get(), value.name.c_str(), 0, value.type,
                            value.data.empty() ? nullptr : value.data.data(),
                            static_cast<DWORD>(value.data.size()));
    if (result != ERROR_SUCCESS) {
      return KeyFailure("cannot set the value \"" + value.name + "\" of", path, result);
    }
    return Status::Ok();
  }

  Status RemoveValue(const std::string& key, const std::string& name) override {
    const std::string path = Trimmed(key);
    if (HasZero(path) || HasZero(name)) return Status::Ok();
    OpenKey open;
    LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, open.out());
    if (result == ERROR_FILE_NOT_FOUND) return Status::Ok();
    if (result != ERROR_SUCCESS) return KeyFailure("cannot open the key", path, result);
    result = RegDeleteValueA(open.get(), name.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
      return KeyFailure("cannot remove the value \"" + name + "\" of", path, result);
    }
    return Status::Ok();
  }

 private:
  // Keys nest far less deep in any registry; the bound keeps a key that cannot be removed from
  // making the removal go round for ever.
  static constexpr int kMaxDepth = 512;

  // Removes the subkeys of path, deepest first, then path itself.
  Status RemoveTree(const std::string& path, int depth) {
    if (depth > kMaxDepth) return Status::IoError("keys nested too deep under " + path);
    {
      OpenKey open;
      LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0,
                                  KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, open.out());
      if (result == ERROR_FILE_NOT_FOUND) return Status::Ok();
      if (result != ERROR_SUCCESS) return KeyFailure("cannot open the key", path, result);
      std::string previous;
      for (;;) {
        char name[256];  // a key name has at most 255 characters
        DWORD size = sizeof name;
        result = RegEnumKeyExA(open.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) return KeyFailure("cannot list the keys of", path, result);
        std::string child(name, size);
        // A subkey that is still first after its removal could not be removed.
        if (child == previous) {
          return Status::IoError("cannot remove the key HKEY_CURRENT_USER\\" + path + "\\" + child +
                                 ": it is still there");
        }
        if (Status removed = RemoveTree(path + "\\" + child, depth + 1); !removed.ok()) {
          return removed;
        }
        previous = child;
      }
    }
    LONG result = RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
      return KeyFailure("cannot remove the key", path, result);
    }
    return Status::Ok();
  }
};

}  // namespace

std::unique_ptr<UserRegistry> OpenSystemUserRegistry() {
  return std::make_unique<Win32UserRegistry>();
}

}  // namespace vornsync::platform
