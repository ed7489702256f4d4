// What the registry fixture does alike on every system; registry_fixture_file.cc writes its
// values to a registry export file (POSIX), tests/win32/registry_fixture.cc to the registry.
#include "tests/support/registry_fixture.h"

#include <cstdio>

namespace vornsync::testing {
namespace {
// Puts a backslash before each backslash and quote, so C:\In becomes C:\\In and a quote inside a
// text can't end it early.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

RegistryValue RegistryValue::Text(std::string name, std::string text) {
  RegistryValue value;
  value.name = std::move(name);
  value.text = std::move(text);
  return value;
}

RegistryValue RegistryValue::Dword(std::string name, uint32_t number) {
  RegistryValue value;
  value.name = std::move(name);
  value.isDword = true;
  value.number = number;
  return value;
}

std::string RegistryFixture::Export(const std::vector<RegistryValue>& values) {
  // The blank line separates the signature from the key. The key path goes in as it is, since the
  // export format escapes backslashes in quoted strings but not in key names.
  std::string out = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\";
  out += kSettingsKey;
  out += "]\r\n\"Name\"=\"VornSync\"\r\n";
  for (const RegistryValue& value : values) {
    out += "\"" + Escaped(value.name) + "\"=";
    if (value.isDword) {
      char number[16];
      // Always eight hex digits, padded with zeros: 1 becomes dword:00000001. The buffer has room
      // for them and the terminator.
      std::snprintf(number, sizeof(number), "%08x", static_cast<unsigned>(value.number));
      out += "dword:";
      out += number;
    } else {
      out += "\"" + Escaped(value.text) + "\"";
    }
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace vornsync::testing
