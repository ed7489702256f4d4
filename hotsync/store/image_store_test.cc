#include "hotsync/store/image_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "host/sync_manager.h"
#include "hotsync/database/file_util.h"
#include "hotsync/database/pdb_file.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/database_digest.h"
#include "hotsync/store/image_faults.h"
#include "hotsync/store/image_file_name.h"
#include "platform/fault_env.h"
#include "platform/memory_env.h"
#include "tests/support/image_store_fixtures.h"
#include "util/byte_order.h"

namespace hotsync::store {
namespace {

namespace fs = std::filesystem;

database::Database RecordDatabase(const std::string& name, int records = 2) {
  database::Database db;
  db.name = name;
  db.type = 0x44415441;
  db.creator = 0x54455354;
  db.appInfo = database::BytesOf("app info of " + name);
  for (int i = 0; i < records; ++i) {
    db.records.push_back({static_cast<uint32_t>(0x1000 + i), kSmRecordDirty,
                          static_cast<uint8_t>(i % 16),
                          database::BytesOf(name + " record " + std::to_string(i))});
  }
  return db;
}

class ImageStoreTest : public testing::Test {
 protected:
  ~ImageStoreTest() override {
    SetImageFaults({});
    SetDigestMixForTesting(nullptr);
  }
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "image_store_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    image_ = root_ + "/handheld";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::unique_ptr<ImageStore> OpenImage() {
    std::unique_ptr<ImageStore> store;
    vornsync::Status opened = ImageStore::Open(image_, &store);
    EXPECT_TRUE(opened.ok()) << opened.message();
    EXPECT_NE(store, nullptr);
    return store;
  }

  void WriteFile(const std::string& name, const database::Bytes& bytes) {
    fs::create_directories(image_);
    std::ofstream out(image_ + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  database::Bytes ReadFile(const std::string& path) {
    database::Bytes bytes;
    vornsync::Status read = database::ReadFileBytes(path, 1 << 30, &bytes);
    EXPECT_TRUE(read.ok()) << path << ": " << read.message();
    return bytes;
  }
  std::set<std::string> FileNames() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(image_)) names.insert(entry.path().filename());
    return names;
  }

  std::string root_;
  std::string image_;
};

TEST_F(ImageStoreTest, CreatesAMissingDirectory) {
  image_ = root_ + "/not/yet/there";
  auto store = OpenImage();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(fs::is_directory(image_));
  EXPECT_TRUE(store->List().empty());
  EXPECT_TRUE(store->problems().empty());
}

TEST_F(ImageStoreTest, RefusesAFileInPlaceOfTheDirectory) {
  fs::create_directories(root_);
  std::ofstream(image_) << "x";
  std::unique_ptr<ImageStore> store;
  vornsync::Status opened = ImageStore::Open(image_, &store);
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(store, nullptr);
  EXPECT_NE(opened.message().find("cannot open handheld image " + image_), std::string::npos)
      << opened.message();
}

TEST_F(ImageStoreTest, AddCommitAndReopen) {
  database::Database memo = RecordDatabase("MemoDB", 3);
  database::Database resources;
  resources.name = "Program";
  resources.attributes = database::kDbAttrResource;
  resources.resources.push_back({0x636F6465, 1, database::BytesOf("code")});
  {
    auto store = OpenImage();
    ASSERT_EQ(store->Add(memo), kSmSuccess);
    ASSERT_EQ(store->Add(resources), kSmSuccess);
    EXPECT_EQ(store->Add(RecordDatabase("MemoDB")), kSmErrAlreadyExists);
    EXPECT_EQ(store->FileOf("MemoDB"), image_ + "/MemoDB.pdb");
    EXPECT_EQ(store->FileOf("Program"), image_ + "/Program.prc");
    EXPECT_EQ(store->FileOf("None"), "");
    // Added databases are in their files at once.
    EXPECT_EQ(ReadFile(image_ + "/MemoDB.pdb"), database::SerializeDatabase(memo));

    database::Database* db = store->Find("MemoDB");
    ASSERT_NE(db, nullptr);
    db->records[1].data = database::BytesOf("changed");
    db->records.push_back(
        {0x2000, kSmRecordDeleted | kSmRecordArchived, 0, database::BytesOf("gone")});
    db->sortInfo = database::BytesOf("sort");
    memo = *db;
    EXPECT_EQ(store->Commit("MemoDB"), kSmSuccess);
    EXPECT_EQ(store->Commit("None"), kSmErrNotFound);
  }
  auto store = OpenImage();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->problems().empty());
  ASSERT_EQ(store->List().size(), 2u);
  EXPECT_EQ(*store->Find("MemoDB"), memo);
  EXPECT_EQ(*store->Find("Program"), resources);
  EXPECT_EQ(ReadFile(image_ + "/MemoDB.pdb"), database::SerializeDatabase(memo));
  // Nothing but the databases and the lock file is left in the directory.
  EXPECT_EQ(FileNames(), (std::set<std::string>{".hotsync.lock", "MemoDB.pdb", "Program.prc"}));
}

TEST_F(ImageStoreTest, ListsByNameByteByByte) {
  const std::vector<std::string> order = {"B", "Z", "a", "b", "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"};
  {
    auto store = OpenImage();
    for (const char* name : {"b", "\xE9t\xE9", "Z", "a", "\xC3\xA9t\xC3\xA9", "B"}) {
      ASSERT_EQ(store->Add(RecordDatabase(name)), kSmSuccess) << name;
    }
  }
  auto store = OpenImage();
  std::vector<std::string> listed;
  for (database::Database* db : store->List()) listed.push_back(db->name);
  EXPECT_EQ(listed, order);
}

TEST_F(ImageStoreTest, FileNamesEscapeWhatAFileNameCannotHold) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"Memo DB", "Memo DB"}, {"a/b\\c", "a%2Fb%5Cc"},  {"x:*?\"<>|", "x%3A%2A%3F%22%3C%3E%7C"},
      {"100%", "100%25"},     {".hidden", "%2Ehidden"}, {"a.b", "a.b"},
      {"dot.", "dot%2E"},     {"space ", "space%20"},   {"tab\there\x7F", "tab%09here%7F"},
      {"caf\xE9", "caf%E9"},  {"CON", "%43ON"},         {"nul.txt", "%6Eul.txt"},
      {"Com1", "%43om1"},     {"COM10", "COM10"},       {"CONTACTS", "CONTACTS"},
  };
  for (const Case& c : cases) EXPECT_EQ(DatabaseFileBaseName(c.name), c.file) << c.name;

  // Each of them becomes a file of its own that reads back under its name.
  {
    auto store = OpenImage();
    for (const Case& c : cases) ASSERT_EQ(store->Add(RecordDatabase(c.name)), kSmSuccess) << c.name;
  }
  auto store = OpenImage();
  EXPECT_TRUE(store->problems().empty());
  EXPECT_EQ(store->List().size(), std::size(cases));
  for (const Case& c : cases) {
    ASSERT_NE(store->Find(c.name), nullptr) << c.name;
    EXPECT_EQ(store->FileOf(c.name), image_ + "/" + c.file + ".pdb");
  }
}

TEST_F(ImageStoreTest, AddNeverReplacesAFile) {
  const database::Bytes garbage = database::BytesOf("not a database at all, but someone's file");
  WriteFile("Memo.pdb", garbage);
  WriteFile("Memo-2.pdb", database::SerializeDatabase(RecordDatabase("Other")));
  {
    auto store = OpenImage();
    ASSERT_EQ(store->Add(RecordDatabase("Memo")), kSmSuccess);
    EXPECT_EQ(store->FileOf("Memo"), image_ + "/Memo-3.pdb");
  }
  EXPECT_EQ(ReadFile(image_ + "/Memo.pdb"), garbage);
  EXPECT_EQ(ReadFile(image_ + "/Memo-2.pdb"), database::SerializeDatabase(RecordDatabase("Other")));
  auto store = OpenImage();
  EXPECT_EQ(*store->Find("Memo"), RecordDatabase("Memo"));
}

