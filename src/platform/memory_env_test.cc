#include "platform/memory_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vornsync::platform {
namespace {

// Folds the outcome into one string, so a single comparison tells an empty file ("") from a
// missing one ("<cannot open: ...>"). Reads are capped at 1 MiB, far above what these tests write.
std::string Contents(Env* env, const std::string& path) {
  std::vector<uint8_t> bytes;
  Status read = env->ReadWholeFile(path, 1 << 20, &bytes);
  if (!read.ok()) return "<" + read.message() + ">";
  return std::string(bytes.begin(), bytes.end());
}

// A file created, appended to and, as asked, synced and closed.
void Write(Env* env, const std::string& path, const std::string& data, bool sync) {
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env->CreateNewFile(path, NewFileKind::kProgramFile, &file).ok()) << path;
  ASSERT_TRUE(file->Append(data).ok());
  if (sync) {
    ASSERT_TRUE(file->Sync().ok());
  }
  ASSERT_TRUE(file->Close().ok());
}

std::vector<std::string> Names(Env* env, const std::string& folder) {
  std::vector<FolderEntry> entries;
  EXPECT_TRUE(env->ListFolder(folder, &entries).ok());
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// What a crash keeps: synced data under names of a synced folder; nothing else.
TEST(MemoryEnvTest, ACrashKeepsOnlyWhatWasSynced) {
  struct Case {
    const char* what;
    std::function<void(MemoryEnv*)> act;  // on a folder "/d" with "old" (durable "old data")
    std::string old;                      // "old" after the crash, "<...>" when gone
    std::string created;                  // "new" after the crash
  };
  const std::string gone = "<cannot open: No such file or directory>";
  const Case cases[] = {
      {"nothing synced", [](MemoryEnv* env) { Write(env, "/d/new", "new data", false); },
       "old data", gone},
      {"the file synced, not its folder",
       [](MemoryEnv* env) { Write(env, "/d/new", "new data", true); }, "old data", gone},
      {"the folder synced, not the file",
       [](MemoryEnv* env) {
         Write(env, "/d/new", "new data", false);
         ASSERT_TRUE(env->SyncFolder("/d").ok());
       },
       "old data", ""},
      {"both synced",
       [](MemoryEnv* env) {
         Write(env, "/d/new", "new data", true);
         ASSERT_TRUE(env->SyncFolder("/d").ok());
       },
       "old data", "new data"},
      {"a rename over the old file, the folder not synced",
       [](MemoryEnv* env) {
         Write(env, "/d/new", "new data", true);
         ASSERT_TRUE(env->Rename("/d/new", "/d/old", RenameMode::kReplace).ok());
       },
       "old data", gone},
      {"a rename over the old file, the folder synced",
       [](MemoryEnv* env) {
         Write(env, "/d/new", "new data", true);
         ASSERT_TRUE(env->Rename("/d/new", "/d/old", RenameMode::kReplace).ok());
         ASSERT_TRUE(env->SyncFolder("/d").ok());
       },
       "new data", gone},
      {"a removal, the folder not synced",
       [](MemoryEnv* env) { ASSERT_TRUE(env->RemoveFile("/d/old").ok()); }, "old data", gone},
      {"a removal, the folder synced",
       [](MemoryEnv* env) {
         ASSERT_TRUE(env->RemoveFile("/d/old").ok());
         ASSERT_TRUE(env->SyncFolder("/d").ok());
       },
       gone, gone},
      {"the old file emptied and written again, not synced",
       [](MemoryEnv* env) {
         std::unique_ptr<WritableFile> file;
         ASSERT_TRUE(env->OpenTruncated("/d/old", &file).ok());
         ASSERT_TRUE(file->Append("rewritten").ok());
         ASSERT_TRUE(file->Close().ok());
       },
       "old data", gone},
      {"the old file emptied and written again, synced",
       [](MemoryEnv* env) {
         std::unique_ptr<WritableFile> file;
         ASSERT_TRUE(env->OpenTruncated("/d/old", &file).ok());
         ASSERT_TRUE(file->Append("rewritten").ok());
         ASSERT_TRUE(file->Sync().ok());
         ASSERT_TRUE(file->Close().ok());
       },
       "rewritten", gone},
      {"a desktop document, synced and closed, in a synced folder",
       [](MemoryEnv* env) {
         std::unique_ptr<WritableFile> file;
         ASSERT_TRUE(env->CreateNewFile("/d/new", NewFileKind::kDesktopDocument, &file).ok());
         ASSERT_TRUE(file->Append("new data").ok());
         ASSERT_TRUE(file->Sync().ok());
         ASSERT_TRUE(file->Close().ok());
         ASSERT_TRUE(env->SyncFolder("/d").ok());
       },
       "old data", "new data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryEnv env;
    ASSERT_TRUE(env.CreateFolders("/d").ok());
    Write(&env, "/d/old", "old data", true);
    ASSERT_TRUE(env.SyncFolder("/d").ok());
    c.act(&env);
    env.SimulateCrash();
    EXPECT_EQ(Contents(&env, "/d/old"), c.old);
    EXPECT_EQ(Contents(&env, "/d/new"), c.created);
  }
}

TEST(MemoryEnvTest, DataAppendedAfterASyncIsLostAndTheSyncedPartKept) {
  MemoryEnv env;
  ASSERT_TRUE(env.CreateFolders("/d").ok());
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env.CreateNewFile("/d/log", NewFileKind::kProgramFile, &file).ok());
  ASSERT_TRUE(file->Append("kept ").ok());
  ASSERT_TRUE(file->Sync().ok());
  ASSERT_TRUE(file->Append("lost").ok());
  ASSERT_TRUE(env.SyncFolder("/d").ok());
  EXPECT_EQ(Contents(&env, "/d/log"), "kept lost");
  env.SimulateCrash();
  EXPECT_EQ(Contents(&env, "/d/log"), "kept ");
}

TEST(MemoryEnvTest, AnAtomicWriteSurvivesACrashWholeAndNeverReplacesWhenAskedNotTo) {
  MemoryEnv env;
  ASSERT_TRUE(env.CreateFolders("/image").ok());
  ASSERT_TRUE(env.WriteFileAtomically("/image", "a.pdb", "first", WriteMode::kNeverReplace).ok());
  // The refusal must be told apart from other failures by IsExists, and must leave "first" in
  // place, as checked after the crash.
  Status again = env.WriteFileAtomically("/image", "a.pdb", "second", WriteMode::kNeverReplace);
  EXPECT_TRUE(again.IsExists()) << again.message();
  ASSERT_TRUE(env.WriteFileAtomically("/image", "b.pdb", "other", WriteMode::kReplace).ok());
  ASSERT_TRUE(env.WriteFileAtomically("/image", "b.pdb", "replaced", WriteMode::kReplace).ok());
  // No sync is called here, so the atomic write itself has to make both the data and the name
  // durable.
  env.SimulateCrash();
  EXPECT_EQ(Contents(&env, "/image/a.pdb"), "first");
  EXPECT_EQ(Contents(&env, "/image/b.pdb"), "replaced");
  // No temporary file is left, also not by the write that was refused.
  EXPECT_EQ(Names(&env, "/image"), (std::vector<std::string>{"a.pdb", "b.pdb"}));
}

TEST(MemoryEnvTest, FoldersFilesAndTheirFailures) {
  MemoryEnv env;
  ASSERT_TRUE(env.CreateFolders("/a/b/c").ok());
  ASSERT_TRUE(env.CreateFolders("/a/b/c/").ok());  // there already
  EXPECT_EQ(env.QueryPath("/a/b"), PathStatus::kDirectory);
  Write(&env, "/a/b/file", "0123456789", true);
  EXPECT_EQ(env.QueryPath("/a/b/file"), PathStatus::kFile);
  EXPECT_TRUE(env.CreateFolders("/a/b/file/d").IsExists());
  EXPECT_TRUE(env.CreateFolders("/a/b/file").IsExists());

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(env.ListFolder("/a/b", &entries).ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "c");
  EXPECT_FALSE(entries[0].regularFile);
  EXPECT_EQ(entries[1].name, "file");
  EXPECT_TRUE(entries[1].regularFile);
  EXPECT_FALSE(env.ListFolder("/a/none", &entries).ok());

  std::vector<uint8_t> bytes;
  EXPECT_TRUE(env.ReadWholeFile("/a/b/none", 100, &bytes).IsNotFound());
  Status tooLarge = env.ReadWholeFile("/a/b/file", 9, &bytes);
  EXPECT_TRUE(tooLarge.IsTooLarge());
  EXPECT_EQ(tooLarge.message(), "larger than 9 bytes");
  EXPECT_TRUE(env.ReadWholeFile("/a/b/file", 10, &bytes).ok());
  EXPECT_EQ(bytes.size(), 10u);

  std::unique_ptr<WritableFile> file;
  EXPECT_TRUE(env.CreateNewFile("/a/b/file", NewFileKind::kProgramFile, &file).IsExists());
  EXPECT_TRUE(env.CreateNewFile("/nowhere/file", NewFileKind::kProgramFile, &file).IsNotFound());
  EXPECT_TRUE(env.RemoveFile("/a/b/none").IsNotFound());
  // never replaces
  EXPECT_EQ(env.Rename("/a/b/file", "/a/b/file", RenameMode::kNeverReplace).cause(),
            kCauseAccessDenied);
  std::unique_ptr<ReadableFile> reader;
  EXPECT_EQ(env.OpenForReading("/a/b/none", &reader).cause(), kCauseFileNotFound);
  EXPECT_EQ(reader, nullptr);
}

// The calls that make and remove the program's own folders, and the replacing rename.
TEST(MemoryEnvTest, NewFoldersTheirRemovalAndReplacingRenames) {
  MemoryEnv env;
  ASSERT_TRUE(env.CreateFolders("/a/taken").ok());
  Write(&env, "/a/file", "list", true);
  EXPECT_TRUE(env.CreateNewFolder("/a/taken").IsExists());
  EXPECT_TRUE(env.CreateNewFolder("/a/file").IsExists());
  EXPECT_FALSE(env.CreateNewFolder("/none/new").ok());
  std::string made;
  ASSERT_TRUE(env.CreateFolderWithNewName("/a", "taken", &made).ok());
  EXPECT_EQ(made, "/a/taken-2");
  EXPECT_EQ(env.QueryEntry(made), PathStatus::kDirectory);

  Write(&env, "/a/taken-2/x.pdb", "x", true);
  ASSERT_TRUE(env.CreateFolders("/a/taken/inner").ok());
  EXPECT_TRUE(env.RemoveFolderWithFiles("/a/taken-2").ok());
  EXPECT_FALSE(env.EntryExists("/a/taken-2"));
  EXPECT_FALSE(env.EntryExists("/a/taken-2/x.pdb"));
  EXPECT_FALSE(env.RemoveFolderWithFiles("/a/taken").ok());  // a folder in it
  EXPECT_TRUE(env.EntryExists("/a/taken/inner"));
  EXPECT_TRUE(env.RemoveFolderWithFiles("/a/none").IsNotFound());
  EXPECT_FALSE(env.RemoveFolderWithFiles("/a/file").ok());

  Write(&env, "/a/file.bak", "old backup", true);
  ASSERT_TRUE(env.Rename("/a/file", "/a/file.bak", RenameMode::kReplace).ok());
  EXPECT_EQ(Contents(&env, "/a/file.bak"), "list");
  EXPECT_FALSE(env.EntryExists("/a/file"));
  // never a folder
  EXPECT_EQ(env.Rename("/a/file.bak", "/a/taken", RenameMode::kReplace).cause(),
            kCauseAccessDenied);
  EXPECT_EQ(env.Rename("/a/none", "/a/file", RenameMode::kReplace).cause(), kCauseFileNotFound);
}

TEST(MemoryEnvTest, ALockIsExclusiveUntilReleasedOrTheProcessCrashes) {
  MemoryEnv env;
  ASSERT_TRUE(env.CreateFolders("/image").ok());
  std::unique_ptr<FileLock> first, second;
  EXPECT_EQ(env.LockHolder("/image/.lock"), 0u);
  ASSERT_TRUE(env.LockExclusively("/image/.lock", &first).ok());
  EXPECT_TRUE(env.LockExclusively("/image/.lock", &second).IsBusy());
  EXPECT_EQ(env.LockHolder("/image/.lock"), env.ProcessId());
  first.reset();
  ASSERT_TRUE(env.LockExclusively("/image/.lock", &second).ok());
  env.SimulateCrash();  // its holder is gone
  std::unique_ptr<FileLock> third;
  ASSERT_TRUE(env.LockExclusively("/image/.lock", &third).ok());
  second.reset();  // the old holder's release does not release the new holder's lock
  EXPECT_TRUE(env.LockExclusively("/image/.lock", &first).IsBusy());
  EXPECT_TRUE(env.LockExclusively("/none/.lock", &first).code() == Status::Code::kIoError);
}

}  // namespace
}  // namespace vornsync::platform
