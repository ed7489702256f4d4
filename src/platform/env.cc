#include "platform/env.h"

namespace vornsync::platform {
namespace {

// The Env that a test put in force, or null for the operating system's.
Env* g_env = nullptr;

// The library's own module context: its address is all that identifies it.
const char g_libraryContext = 0;

// The context current now. Before any entry point runs it is the caller's (none of ours).
const void* g_currentContext = nullptr;

}  // namespace

Env* CurrentEnv() { return g_env != nullptr ? g_env : Env::Default(); }

ScopedEnv::ScopedEnv(Env* env) : previous_(g_env) { g_env = env; }
ScopedEnv::~ScopedEnv() { g_env = previous_; }

ModuleContextGuard::ModuleContextGuard() : previous_(g_currentContext) {
  g_currentContext = LibraryModuleContext();
}
ModuleContextGuard::~ModuleContextGuard() { g_currentContext = previous_; }

const void* CurrentModuleContext() { return g_currentContext; }
const void* LibraryModuleContext() { return &g_libraryContext; }

}  // namespace vornsync::platform
