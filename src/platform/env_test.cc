#include "platform/env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/memory_env.h"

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

// The names of folder's entries.
std::vector<std::string> Names(Env* env, const std::string& folder) {
  std::vector<FolderEntry> entries;
  EXPECT_TRUE(env->ListFolder(folder, &entries).ok());
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) names.push_back(entry.name);
  return names;
}

std::string Contents(Env* env, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!env->ReadWholeFile(path, 1 << 20, &bytes).ok()) return "<none>";
  return std::string(bytes.begin(), bytes.end());
}

WritePolicy Numbered() {
  WritePolicy policy;
  policy.mode = WriteMode::kNumbered;
  return policy;
}

// Writes data to folder/name atomically under policy; the name it got, or "<failed: ...>".
std::string WriteAtomically(Env* env, const std::string& folder, const std::string& name,
                            const std::string& data, const WritePolicy& policy) {
  std::unique_ptr<AtomicFile> file;
  Status result = env->BeginAtomicWrite(folder, name, policy, &file);
  if (result.ok()) result = file->Append(data);
  if (result.ok()) result = file->Commit();
  if (!result.ok()) return "<failed: " + result.message() + ">";
  return file->path().substr(folder.size() + 1);
}

// A name that is taken gets " 0" to " 999" put before its extension: the first number whose
// name nothing has.
TEST(AtomicWriteTest, ATakenNameGetsTheFirstFreeNumber) {
  struct NumberCase {
    std::vector<std::string> taken;
    std::string name;
    std::string chosen;
  };
  const NumberCase cases[] = {
      {{}, "Week 12 3-7.csv", "Week 12 3-7.csv"},
      {{"Week 12 3-7.csv"}, "Week 12 3-7.csv", "Week 12 3-7 0.csv"},
      {{"r.csv", "r 0.csv"}, "r.csv", "r 1.csv"},
      {{"r.csv", "r 1.csv"}, "r.csv", "r 0.csv"},
      {{"r.csv", "r 0.csv", "r 1.csv", "r 2.csv"}, "r.csv", "r 3.csv"},
      {{"r 0.csv"}, "r.csv", "r.csv"},
      {{"report"}, "report", "report 0"},
      {{"a.b.iif"}, "a.b.iif", "a.b 0.iif"},
      {{".csv"}, ".csv", " 0.csv"},
      {{"taken.csv/"}, "taken.csv", "taken 0.csv"},  // a folder of the name
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name + " -> " + c.chosen);
    MemoryEnv env;
    ASSERT_TRUE(env.CreateFolders("/d").ok());
    for (const std::string& name : c.taken) {
      if (name.back() == '/') {
        ASSERT_TRUE(env.CreateFolders("/d/" + name).ok());
      } else {
        ASSERT_TRUE(env.WriteFileAtomically("/d", name, "old", WriteMode::kNeverReplace).ok());
      }
    }
    EXPECT_EQ(WriteAtomically(&env, "/d", c.name, "new", Numbered()), c.chosen);
    EXPECT_EQ(Contents(&env, "/d/" + c.chosen), "new");
    for (const std::string& name : c.taken) {
      if (name.back() != '/') {
        EXPECT_EQ(Contents(&env, "/d/" + name), "old") << name;
      }
    }
    // Nothing is left under a temporary name.
    EXPECT_EQ(Names(&env, "/d").size(), c.taken.size() + 1);
  }
}

// When the name and every numbered name are taken nothing is replaced: the write fails with
// the cause of a name in use, and Discard removes its temporary file.
TEST(AtomicWriteTest, WhenEveryNumberedNameIsTakenNothingIsReplaced) {
  MemoryEnv env;
  ASSERT_TRUE(env.CreateFolders("/d").ok());
  ASSERT_TRUE(env.WriteFileAtomically("/d", "r.csv", "plain", WriteMode::kNeverReplace).ok());
  for (int n = 0; n < kNumberedNames; ++n) {
    ASSERT_TRUE(env.WriteFileAtomically("/d", NumberedName("r.csv", n), std::to_string(n),
                                        WriteMode::kNeverReplace)
                    .ok());
  }
  std::unique_ptr<AtomicFile> file;
  ASSERT_TRUE(env.BeginAtomicWrite("/d", "r.csv", Numbered(), &file).ok());
  ASSERT_TRUE(file->Append("new").ok());
  Status committed = file->Commit();
  EXPECT_TRUE(committed.IsExists()) << committed.message();
  EXPECT_EQ(committed.message(), "every name from r 0.csv to r 999.csv is taken");
  EXPECT_EQ(committed.cause(), kCauseAccessDenied);
  EXPECT_EQ(Names(&env, "/d").size(), 1002u);  // the temporary file waits for Discard
  EXPECT_TRUE(file->Discard().ok());
  EXPECT_EQ(Names(&env, "/d").size(), 1001u);
  EXPECT_EQ(Contents(&env, "/d/r.csv"), "plain");
  EXPECT_EQ(Contents(&env, "/d/r 999.csv"), "999");
}

