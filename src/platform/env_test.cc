/*
 * Checks that two kinds of scope guard nest: each puts its own value in force and, on leaving its
 * scope, brings back the value it found. The Env test also counts queries, to prove which wrapper
 * a call went through.
 */
#include "platform/env.h"

#include <gtest/gtest.h>

namespace vornsync::platform {
namespace {

TEST(ModuleContextTest, GuardsMakeTheLibraryContextCurrentAndRestoreTheCallers) {
  const void* caller = CurrentModuleContext();
  // If both contexts were equal, the checks below would pass even with a guard that did nothing.
  ASSERT_NE(caller, LibraryModuleContext());
  {
    ModuleContextGuard outer;
    EXPECT_EQ(CurrentModuleContext(), LibraryModuleContext());
    {
      ModuleContextGuard inner;  // an entry point reached from inside another
      EXPECT_EQ(CurrentModuleContext(), LibraryModuleContext());
    }
    EXPECT_EQ(CurrentModuleContext(), LibraryModuleContext());
  }
  EXPECT_EQ(CurrentModuleContext(), caller);
}

class CountingEnv : public EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(Env::Default()) {}
  PathStatus QueryPath(const std::string& path) override {
    ++queries;
    return EnvWrapper::QueryPath(path);
  }
  int queries = 0;
};

TEST(ScopedEnvTest, PutsAnEnvInForceAndRestoresThePreviousOne) {
  ASSERT_EQ(CurrentEnv(), Env::Default());
  CountingEnv outer;
  CountingEnv inner;
  {
    ScopedEnv outerScope(&outer);
    EXPECT_EQ(CurrentEnv(), &outer);
    {
      ScopedEnv innerScope(&inner);
      CurrentEnv()->QueryPath("/");
      EXPECT_EQ(inner.queries, 1);
    }
    EXPECT_EQ(CurrentEnv(), &outer);
    EXPECT_EQ(CurrentEnv()->QueryPath("/"), PathStatus::kDirectory);  // forwarded
    // The earlier query went to inner alone, so this 1 is the query made after innerScope ended.
    EXPECT_EQ(outer.queries, 1);
  }
  EXPECT_EQ(CurrentEnv(), Env::Default());
}

}  // namespace
}  // namespace vornsync::platform