TEST_F(ImageStoreTest, RefusesADatabaseThatCannotBeWritten) {
  auto store = OpenImage();
  EXPECT_EQ(store->Add(RecordDatabase(std::string(32, 'x'))), kSmErrBadArgument);
  EXPECT_EQ(store->Add(RecordDatabase("")), kSmErrBadArgument);
  EXPECT_TRUE(store->List().empty());
  EXPECT_EQ(FileNames(), std::set<std::string>{".hotsync.lock"});

  ASSERT_EQ(store->Add(RecordDatabase("Full")), kSmSuccess);
  const database::Bytes before = ReadFile(store->FileOf("Full"));
  store->Find("Full")->records.resize(65536);
  EXPECT_EQ(store->Commit("Full"), kSmErrDatabaseFull);
  EXPECT_EQ(ReadFile(store->FileOf("Full")), before);
}

TEST_F(ImageStoreTest, FindsDatabaseFilesByExtensionInAnyCase) {
  WriteFile("UPPER.PDB", database::SerializeDatabase(RecordDatabase("Upper")));
  WriteFile("mixed.Prc", database::SerializeDatabase(RecordDatabase("Mixed")));
  WriteFile("named-differently.pdb", database::SerializeDatabase(RecordDatabase("Header name")));
  WriteFile("notes.txt", database::SerializeDatabase(RecordDatabase("Text")));
  WriteFile("old.pdb.bak", database::SerializeDatabase(RecordDatabase("Backup")));
  WriteFile(".pdb", database::SerializeDatabase(RecordDatabase("Nameless")));
  fs::create_directories(image_ + "/folder.pdb");
  auto store = OpenImage();
  std::vector<std::string> listed;
  for (database::Database* db : store->List()) listed.push_back(db->name);
  EXPECT_EQ(listed, (std::vector<std::string>{"Header name", "Mixed", "Upper"}));
  EXPECT_EQ(store->FileOf("Header name"), image_ + "/named-differently.pdb");
  EXPECT_EQ(store->problems(), std::vector<std::string>{"folder.pdb: not a regular file"});
}

TEST_F(ImageStoreTest, MalformedAndDuplicateFilesAreReportedAndLeftUntouched) {
  database::Bytes truncated = database::SerializeDatabase(RecordDatabase("Cut"));
  truncated.resize(50);
  database::Bytes unterminated = database::SerializeDatabase(RecordDatabase("Name"));
  std::fill(unterminated.begin(), unterminated.begin() + 32, 'N');
  WriteFile("a-cut.pdb", truncated);
  WriteFile("b-name.pdb", unterminated);
  WriteFile("c-same.pdb", database::SerializeDatabase(RecordDatabase("Same", 1)));
  WriteFile("d-same.pdb", database::SerializeDatabase(RecordDatabase("Same", 4)));
  const database::Bytes duplicate = ReadFile(image_ + "/d-same.pdb");
  {
    auto store = OpenImage();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->problems(),
              (std::vector<std::string>{
                  "a-cut.pdb: truncated header: the file has 50 bytes, a header takes 78; no "
                  "database \"Cut\" is made in its place",
                  "b-name.pdb: the database name has no terminator within its 32 bytes",
                  "d-same.pdb: the database \"Same\" is in c-same.pdb already"}));
    // The first file holds the database; the others are never written, nor their names used.
    ASSERT_EQ(store->List().size(), 1u);
    EXPECT_EQ(store->FileOf("Same"), image_ + "/c-same.pdb");
    store->Find("Same")->records.clear();
    EXPECT_EQ(store->Commit("Same"), kSmSuccess);
    database::Database named = RecordDatabase("a-cut");
    ASSERT_EQ(store->Add(named), kSmSuccess);
    EXPECT_NE(store->FileOf("a-cut"), image_ + "/a-cut.pdb");
    // The truncated file's header still names "Cut": no second database of that name.
    EXPECT_EQ(store->Add(RecordDatabase("Cut")), kSmErrAlreadyExists);
    EXPECT_EQ(store->Find("Cut"), nullptr);
    EXPECT_TRUE(store->writeFailures().empty());
  }
  EXPECT_EQ(ReadFile(image_ + "/a-cut.pdb"), truncated);
  EXPECT_EQ(ReadFile(image_ + "/b-name.pdb"), unterminated);
  EXPECT_EQ(ReadFile(image_ + "/d-same.pdb"), duplicate);
  auto store = OpenImage();
  EXPECT_TRUE(store->Find("Same")->records.empty());
  EXPECT_EQ(store->problems().size(), 3u);
}

TEST_F(ImageStoreTest, CommitOfAnUnchangedDatabaseKeepsItsFile) {
  // Another tool's layout (no zero bytes after the list) stays as it is until it changes.
  database::Bytes foreign = database::SerializeDatabase(RecordDatabase("Foreign"));
  const size_t listEnd = database::kPdbHeaderSize + 2 * database::kPdbRecordEntrySize;
  foreign.erase(foreign.begin() + listEnd, foreign.begin() + listEnd + 2);
  for (size_t at : {size_t{52}, listEnd - 16, listEnd - 8}) {  // appInfo, record 0, record 1
    uint32_t offset = (uint32_t{foreign[at]} << 24 | uint32_t{foreign[at + 1]} << 16 |
                       uint32_t{foreign[at + 2]} << 8 | foreign[at + 3]) -
                      2;
    for (int i = 0; i < 4; ++i) foreign[at + i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
  }
  WriteFile("foreign.pdb", foreign);
  auto store = OpenImage();
  ASSERT_EQ(*store->Find("Foreign"), RecordDatabase("Foreign"));
  EXPECT_EQ(store->Commit("Foreign"), kSmSuccess);
  EXPECT_EQ(ReadFile(image_ + "/foreign.pdb"), foreign);
  store->Find("Foreign")->records[0].attributes = 0;
  EXPECT_EQ(store->Commit("Foreign"), kSmSuccess);
  EXPECT_EQ(ReadFile(image_ + "/foreign.pdb"),
            database::SerializeDatabase(*store->Find("Foreign")));
}

TEST_F(ImageStoreTest, TheImageIsLockedForTheStoresLifetime) {
  auto first = OpenImage();
  ASSERT_NE(first, nullptr);
  std::unique_ptr<ImageStore> second;
  vornsync::Status opened = ImageStore::Open(image_, &second);
  EXPECT_TRUE(opened.IsBusy());
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(opened.message(), "handheld image " + image_ + " is in use by another synchronization");
  // Another process is refused as well.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<ImageStore> childStore;
    _exit(ImageStore::Open(image_, &childStore).IsBusy() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  first.reset();
  EXPECT_NE(OpenImage(), nullptr);
}

TEST_F(ImageStoreTest, LeftoverTemporaryFilesAreRemoved) {
  WriteFile(std::string(database::kTemporaryFilePrefix) + "123-0",
            database::BytesOf("half a database"));
  WriteFile("keep.pdb", database::SerializeDatabase(RecordDatabase("Keep")));
  auto store = OpenImage();
  EXPECT_EQ(FileNames(), (std::set<std::string>{".hotsync.lock", "keep.pdb"}));
}

TEST_F(ImageStoreTest, AReaderReadsWhileASynchronizationHoldsTheImageAndNeverWrites) {
  auto writer = OpenImage();
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->Add(RecordDatabase("Alpha")), kSmSuccess);
  ASSERT_EQ(writer->Add(RecordDatabase("Beta", 3)), kSmSuccess);
  // The running synchronization's file still being written, and its lock file.
  WriteFile(std::string(database::kTemporaryFilePrefix) + "123-0",
            database::BytesOf("half a database"));
  const std::set<std::string> names = FileNames();
  const database::Bytes alphaFile = ReadFile(image_ + "/Alpha.pdb");

  std::unique_ptr<ImageStore> reader;
  vornsync::Status opened = ImageStore::OpenForReading(image_, &reader);
  ASSERT_TRUE(opened.ok()) << opened.message();
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->problems().empty());
  ASSERT_EQ(reader->List().size(), 2u);
  EXPECT_EQ(*reader->Find("Alpha"), RecordDatabase("Alpha"));
  EXPECT_EQ(*reader->Find("Beta"), RecordDatabase("Beta", 3));
  EXPECT_EQ(reader->FileOf("Beta"), image_ + "/Beta.pdb");

  // Every change is refused, and nothing of the image is touched.
  reader->Find("Alpha")->records.clear();
  const std::vector<std::pair<const char*, std::function<int32_t()>>> changes = {
      {"add", [&] { return reader->Add(RecordDatabase("Gamma")); }},
      {"create", [&] { return reader->Create(RecordDatabase("Delta")); }},
      {"commit", [&] { return reader->Commit("Alpha"); }},
  };
  for (const auto& [what, change] : changes) EXPECT_EQ(change(), kSmErrReadOnly) << what;
  EXPECT_TRUE(reader->writeFailures().empty());
  EXPECT_EQ(FileNames(), names);
  EXPECT_EQ(ReadFile(image_ + "/Alpha.pdb"), alphaFile);

  // The reader took no lock: the synchronization goes on, and a second one is still refused.
  database::Database changed = RecordDatabase("Beta", 1);
  *writer->Find("Beta") = changed;
  EXPECT_EQ(writer->Commit("Beta"), kSmSuccess);
  std::unique_ptr<ImageStore> second;
  EXPECT_TRUE(ImageStore::Open(image_, &second).IsBusy());
  // A second reader sees the new file; the first kept what it read.
  std::unique_ptr<ImageStore> later;
  ASSERT_TRUE(ImageStore::OpenForReading(image_, &later).ok());
  EXPECT_EQ(*later->Find("Beta"), changed);
  EXPECT_EQ(*reader->Find("Beta"), RecordDatabase("Beta", 3));
}

