// The registry fixture over a registry export file, which the POSIX Env reads as the registry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/registry_fixture.h"

namespace vornsync::testing {
namespace {
constexpr char kVariable[] = "VORNSYNC_REGISTRY";
}  // namespace

// The path comes from dir_, which the class declares before path_ so that it is constructed first.
RegistryFixture::RegistryFixture(const std::vector<RegistryValue>& values)
    : path_(dir_.File("registry.reg")) {
  // Copied before setenv, which may invalidate the pointer. An empty previous value still counts
  // as set, so the destructor restores it instead of unsetting the variable.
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

// The variable keeps pointing at the path, now without a file, until the fixture goes.
void RegistryFixture::RemoveFile() { std::remove(path_.c_str()); }

}  // namespace vornsync::testing
