#include "hotsync/services/home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/env.h"

namespace hotsync::services {
namespace {

// The separator of Windows over the files of this system.
class BackslashEnv : public vornsync::platform::EnvWrapper {
 public:
  BackslashEnv() : EnvWrapper(vornsync::platform::Env::Default()) {}
  char PathSeparator() const override { return '\\'; }
};

// Sets (or, with nullopt, removes) an environment variable for the scope's lifetime.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The home's paths join its folder and their names with the platform's separator, and a home
// given with '/' takes the separator of a platform that has another.
TEST(HomeTest, PathsUseThePlatformsSeparator) {
  struct Case {
    const char* what;
    bool backslash;
    std::string option;
    std::string home, handheld, desktop, registry, state;
  };
  const Case cases[] = {
      {"POSIX", false, "/h/a\\b", "/h/a\\b", "/h/a\\b/handheld", "/h/a\\b/desktop",
       "/h/a\\b/registry.reg", "/h/a\\b/state.txt"},
      {"Windows", true, "Z:/h/a\\b", "Z:\\h\\a\\b", "Z:\\h\\a\\b\\handheld", "Z:\\h\\a\\b\\desktop",
       "Z:\\h\\a\\b\\registry.reg", "Z:\\h\\a\\b\\state.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackslashEnv backslash;
    std::optional<vornsync::platform::ScopedEnv> scoped;
    if (c.backslash) scoped.emplace(&backslash);
    std::string home;
    ASSERT_TRUE(ResolveHome(c.option, &home).ok());
    EXPECT_EQ(home, c.home);
    {
      ScopedVariable variable("VORNSYNC_HOME", c.option);
      std::string fromVariable;
      ASSERT_TRUE(ResolveHome("", &fromVariable).ok());
      EXPECT_EQ(fromVariable, c.home);
    }
    const HomePaths paths{home};
    EXPECT_EQ(paths.handheld(), c.handheld);
    EXPECT_EQ(paths.desktop(), c.desktop);
    // This system keeps its settings in the home's registry file.
    EXPECT_EQ(paths.registry(), c.registry);
    EXPECT_EQ(paths.state(), c.state);
  }
}

// Without --home and VORNSYNC_HOME the home is ~/.vornsync on POSIX.
TEST(HomeTest, TheDefaultHomeIsInTheUsersHome) {
  ScopedVariable noHome("VORNSYNC_HOME", std::nullopt);
  ScopedVariable user("HOME", "/home/ann");
  std::string home;
  ASSERT_TRUE(ResolveHome("", &home).ok());
  EXPECT_EQ(home, "/home/ann/.vornsync");
}

}  // namespace
}  // namespace hotsync::services