TEST_F(ImageStoreTest, AReaderCreatesNoMissingImage) {
  std::unique_ptr<ImageStore> reader;
  EXPECT_FALSE(ImageStore::OpenForReading(image_, &reader).ok());
  EXPECT_EQ(reader, nullptr);
  EXPECT_FALSE(fs::exists(image_));
}

// The state a generation of the writer below leaves in a database: every record's data starts
// with the generation, and generation g holds base + g % 7 records.
void SetGeneration(database::Database* db, uint32_t generation, int base) {
  db->records.resize(static_cast<size_t>(base) + generation % 7);
  for (size_t i = 0; i < db->records.size(); ++i) {
    database::Record& record = db->records[i];
    record.uniqueId = static_cast<uint32_t>(i + 1);
    record.data.assign(200, static_cast<uint8_t>(i));
    for (int b = 0; b < 4; ++b) record.data[b] = static_cast<uint8_t>(generation >> (24 - 8 * b));
  }
  db->modificationNumber = generation;
}

// The generation a database holds, or -1 when its records disagree.
int64_t GenerationOf(const database::Database& db, int base) {
  uint32_t generation = db.modificationNumber;
  if (db.records.size() != static_cast<size_t>(base) + generation % 7) return -1;
  for (const database::Record& record : db.records) {
    if (record.data.size() != 200) return -1;
    uint32_t g = uint32_t{record.data[0]} << 24 | uint32_t{record.data[1]} << 16 |
                 uint32_t{record.data[2]} << 8 | record.data[3];
    if (g != generation) return -1;
  }
  return generation;
}

// Over the in-memory Env, a run commits a new generation of three databases and adds a fourth;
// each call of each kind fails in turn, and every call of that kind after it (the process dies
// there: the run stops at its first failed write), then the system crashes, losing what was not
// flushed. The image opens again with every file whole: each database at the old generation or
// the new, the new wherever the commit had succeeded, and no second copy of any.
TEST(ImageStoreCrashTest, AFailedCallThenACrashLeavesEveryFileWholeOldOrNew) {
  using vornsync::platform::FaultEnv;
  using vornsync::platform::FaultSwitch;
  using vornsync::platform::InjectedFault;
  using vornsync::platform::MemoryEnv;
  using vornsync::platform::SystemCall;
  struct Db {
    const char* name;
    int base;
  } const dbs[] = {{"Big", 300}, {"Second", 50}, {"Third", 5}};
  const std::string image = "/home/handheld";
  auto makeImage = [&](MemoryEnv* env) {
    std::unique_ptr<ImageStore> store;
    vornsync::Status opened = ImageStore::Open(image, &store, env);
    ASSERT_TRUE(opened.ok()) << opened.message();
    for (const Db& d : dbs) {
      database::Database db = RecordDatabase(d.name, 0);
      SetGeneration(&db, 0, d.base);
      ASSERT_EQ(store->Add(db), kSmSuccess);
    }
  };
  // The run; *done counts the writes that succeeded (the three commits, then the add).
  auto run = [&](vornsync::platform::Env* env, int* done) {
    *done = 0;
    std::unique_ptr<ImageStore> store;
    if (!ImageStore::Open(image, &store, env).ok()) return;
    for (const Db& d : dbs) {
      SetGeneration(store->Find(d.name), 1, d.base);
      if (store->Commit(d.name) != kSmSuccess) return;
      ++*done;
    }
    if (store->Add(RecordDatabase("Fourth")) == kSmSuccess) ++*done;
  };
  auto check = [&](MemoryEnv* env, int done) {
    std::unique_ptr<ImageStore> store;
    vornsync::Status opened = ImageStore::Open(image, &store, env);
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_TRUE(store->problems().empty()) << store->problems().front();
    for (size_t i = 0; i < std::size(dbs); ++i) {
      database::Database* db = store->Find(dbs[i].name);
      ASSERT_NE(db, nullptr) << dbs[i].name;
      int64_t generation = GenerationOf(*db, dbs[i].base);
      EXPECT_TRUE(generation == 0 || generation == 1) << dbs[i].name << ": " << generation;
      if (static_cast<int>(i) < done) {
        EXPECT_EQ(generation, 1) << dbs[i].name;
      }
    }
    if (done > static_cast<int>(std::size(dbs))) {
      ASSERT_NE(store->Find("Fourth"), nullptr);
      EXPECT_EQ(*store->Find("Fourth"), RecordDatabase("Fourth"));
    }
    std::vector<vornsync::platform::FolderEntry> entries;
    ASSERT_TRUE(env->ListFolder(image, &entries).ok());
    std::set<std::string> names;
    for (const auto& entry : entries) names.insert(entry.name);
    std::set<std::string> expected = {".hotsync.lock", "Big.pdb", "Second.pdb", "Third.pdb"};
    if (store->Find("Fourth") != nullptr) expected.insert("Fourth.pdb");
    EXPECT_EQ(names, expected);
  };

  // The calls of each kind that a whole run makes; a crash after it loses nothing.
  int counts[vornsync::platform::kSystemCallKinds] = {};
  {
    MemoryEnv memory;
    makeImage(&memory);
    FaultSwitch faults;
    FaultEnv env(&memory, &faults);
    int done = 0;
    run(&env, &done);
    ASSERT_EQ(done, 4);
    for (int kind = 0; kind < vornsync::platform::kSystemCallKinds; ++kind) {
      counts[kind] = faults.Count(static_cast<SystemCall>(kind));
    }
    memory.SimulateCrash();
    check(&memory, done);
  }
  ASSERT_GT(counts[static_cast<int>(SystemCall::kFlush)], 0);
  for (int kind = 0; kind < vornsync::platform::kSystemCallKinds; ++kind) {
    const SystemCall call = static_cast<SystemCall>(kind);
    for (int n = 1; n <= counts[kind]; ++n) {
      SCOPED_TRACE(std::string(vornsync::platform::SystemCallName(call)) + " " + std::to_string(n));
      MemoryEnv memory;
      makeImage(&memory);
      FaultSwitch faults;
      faults.Set({InjectedFault{call, n, 0, EIO}});
      FaultEnv env(&memory, &faults);
      int done = 0;
      run(&env, &done);
      // Every call the run makes matters: failing it fails the run.
      EXPECT_LT(done, 4);
      memory.SimulateCrash();
      check(&memory, done);
      if (HasFailure()) return;
    }
  }
}

