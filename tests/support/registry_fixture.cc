#include "tests/support/registry_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

namespace vornsync::testing {
namespace {
constexpr char kVariable[] = "VORNSYNC_REGISTRY";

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

RegistryFixture::RegistryFixture(const std::vector<RegistryValue>& values)
    : path_(dir_.File("registry.reg")) {
  if (const char* previous = std::getenv(kVariable)) previous_ = previous;
  setenv(kVariable, path_.c_str(), 1);
  EXPECT_TRUE(SetValues(values)) << "RegistryFixture: could not write " << path_;
}

RegistryFixture::~RegistryFixture() {
  if (previous_) {
    setenv(kVariable, previous_->c_str(), 1);
  } else {
    unsetenv(kVariable);
  }
}

bool RegistryFixture::SetValues(const std::vector<RegistryValue>& values) {
  return WriteRaw(Export(values));
}

bool RegistryFixture::WriteRaw(const std::string& bytes) {
  return dir_.WriteFile("registry.reg", bytes);
}

void RegistryFixture::RemoveFile() { std::remove(path_.c_str()); }

std::string RegistryFixture::Export(const std::vector<RegistryValue>& values) {
  std::string out = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\";
  out += kSettingsKey;
  out += "]\r\n\"Name\"=\"VornSync\"\r\n";
  for (const RegistryValue& value : values) {
    out += "\"" + Escaped(value.name) + "\"=";
    if (value.isDword) {
      char number[16];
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