// A file that is neither committed nor discarded leaves no temporary file once it is gone; one
// that is committed keeps its name.
TEST(AtomicWriteTest, AnUnfinishedWriteLeavesNothing) {
  MemoryEnv env;
  ASSERT_TRUE(env.CreateFolders("/d").ok());
  WritePolicy policy;
  policy.temporaryNames = {".Test-", ".tmp", true};
  {
    std::unique_ptr<AtomicFile> file;
    ASSERT_TRUE(env.BeginAtomicWrite("/d", "a.csv", policy, &file).ok());
    ASSERT_TRUE(file->Append("half").ok());
    const std::vector<std::string> whileWriting = Names(&env, "/d");
    ASSERT_EQ(whileWriting.size(), 1u);
    EXPECT_EQ(whileWriting[0], file->temporaryPath().substr(3));
    EXPECT_TRUE(IsTemporaryFileName(whileWriting[0], policy.temporaryNames)) << whileWriting[0];
  }
  EXPECT_TRUE(Names(&env, "/d").empty());
  EXPECT_EQ(WriteAtomically(&env, "/d", "a.csv", "whole", policy), "a.csv");
  EXPECT_EQ(Names(&env, "/d"), std::vector<std::string>{"a.csv"});
}

TEST(TemporaryFileNameTest, TellsTheNamesOfEachKindOfTemporaryFile) {
  const TemporaryNames exact = {".VornSync-", ".tmp", true};
  struct NameCase {
    const char* name;
    bool program;  // one of the program's (kProgramTemporaryNames)
    bool desktop;  // one of exact's
  };
  const NameCase cases[] = {
      {".hotsync-tmp-123-4", true, false},
      {".hotsync-tmp-1", true, false},  // the program's folders are its own: the prefix tells
      {".hotsync-tmp-", true, false},
      {".hotsync-tmp", false, false},
      {"x.hotsync-tmp-1-2", false, false},
      {".VornSync-123-0.tmp", false, true},
      {".VornSync-4567-89.tmp", false, true},
      {".VornSync-1-2.tmp.csv", false, false},  // a user's file may start so by chance
      {".VornSync-a-2.tmp", false, false},
      {".VornSync-1-.tmp", false, false},
      {".VornSync--2.tmp", false, false},
      {".VornSync-12.tmp", false, false},
      {"VornSync-1-2.tmp", false, false},
      {"notes.tmp", false, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsTemporaryFileName(c.name), c.program);
    EXPECT_EQ(IsTemporaryFileName(c.name, exact), c.desktop);
  }
}

// An Env whose removals of names that end with failing fail.
class FailingRemovalEnv : public EnvWrapper {
 public:
  FailingRemovalEnv(Env* target, std::string failing)
      : EnvWrapper(target), failing_(std::move(failing)) {}
  Status RemoveFile(const std::string& path) override {
    if (path.size() >= failing_.size() &&
        path.compare(path.size() - failing_.size(), failing_.size(), failing_) == 0) {
      return Status::IoError("Permission denied").WithCause(kCauseAccessDenied);
    }
    return EnvWrapper::RemoveFile(path);
  }

 private:
  std::string failing_;
};

std::vector<std::string> g_failedRemovals;
void NoteFailedRemoval(const std::string& path, const Status& removal) {
  g_failedRemovals.push_back(path + " " + std::to_string(removal.cause()));
}

// The leftovers of interrupted writes are removed, files of their kind alone; a removal that
// fails is handed on with its cause.
TEST(TemporaryFileNameTest, LeftoversOfTheirKindAreRemoved) {
  MemoryEnv memory;
  ASSERT_TRUE(memory.CreateFolders("/d/.hotsync-tmp-9-9").ok());  // a folder: never one
  // Left by other processes than this one (whose number the memory Env gives as 1).
  for (const char* name : {".hotsync-tmp-7-0", ".hotsync-tmp-8-5", ".VornSync-7-0.tmp",
                           ".VornSync-8-5.tmp", ".VornSync-x.tmp", "a.pdb"}) {
    ASSERT_TRUE(memory.WriteFileAtomically("/d", name, "left", WriteMode::kNeverReplace).ok());
  }
  FailingRemovalEnv env(&memory, "/.VornSync-8-5.tmp");
  env.RemoveTemporaryFiles("/d");
  EXPECT_EQ(Names(&env, "/d"),
            (std::vector<std::string>{".VornSync-7-0.tmp", ".VornSync-8-5.tmp", ".VornSync-x.tmp",
                                      ".hotsync-tmp-9-9", "a.pdb"}));
  g_failedRemovals.clear();
  env.RemoveTemporaryFiles("/d", {".VornSync-", ".tmp", true}, NoteFailedRemoval);
  EXPECT_EQ(Names(&env, "/d"), (std::vector<std::string>{".VornSync-8-5.tmp", ".VornSync-x.tmp",
                                                         ".hotsync-tmp-9-9", "a.pdb"}));
  EXPECT_EQ(g_failedRemovals, std::vector<std::string>{"/d/.VornSync-8-5.tmp 5"});
}

}  // namespace
}  // namespace vornsync::platform