// While another process commits generation after generation of two databases, readers open
// the image again and again: each finds both databases, each whole at one generation.
TEST_F(ImageStoreTest, AReaderSeesEveryDatabaseWholeWhileASynchronizationCommits) {
  struct Db {
    const char* name;
    int base;
  } const dbs[] = {{"Big", 300}, {"Small", 3}};
  {
    auto store = OpenImage();
    ASSERT_NE(store, nullptr);
    for (const Db& d : dbs) {
      database::Database db = RecordDatabase(d.name, 0);
      SetGeneration(&db, 0, d.base);
      ASSERT_EQ(store->Add(db), kSmSuccess);
    }
  }
  constexpr uint32_t kGenerations = 400;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<ImageStore> store;
    if (!ImageStore::Open(image_, &store).ok()) _exit(1);
    for (uint32_t generation = 1; generation <= kGenerations; ++generation) {
      for (const Db& d : dbs) {
        SetGeneration(store->Find(d.name), generation, d.base);
        if (store->Commit(d.name) != kSmSuccess) _exit(2);
      }
    }
    _exit(0);
  }
  int status = 0;
  bool running = true;
  int reads = 0;
  while (running && !HasFailure()) {
    running = waitpid(child, &status, WNOHANG) == 0;
    std::unique_ptr<ImageStore> reader;
    vornsync::Status opened = ImageStore::OpenForReading(image_, &reader);
    ASSERT_TRUE(opened.ok()) << opened.message();
    ++reads;
    EXPECT_TRUE(reader->problems().empty()) << reader->problems().front();
    ASSERT_EQ(reader->List().size(), std::size(dbs));
    for (const Db& d : dbs) {
      const database::Database* db = reader->Find(d.name);
      ASSERT_NE(db, nullptr) << d.name;
      EXPECT_NE(GenerationOf(*db, d.base), -1) << d.name << " at read " << reads;
    }
  }
  if (running) waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace hotsync::store

namespace hotsync::store {
namespace {

using vornsync::platform::InjectedFault;
using vornsync::platform::SystemCall;

TEST_F(ImageStoreTest, AFailedWriteIsReturnedNamedAndLeavesTheOldFileWhole) {
  struct Case {
    const char* what;
    SystemCall call;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {"create the temporary file", SystemCall::kOpen, EACCES, "cannot create a temporary file"},
      {"write", SystemCall::kWrite, ENOSPC, "cannot write: No space left on device"},
      {"flush", SystemCall::kFlush, EIO, "cannot flush: Input/output error"},
      {"rename", SystemCall::kRename, EACCES, "cannot rename the new file into place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(image_);
    WriteFile("old.pdb", database::SerializeDatabase(RecordDatabase("Old")));
    const database::Bytes before = ReadFile(image_ + "/old.pdb");
    auto store = OpenImage();
    ASSERT_NE(store, nullptr);
    store->Find("Old")->records.pop_back();
    SetImageFaults({InjectedFault{c.call, 1, 0, c.error}});
    EXPECT_EQ(store->Commit("Old"), kSmErrStorage);
    EXPECT_EQ(store->Add(RecordDatabase("New")), kSmErrStorage);
    SetImageFaults({});
    ASSERT_EQ(store->writeFailures().size(), 2u);
    EXPECT_EQ(store->writeFailures()[0].path, image_ + "/old.pdb");
    EXPECT_EQ(store->writeFailures()[0].reason.rfind(c.reason, 0), 0u)
        << store->writeFailures()[0].Describe();
    EXPECT_EQ(store->writeFailures()[1].path, image_ + "/New.pdb");
    EXPECT_EQ(store->writeFailures()[1].reason.rfind(c.reason, 0), 0u)
        << store->writeFailures()[1].Describe();
    // Nothing half-done: the old file as it was, no new file, no temporary file.
    EXPECT_EQ(ReadFile(image_ + "/old.pdb"), before);
    EXPECT_EQ(FileNames(), (std::set<std::string>{".hotsync.lock", "old.pdb"}));
    // The change is still there to commit once the disk takes it.
    EXPECT_EQ(store->Commit("Old"), kSmSuccess);
    EXPECT_EQ(ReadFile(image_ + "/old.pdb"), database::SerializeDatabase(*store->Find("Old")));
  }
}

// A file far larger than the buffer it is written through goes out in many writes: one failing
// midway leaves the old file whole and no temporary file, and the next commit writes it whole.
TEST_F(ImageStoreTest, ALargeFileWrittenInPiecesIsWholeOrNotWritten) {
  WriteFile("big.pdb", database::SerializeDatabase(RecordDatabase("Big", 12000)));
  const database::Bytes before = ReadFile(image_ + "/big.pdb");
  ASSERT_GT(before.size(), 4 * 64 * 1024u);
  auto store = OpenImage();
  ASSERT_NE(store, nullptr);
  database::Database* big = store->Find("Big");
  ASSERT_NE(big, nullptr);
  big->records[5000].data.push_back('!');
  big->records.erase(big->records.begin() + 7000);
  SetImageFaults({InjectedFault{SystemCall::kWrite, 3, 1, ENOSPC}});
  EXPECT_EQ(store->Commit("Big"), kSmErrStorage);
  EXPECT_GE(ImageCallCount(SystemCall::kWrite), 3);
  SetImageFaults({});
  ASSERT_EQ(store->writeFailures().size(), 1u);
  EXPECT_EQ(store->writeFailures()[0].Describe(),
            image_ + "/big.pdb: cannot write: No space left on device");
  EXPECT_EQ(ReadFile(image_ + "/big.pdb"), before);
  EXPECT_EQ(FileNames(), (std::set<std::string>{".hotsync.lock", "big.pdb"}));
  EXPECT_EQ(store->Commit("Big"), kSmSuccess);
  EXPECT_EQ(ReadFile(image_ + "/big.pdb"), database::SerializeDatabase(*store->Find("Big")));
  // Written, and unchanged since: the next commit keeps the file (no new file is made).
  SetImageFaults({});
  EXPECT_EQ(store->Commit("Big"), kSmSuccess);
  EXPECT_EQ(ImageCallCount(SystemCall::kRename), 0);
  EXPECT_EQ(ImageCallCount(SystemCall::kWrite), 0);
  store->Find("Big")->records[0].category = 3;  // and a change is written again
  EXPECT_EQ(store->Commit("Big"), kSmSuccess);
  EXPECT_EQ(ImageCallCount(SystemCall::kRename), 1);
  store.reset();
  auto again = OpenImage();
  ASSERT_NE(again->Find("Big"), nullptr);
  EXPECT_EQ(again->Find("Big")->records.size(), 11999u);
  EXPECT_EQ(again->Find("Big")->records[5000].data.back(), '!');
  EXPECT_EQ(again->Find("Big")->records[0].category, 3);
}

TEST_F(ImageStoreTest, AFailedDirectoryFlushIsAFailedWrite) {
  WriteFile("old.pdb", database::SerializeDatabase(RecordDatabase("Old")));
  auto store = OpenImage();
  ASSERT_NE(store, nullptr);
  store->Find("Old")->records.pop_back();
  SetImageFaults({InjectedFault{SystemCall::kFlush, 2, 1, EIO}});  // the file's flush passes
  EXPECT_EQ(store->Commit("Old"), kSmErrStorage);
  ASSERT_EQ(store->writeFailures().size(), 1u);
  EXPECT_EQ(store->writeFailures()[0].Describe(),
            image_ + "/old.pdb: cannot flush the directory: Input/output error");
}

TEST_F(ImageStoreTest, AFileThatCannotBeReadRefusesTheImage) {
  WriteFile("a.pdb", database::SerializeDatabase(RecordDatabase("A")));
  WriteFile("b.pdb", database::SerializeDatabase(RecordDatabase("B")));
  // The lock file takes the first open, the folder's two listings (for the leftovers of a
  // killed run, then for the files) the next two, and a.pdb the fourth; a.pdb takes two reads
  // (its bytes and the end): b.pdb's open or first read is the one that fails.
  for (const InjectedFault& fault :
       {InjectedFault{SystemCall::kOpen, 5, 1, EIO}, InjectedFault{SystemCall::kRead, 3, 1, EIO}}) {
    SetImageFaults({fault});
    std::unique_ptr<ImageStore> store;
    vornsync::Status opened = ImageStore::Open(image_, &store);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(store, nullptr);
    const std::string& error = opened.message();
    EXPECT_EQ(error.rfind("cannot read the handheld image file " + image_ + "/b.pdb: ", 0), 0u)
        << error;
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
  }
  SetImageFaults({});
  EXPECT_EQ(OpenImage()->List().size(), 2u);
}

TEST_F(ImageStoreTest, RecordsOfOneIdAreGivenNewIdsWhenTheFileIsRead) {
  database::Database db = RecordDatabase("Ids", 4);
  db.uniqueIdSeed = 50;
  db.records[1].uniqueId = db.records[0].uniqueId;
  db.records[3].uniqueId = 0;
  WriteFile("ids.pdb", database::SerializeDatabase(db));
  const database::Bytes before = ReadFile(image_ + "/ids.pdb");
  auto store = OpenImage();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->notices(),
            (std::vector<std::string>{
                "ids.pdb: 2 records had a unique id of 0 or one already in use; given new ids"}));
  std::vector<uint32_t> ids;
  for (const database::Record& record : store->Find("Ids")->records) ids.push_back(record.uniqueId);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x1000, 51, 0x1002, 52}));
  EXPECT_EQ(store->Commit("Ids"), kSmSuccess);  // nothing else changed: the file stays
  EXPECT_EQ(ReadFile(image_ + "/ids.pdb"), before);
}

// A created database has no file until its first commit, which then writes it once, never
// replacing a file; until then its name is taken as an added one's is.
TEST_F(ImageStoreTest, CreateLeavesTheFileToTheFirstCommit) {
  const database::Bytes garbage = database::BytesOf("not a database at all, but someone's file");
  WriteFile("Memo.pdb", garbage);
  WriteFile("Memo-2.pdb", database::SerializeDatabase(RecordDatabase("Other")));
  database::Bytes cut = database::SerializeDatabase(RecordDatabase("Cut"));
  cut.resize(100);
  WriteFile("cut.pdb", cut);
  database::Database memo = RecordDatabase("Memo");
  {
    auto store = OpenImage();
    ASSERT_EQ(store->Create(memo), kSmSuccess);
    EXPECT_EQ(store->FileOf("Memo"), "");
    EXPECT_EQ(FileNames(),
              (std::set<std::string>{".hotsync.lock", "Memo.pdb", "Memo-2.pdb", "cut.pdb"}));
    ASSERT_NE(store->Find("Memo"), nullptr);
    EXPECT_EQ(store->List().size(), 2u);  // Memo and Other
    EXPECT_EQ(store->Create(RecordDatabase("Memo")), kSmErrAlreadyExists);
    EXPECT_EQ(store->Add(RecordDatabase("Memo")), kSmErrAlreadyExists);
    EXPECT_EQ(store->Create(RecordDatabase("Other")), kSmErrAlreadyExists);
    EXPECT_EQ(store->Create(RecordDatabase("Cut")), kSmErrAlreadyExists);
    EXPECT_EQ(store->Create(RecordDatabase("")), kSmErrBadArgument);

    // A first commit that fails leaves no file; the next one writes it.
    store->Find("Memo")->records.pop_back();
    memo = *store->Find("Memo");
    SetImageFaults({InjectedFault{SystemCall::kWrite, 1, 0, ENOSPC}});
    EXPECT_EQ(store->Commit("Memo"), kSmErrStorage);
    SetImageFaults({});
    ASSERT_EQ(store->writeFailures().size(), 1u);
    // Named as a failed Add names it: by the first name tried (the write failed before any
    // name was taken).
    EXPECT_EQ(store->writeFailures()[0].path, image_ + "/Memo.pdb");
    EXPECT_EQ(store->FileOf("Memo"), "");
    EXPECT_EQ(FileNames().count("Memo-3.pdb"), 0u);
    EXPECT_EQ(store->Commit("Memo"), kSmSuccess);
    EXPECT_EQ(store->FileOf("Memo"), image_ + "/Memo-3.pdb");
    EXPECT_EQ(ReadFile(image_ + "/Memo-3.pdb"), database::SerializeDatabase(memo));
    // Committed unchanged, the file stays the one written.
    EXPECT_EQ(store->Commit("Memo"), kSmSuccess);
    EXPECT_EQ(store->writeFailures().size(), 1u);
  }
  EXPECT_EQ(ReadFile(image_ + "/Memo.pdb"), garbage);
  EXPECT_EQ(ReadFile(image_ + "/Memo-2.pdb"), database::SerializeDatabase(RecordDatabase("Other")));
  auto store = OpenImage();
  ASSERT_NE(store->Find("Memo"), nullptr);
  EXPECT_EQ(*store->Find("Memo"), memo);
}

// Every field a file holds counts as a change: a commit after any one of them writes the file.
TEST_F(ImageStoreTest, CommitSeesAChangeToAnyFieldOfTheFile) {
  struct Change {
    const char* what;
    std::function<void(database::Database*)> make;
  };
  const Change changes[] = {
      {"attributes", [](database::Database* db) { db->attributes |= database::kDbAttrBackup; }},
      {"version", [](database::Database* db) { db->version = 2; }},
      {"creation date", [](database::Database* db) { db->creationDate = 7; }},
      {"modification date", [](database::Database* db) { db->modificationDate = 7; }},
      {"backup date", [](database::Database* db) { db->backupDate = 7; }},
      {"modification number", [](database::Database* db) { db->modificationNumber = 7; }},
      {"type", [](database::Database* db) { db->type = 0x41424344; }},
      {"creator", [](database::Database* db) { db->creator = 0x41424344; }},
      {"unique id seed", [](database::Database* db) { db->uniqueIdSeed = 7; }},
      {"app info gone", [](database::Database* db) { db->appInfo.reset(); }},
      {"app info emptied", [](database::Database* db) { db->appInfo->clear(); }},
      {"app info byte", [](database::Database* db) { db->appInfo->back() ^= 1; }},
      {"sort info empty", [](database::Database* db) { db->sortInfo.emplace(); }},
      {"record id", [](database::Database* db) { db->records[0].uniqueId = 0x3000; }},
      {"record attributes", [](database::Database* db) { db->records[1].attributes = 0; }},
      {"record category", [](database::Database* db) { db->records[1].category = 9; }},
      {"record byte", [](database::Database* db) { db->records[0].data[3] ^= 0x20; }},
      {"record grown by a zero", [](database::Database* db) { db->records[0].data.push_back(0); }},
      {"records swapped",
       [](database::Database* db) { std::swap(db->records[0], db->records[1]); }},
      {"record removed", [](database::Database* db) { db->records.pop_back(); }},
      {"record added",
       [](database::Database* db) {
         db->records.push_back({0x3000, 0, 0, {}});
       }},
      {"data moved between records",
       [](database::Database* db) {
         db->records[0].data.push_back(db->records[1].data.front());
         db->records[1].data.erase(db->records[1].data.begin());
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    fs::remove_all(image_);
    WriteFile("db.pdb", database::SerializeDatabase(RecordDatabase("Db")));
    auto store = OpenImage();
    ASSERT_NE(store->Find("Db"), nullptr);
    change.make(store->Find("Db"));
    ASSERT_NE(*store->Find("Db"), RecordDatabase("Db"));
    EXPECT_EQ(store->Commit("Db"), kSmSuccess);
    EXPECT_EQ(ReadFile(image_ + "/db.pdb"), database::SerializeDatabase(*store->Find("Db")));
  }
  // A resource database's resources count the same way.
  database::Database program;
  program.name = "Program";
  program.attributes = database::kDbAttrResource;
  program.resources.push_back({0x636F6465, 1, database::BytesOf("code")});
  const std::function<void(database::Resource*)> resourceChanges[] = {
      [](database::Resource* r) { r->type = 0x64617461; },
      [](database::Resource* r) { r->id = 2; },
      [](database::Resource* r) { r->data[0] = 'C'; },
  };
  for (const auto& make : resourceChanges) {
    fs::remove_all(image_);
    auto store = OpenImage();
    ASSERT_EQ(store->Add(program), kSmSuccess);
    make(&store->Find("Program")->resources[0]);
    EXPECT_EQ(store->Commit("Program"), kSmSuccess);
    EXPECT_EQ(ReadFile(image_ + "/Program.prc"),
              database::SerializeDatabase(*store->Find("Program")));
  }
}

// Equal digests do not prove a database unchanged: with every digest made the same, a commit
// still writes a database that changed since its file was written (or since its ids were
// mended as it was read), and still keeps the file of one that did not.
TEST_F(ImageStoreTest, ACommitComparesTheBytesWhenDigestsAreEqual) {
  SetDigestMixForTesting([](uint64_t) -> uint64_t { return 0; });
  struct Case {
    const char* what;
    std::function<void(ImageStore*)> make;  // leaves "Db" in the store, as its file holds it
  };
  const Case cases[] = {
      {"written by the store",
       [](ImageStore* store) { ASSERT_EQ(store->Add(RecordDatabase("Db")), kSmSuccess); }},
      {"with ids mended as it was read", [](ImageStore* store) { store->Find("Db"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(image_);
    database::Database ids = RecordDatabase("Db", 3);
    ids.records[2].uniqueId = ids.records[0].uniqueId;
    if (std::string(c.what) != "written by the store") {
      WriteFile("db.pdb", database::SerializeDatabase(ids));
    }
    auto store = OpenImage();
    c.make(store.get());
    const std::string file = store->FileOf("Db");
    const database::Bytes before = ReadFile(file);
    EXPECT_EQ(store->Commit("Db"), kSmSuccess);
    EXPECT_EQ(ReadFile(file), before);
    store->Find("Db")->records[0].data[3] ^= 0x20;
    EXPECT_EQ(store->Commit("Db"), kSmSuccess);
    EXPECT_EQ(ReadFile(file), database::SerializeDatabase(*store->Find("Db")));
  }
}

// A database read from a file is its header fields alone until it is found or listed: the
// catalog answers from the headers, a commit of a database never found keeps its file, and
// finding it makes its records then, mended ids included (noticed at the opening).
TEST_F(ImageStoreTest, RecordsAreMadeWhenADatabaseIsFirstFoundOrListed) {
  database::Database ids = RecordDatabase("Ids", 3);
  ids.records[2].uniqueId = ids.records[0].uniqueId;
  ids.sortInfo = database::BytesOf("sort");
  database::Database program;
  program.name = "Program";
  program.attributes = database::kDbAttrResource | database::kDbAttrBackup;
  program.resources = {{0x636F6465, 1, database::BytesOf("code")},
                       {0x64617461, 0, database::BytesOf("data")}};
  WriteFile("ids.pdb", database::SerializeDatabase(ids));
  WriteFile("program.prc", database::SerializeDatabase(program));
  const database::Bytes idsFile = ReadFile(image_ + "/ids.pdb");
  auto store = OpenImage();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->notices(),
            (std::vector<std::string>{
                "ids.pdb: 1 record had a unique id of 0 or one already in use; given new ids"}));
  std::vector<Store::Listing> catalog = store->Catalog();
  ASSERT_EQ(catalog.size(), 2u);
  EXPECT_EQ(catalog[0].database->name, "Ids");
  EXPECT_EQ(catalog[0].entries, 3u);
  EXPECT_EQ(catalog[0].database->type, ids.type);
  EXPECT_EQ(catalog[0].database->creator, ids.creator);
  EXPECT_TRUE(catalog[0].database->records.empty());  // not read yet
  EXPECT_EQ(catalog[1].database->name, "Program");
  EXPECT_EQ(catalog[1].entries, 2u);
  EXPECT_EQ(catalog[1].database->attributes, program.attributes);
  EXPECT_EQ(store->Commit("Ids"), kSmSuccess);
  EXPECT_EQ(ReadFile(image_ + "/ids.pdb"), idsFile);

  database::Database* found = store->Find("Ids");
  ASSERT_EQ(found, catalog[0].database);  // the same database, now whole
  ASSERT_EQ(found->records.size(), 3u);
  EXPECT_EQ(found->sortInfo, ids.sortInfo);
  EXPECT_EQ(found->appInfo, ids.appInfo);
  EXPECT_NE(found->records[2].uniqueId, found->records[0].uniqueId);
  EXPECT_EQ(found->records[1], ids.records[1]);
  EXPECT_EQ(store->Find("Ids"), found);
  EXPECT_EQ(store->Commit("Ids"), kSmSuccess);  // mended ids alone keep the file
  EXPECT_EQ(ReadFile(image_ + "/ids.pdb"), idsFile);
  found->records.pop_back();
  EXPECT_EQ(store->Catalog()[0].entries, 2u);
  EXPECT_EQ(store->Commit("Ids"), kSmSuccess);
  EXPECT_EQ(ReadFile(image_ + "/ids.pdb"), database::SerializeDatabase(*found));

  // Listing reads the rest.
  std::vector<database::Database*> listed = store->List();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1], catalog[1].database);
  EXPECT_EQ(*listed[1], program);
  EXPECT_EQ(store->notices().size(), 1u);
}

// The Sync Manager's database list comes from the headers: listing reads no records.
TEST_F(ImageStoreTest, TheDatabaseListReadsNoRecords) {
  WriteFile("memo.pdb", database::SerializeDatabase(RecordDatabase("Memo", 5)));
  auto store = OpenImage();
  ASSERT_NE(store, nullptr);
  SmDatabaseListEntry entries[4];
  uint16_t count = 4;
  {
    session::HostSession session(store.get());
    ASSERT_EQ(SmReadDatabaseList(0, 0, 1, entries, &count), 0);
  }
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(entries[0].name, "Memo");
  EXPECT_EQ(+entries[0].recordCount, 5u);
  EXPECT_EQ(+entries[0].creator, RecordDatabase("Memo").creator);
  EXPECT_TRUE(store->Catalog()[0].database->records.empty());
  EXPECT_EQ(store->Find("Memo")->records.size(), 5u);
}

}  // namespace
}  // namespace hotsync::store

namespace hotsync::store {
namespace {

using vornsync::platform::InjectedFault;
using vornsync::platform::ReadableFile;
using vornsync::platform::SystemCall;

// A database whose file is far larger than the store's first read of a file (its header and the
// start of its list), so that the rest is read only when the database is first needed.
database::Database LargeDatabase(const std::string& name, uint32_t generation) {
  database::Database db = RecordDatabase(name, 0);
  SetGeneration(&db, generation, 2000);
  return db;
}

// The header is read when the image is opened, the rest through the descriptor taken then: a
// file renamed over the name in between (as a synchronization commits) changes nothing of what
// the store reads, and the database comes out whole, of the generation its file had at the open.
TEST_F(ImageStoreTest, ALargeFileIsReadWholeFromTheFileOpenedWithTheImage) {
  WriteFile("big.pdb", database::SerializeDatabase(LargeDatabase("Big", 1)));
  WriteFile("small.pdb", database::SerializeDatabase(RecordDatabase("Small")));
  for (bool reader : {true, false}) {
    SCOPED_TRACE(reader ? "reader" : "synchronization");
    std::unique_ptr<ImageStore> store;
    vornsync::Status opened =
        reader ? ImageStore::OpenForReading(image_, &store) : ImageStore::Open(image_, &store);
    ASSERT_TRUE(opened.ok()) << opened.message();
    std::vector<Store::Listing> catalog = store->Catalog();
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog[0].database->name, "Big");
    EXPECT_EQ(catalog[0].entries, 2001u);
    EXPECT_TRUE(catalog[0].database->records.empty());

    // Another generation takes the name, as a commit does it: a whole new file renamed over it.
    const database::Bytes next = database::SerializeDatabase(LargeDatabase("Big", 2));
    WriteFile("next.tmp", next);
    fs::rename(image_ + "/next.tmp", image_ + "/big.pdb");

    const database::Database* big = store->Find("Big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(GenerationOf(*big, 2000), 1);
    EXPECT_EQ(*big, LargeDatabase("Big", 1));
    EXPECT_EQ(*store->Find("Small"), RecordDatabase("Small"));
    EXPECT_TRUE(store->writeFailures().empty());
    store.reset();
    // The next open reads the new generation.
    ASSERT_TRUE(ImageStore::OpenForReading(image_, &store).ok());
    EXPECT_EQ(GenerationOf(*store->Find("Big"), 2000), 2);
    store.reset();
    WriteFile("big.pdb", database::SerializeDatabase(LargeDatabase("Big", 1)));
  }
}

// A large file's faults are found from its header and list alone, with the texts that the
// whole file gives, and the file is left as it is.
TEST_F(ImageStoreTest, ALargeMalformedFileIsDescribedAsFromItsWholeBytes) {
  const database::Bytes good = database::SerializeDatabase(LargeDatabase("Big", 1));
  auto setOffset = [](database::Bytes* bytes, size_t entry, uint32_t offset) {
    vornsync::PutBig32(
        bytes->data() + database::kPdbHeaderSize + entry * database::kPdbRecordEntrySize, offset);
  };
  struct Case {
    const char* what;
    std::function<void(database::Bytes*)> damage;
  };
  const Case cases[] = {
      {"cut short: the last records lie past the end",
       [](database::Bytes* bytes) { bytes->resize(bytes->size() - 1000); }},
      {"the last record's offset past the end",
       [&](database::Bytes* bytes) {
         setOffset(bytes, 2000, static_cast<uint32_t>(bytes->size() + 1));
       }},
      {"a record out of order",
       [&](database::Bytes* bytes) {
         setOffset(bytes, 1500, static_cast<uint32_t>(database::kPdbHeaderSize + 20000));
       }},
      {"a record overlapping the list", [&](database::Bytes* bytes) { setOffset(bytes, 0, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(image_);
    database::Bytes bytes = good;
    c.damage(&bytes);
    database::DatabaseFileSummary summary;
    const vornsync::Status whole = database::SummarizeDatabaseFile(bytes, &summary);
    ASSERT_FALSE(whole.ok());
    WriteFile("big.pdb", bytes);
    auto store = OpenImage();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->problems(),
              (std::vector<std::string>{"big.pdb: " + whole.message() +
                                        "; no database \"Big\" is made in its place"}));
    EXPECT_EQ(store->Find("Big"), nullptr);
    EXPECT_EQ(ReadFile(image_ + "/big.pdb"), bytes);
  }
}

// The rest of a file that cannot be read when its database is first needed: the database is not
// found, none of its name can be made in its place, its file stays as it is, and the failure is
// named among the write failures (the image could not be worked on).
TEST_F(ImageStoreTest, ALargeFileWhoseRestCannotBeReadIsNamedAndLeftAlone) {
  const database::Bytes bytes = database::SerializeDatabase(LargeDatabase("Big", 1));
  WriteFile("big.pdb", bytes);
  auto store = OpenImage();
  ASSERT_NE(store, nullptr);
  SetImageFaults({InjectedFault{SystemCall::kRead, 1, 0, EIO}});
  EXPECT_EQ(store->Find("Big"), nullptr);
  SetImageFaults({});
  EXPECT_EQ(store->Find("Big"), nullptr);  // not read a second time
  EXPECT_EQ(store->Add(LargeDatabase("Big", 2)), kSmErrAlreadyExists);
  EXPECT_EQ(store->Commit("Big"), kSmSuccess);  // nothing read, nothing written
  ASSERT_EQ(store->writeFailures().size(), 1u);
  EXPECT_EQ(store->writeFailures()[0].Describe(),
            image_ + "/big.pdb: cannot read: Input/output error");
  store.reset();
  EXPECT_EQ(ReadFile(image_ + "/big.pdb"), bytes);
  EXPECT_EQ(*OpenImage()->Find("Big"), LargeDatabase("Big", 1));
}

// More large files than the store keeps open: those beyond are opened again by their names
// when they are first needed, and every database reads back whole.
TEST_F(ImageStoreTest, ManyLargeFilesAllReadBackWhole) {
  constexpr int kFiles = 70;
  for (int i = 0; i < kFiles; ++i) {
    database::Database db = RecordDatabase("Db" + std::to_string(100 + i), 0);
    SetGeneration(&db, static_cast<uint32_t>(i), 400);
    WriteFile("db" + std::to_string(i) + ".pdb", database::SerializeDatabase(db));
  }
  std::unique_ptr<ImageStore> store;
  ASSERT_TRUE(ImageStore::OpenForReading(image_, &store).ok());
  ASSERT_EQ(store->Catalog().size(), static_cast<size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    const database::Database* db = store->Find("Db" + std::to_string(100 + i));
    ASSERT_NE(db, nullptr) << i;
    EXPECT_EQ(GenerationOf(*db, 400), i) << i;
  }
}

// Counts the bytes read through the files that it opens.
class ReadCountingEnv : public vornsync::platform::EnvWrapper {
 public:
  ReadCountingEnv() : EnvWrapper(vornsync::platform::Env::Default()) {}

  vornsync::Status OpenForReading(const std::string& path,
                                  std::unique_ptr<ReadableFile>* file) override {
    std::unique_ptr<ReadableFile> opened;
    vornsync::Status result = EnvWrapper::OpenForReading(path, &opened);
    if (!result.ok()) return result;
    *file = std::make_unique<CountingFile>(std::move(opened), &bytesRead);
    return vornsync::Status::Ok();
  }

  uint64_t bytesRead = 0;

 private:
  class CountingFile : public ReadableFile {
   public:
    CountingFile(std::unique_ptr<ReadableFile> file, uint64_t* count)
        : file_(std::move(file)), count_(count) {}
    vornsync::Status Read(char* buffer, size_t size, size_t* got) override {
      vornsync::Status read = file_->Read(buffer, size, got);
      if (read.ok()) *count_ += *got;
      return read;
    }
    vornsync::Status Seek(uint64_t offset) override { return file_->Seek(offset); }

   private:
    std::unique_ptr<ReadableFile> file_;
    uint64_t* count_;
  };
};

// A file larger than a handheld database of its entries can be (its one record would run to
// the end of 2 GiB) is malformed, named with the fault that the whole file would give, and read
// no further than its head: neither when the image is opened nor when its database is asked for.
TEST_F(ImageStoreTest, AFileLargerThanAHandheldDatabaseCanBeIsMalformedAndReadToItsHeadAlone) {
  database::Database one = RecordDatabase("Huge", 1);
  one.appInfo.reset();
  struct SizeCase {
    const char* what;
    uint64_t size;
    bool read;
  };
  const uint64_t most = database::MaxHandheldDatabaseFileBytes(1, false);
  const SizeCase cases[] = {
      {"as large as it can be", most, true},
      {"one byte larger", most + 1, false},
      {"2 GiB", uint64_t{2} << 30, false},
  };
  const std::string fault =
      "larger than a handheld database of 1 record can be (196696 bytes at most)";
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(image_);
    WriteFile("huge.pdb", database::SerializeDatabase(one));
    WriteFile("small.pdb", database::SerializeDatabase(RecordDatabase("Small")));
    fs::resize_file(image_ + "/huge.pdb", c.size);
    for (bool reader : {true, false}) {
      SCOPED_TRACE(reader ? "reader" : "synchronization");
      ReadCountingEnv env;
      std::unique_ptr<ImageStore> store;
      const vornsync::Status opened = reader ? ImageStore::OpenForReading(image_, &store, &env)
                                             : ImageStore::Open(image_, &store, &env);
      ASSERT_TRUE(opened.ok()) << opened.message();
      EXPECT_NE(store->Find("Small"), nullptr);
      const database::Database* huge = store->Find("Huge");
      if (c.read) {
        ASSERT_NE(huge, nullptr);
        EXPECT_EQ(huge->records[0].data.size(), most - 88);
        EXPECT_TRUE(store->problems().empty());
        EXPECT_EQ(store->ProblemOf("Huge"), "");
        continue;
      }
      EXPECT_EQ(huge, nullptr);
      EXPECT_EQ(store->problems(),
                std::vector<std::string>{"huge.pdb: " + fault +
                                         "; no database \"Huge\" is made in its place"});
      EXPECT_EQ(store->ProblemOf("Huge"), "huge.pdb: " + fault);
      EXPECT_EQ(store->ProblemOf("Small"), "");
      EXPECT_LT(env.bytesRead, 256u * 1024);
      if (!reader) {
        EXPECT_EQ(store->Add(one), kSmErrAlreadyExists);
      }
    }
    EXPECT_EQ(fs::file_size(image_ + "/huge.pdb"), c.size);  // left as it is
  }
}

// Beyond the files that the store keeps open, a file is opened again by its name for its rest,
// and read only when it begins with the head that was checked; opening the image reads no more
// of any of them than its head.
TEST_F(ImageStoreTest, AFileOpenedAgainIsReadOnlyWhenItsHeadIsTheOneChecked) {
  constexpr int kFiles = 70;
  uint64_t total = 0;
  for (int i = 0; i < kFiles; ++i) {
    database::Database db = RecordDatabase("Db" + std::to_string(100 + i), 0);
    SetGeneration(&db, static_cast<uint32_t>(i), 400);
    const database::Bytes bytes = database::SerializeDatabase(db);
    total += bytes.size();
    WriteFile("db" + std::to_string(i) + ".pdb", bytes);
  }
  ReadCountingEnv env;
  std::unique_ptr<ImageStore> store;
  ASSERT_TRUE(ImageStore::OpenForReading(image_, &store, &env).ok());
  EXPECT_LE(env.bytesRead, kFiles * (64u * 1024 + 64));
  EXPECT_LT(env.bytesRead, total);

  // The last files, which were opened again by name: one replaced by another generation (its
  // header differs), one whose record bytes changed in place (its head is the same).
  database::Database other = RecordDatabase("Db169", 0);
  SetGeneration(&other, 1000, 400);
  WriteFile("next.tmp", database::SerializeDatabase(other));
  fs::rename(image_ + "/next.tmp", image_ + "/db69.pdb");
  database::Bytes changed = ReadFile(image_ + "/db68.pdb");
  changed.back() ^= 0xFF;
  WriteFile("db68.pdb", changed);

  EXPECT_EQ(store->Find("Db169"), nullptr);
  EXPECT_EQ(store->ProblemOf("Db169"),
            "db69.pdb: cannot read: the file changed since it was opened");
  ASSERT_EQ(store->writeFailures().size(), 1u);
  EXPECT_EQ(store->writeFailures()[0].Describe(),
            image_ + "/db69.pdb: cannot read: the file changed since it was opened");
  const database::Database* db168 = store->Find("Db168");
  ASSERT_NE(db168, nullptr);
  database::Database expected;
  ASSERT_TRUE(database::ParseDatabaseFile(changed, &expected).ok());
  EXPECT_EQ(*db168, expected);  // whole, as the file is now
  EXPECT_EQ(GenerationOf(*store->Find("Db100"), 400), 0);
}

}  // namespace
}  // namespace hotsync::store

// The image's removal of a database and its files that hold no database, over a file system in
// memory.
namespace hotsync::store {
namespace {

using vornsync::platform::FaultEnv;
using vornsync::platform::FaultSwitch;
using vornsync::platform::InjectedFault;
using vornsync::platform::MemoryEnv;
using vornsync::platform::SystemCall;

using hotsync::fixtures::FileText;
using hotsync::fixtures::Numbered;
using hotsync::fixtures::OpenImage;
constexpr const char* kImage = hotsync::fixtures::kFixtureImage;

TEST(ImageStoreRemoveTest, RemovesTheDatabaseAndItsFile) {
  MemoryEnv env;
  std::unique_ptr<store::ImageStore> store = OpenImage(&env);
  ASSERT_EQ(store->Add(Numbered("Gone", {1})), 0);
  ASSERT_EQ(store->Add(Numbered("Kept", {2})), 0);
  const database::Database* gone = store->Find("Gone");
  ASSERT_EQ(store->Remove("Gone"), kSmSuccess);
  EXPECT_EQ(gone->name, "Gone");  // the model stays valid
  EXPECT_EQ(store->Find("Gone"), nullptr);
  ASSERT_EQ(store->Catalog().size(), 1u);
  EXPECT_EQ(store->Catalog()[0].database->name, "Kept");
  EXPECT_EQ(FileText(&env, "Gone.pdb"), "(none)");
  EXPECT_EQ(store->Remove("Gone"), kSmErrNotFound);
  // The name is free again; a database made with it gets the file name again.
  ASSERT_EQ(store->Add(Numbered("Gone", {3})), 0);
  EXPECT_EQ(store->FileOf("Gone"), env.JoinPath(kImage, "Gone.pdb"));
  // A database made and not yet committed has no file to remove.
  ASSERT_EQ(store->Create(Numbered("Fresh", {})), 0);
  EXPECT_EQ(store->Remove("Fresh"), kSmSuccess);
  EXPECT_EQ(store->Find("Fresh"), nullptr);

  store.reset();
  std::unique_ptr<store::ImageStore> reading;
  ASSERT_TRUE(store::ImageStore::OpenForReading(kImage, &reading, &env).ok());
  EXPECT_EQ(reading->Remove("Kept"), kSmErrReadOnly);
  EXPECT_NE(reading->Find("Kept"), nullptr);
}

TEST(ImageStoreRemoveTest, AFileThatCannotBeRemovedKeepsItsDatabase) {
  MemoryEnv memory;
  FaultSwitch faults;
  FaultEnv env(&memory, &faults);
  std::unique_ptr<store::ImageStore> store = OpenImage(&env);
  ASSERT_EQ(store->Add(Numbered("Stuck", {1})), 0);
  faults.Set({InjectedFault{SystemCall::kRemove, 1, 1, EIO}});
  EXPECT_EQ(store->Remove("Stuck"), kSmErrStorage);
  ASSERT_EQ(store->writeFailures().size(), 1u);
  EXPECT_NE(store->writeFailures()[0].Describe().find("Stuck.pdb: cannot remove"),
            std::string::npos)
      << store->writeFailures()[0].Describe();
  EXPECT_NE(store->Find("Stuck"), nullptr);
  EXPECT_NE(FileText(&memory, "Stuck.pdb"), "(none)");
}

TEST(ImageStoreOwnFilesTest, FilesBesideTheDatabasesAreWrittenReadAndNeverListed) {
  MemoryEnv env;
  std::unique_ptr<store::ImageStore> store = OpenImage(&env);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(store->ReadOwnFile("user.txt", 100, &bytes).IsNotFound());
  ASSERT_TRUE(store->WriteOwnFile("user.txt", "name Ann\n").ok());
  ASSERT_TRUE(store->ReadOwnFile("user.txt", 100, &bytes).ok());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "name Ann\n");
  EXPECT_TRUE(store->ReadOwnFile("user.txt", 4, &bytes).IsTooLarge());
  EXPECT_EQ(store->PathOf("user.txt"), env.JoinPath(kImage, "user.txt"));
  for (const char* name : {"", ".hotsync.lock", "a/b.txt", "a\\b.txt", "Memo.pdb", "x.PRC"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(store->WriteOwnFile(name, "x").code(), vornsync::Status::Code::kInvalid);
    EXPECT_EQ(store->ReadOwnFile(name, 100, &bytes).code(), vornsync::Status::Code::kInvalid);
  }
  store.reset();
  store = OpenImage(&env);
  EXPECT_TRUE(store->Catalog().empty());
  EXPECT_TRUE(store->problems().empty());
  store.reset();
  std::unique_ptr<store::ImageStore> reading;
  ASSERT_TRUE(store::ImageStore::OpenForReading(kImage, &reading, &env).ok());
  EXPECT_EQ(reading->WriteOwnFile("user.txt", "changed").code(), vornsync::Status::Code::kInvalid);
  ASSERT_TRUE(reading->ReadOwnFile("user.txt", 100, &bytes).ok());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "name Ann\n");
}

}  // namespace
}  // namespace hotsync::store
