#include "hotsync/database/pdb_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/sync_manager.h"

namespace hotsync::database {
namespace {

Bytes Hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      continue;  // spaces and line breaks separate groups
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

void Put32(Bytes* file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Put16(Bytes* file, size_t at, uint16_t v) {
  (*file)[at] = static_cast<uint8_t>(v >> 8);
  (*file)[at + 1] = static_cast<uint8_t>(v);
}

// A record database and its file, laid out by hand:
//   0   header ("Memo", attributes 0x0008, version 1, dates 0xC0000001..3, modnum 7,
//       appInfo at 96, sortInfo at 98, type DATA, creator memo, seed 0x1234, 2 entries)
//   78  record 0: offset 99, dirty + category 1, id 0x010203
//   86  record 1: offset 102, deleted + archived, id 0xABCDEF
//   94  two zero bytes; 96 appInfo "AI"; 98 sortInfo "S"; 99 record 0 "abc"; 102 record 1 ""
Database MemoDatabase() {
  Database db;
  db.name = "Memo";
  db.attributes = kDbAttrBackup;
  db.version = 1;
  db.creationDate = 0xC0000001;
  db.modificationDate = 0xC0000002;
  db.backupDate = 0xC0000003;
  db.modificationNumber = 7;
  db.type = 0x44415441;     // DATA
  db.creator = 0x6D656D6F;  // memo
  db.uniqueIdSeed = 0x1234;
  db.appInfo = BytesOf("AI");
  db.sortInfo = BytesOf("S");
  db.records.push_back({0x010203, kSmRecordDirty, 1, BytesOf("abc")});
  db.records.push_back({0xABCDEF, kSmRecordDeleted | kSmRecordArchived, 0, {}});
  return db;
}
const char kMemoFile[] =
    "4d656d6f 00000000 00000000 00000000 00000000 00000000 00000000 00000000"  // name
    "0008 0001 c0000001 c0000002 c0000003 00000007 00000060 00000062"
    "44415441 6d656d6f 00001234 00000000 0002"
    "00000063 41 010203"
    "00000066 88 abcdef"
    "0000 4149 53 616263";

// A resource database: two resources after a 98-byte list and the two zero bytes.
Database TinyResources() {
  Database db;
  db.name = "Tiny";
  db.attributes = kDbAttrResource;
  db.type = 0x6170706C;                                      // appl
  db.creator = 0x54696E79;                                   // Tiny
  db.resources.push_back({0x636F6465, 1, BytesOf("xy")});    // code 1
  db.resources.push_back({0x7441494E, 1000, BytesOf("z")});  // tAIN 1000
  return db;
}
const char kTinyFile[] =
    "54696e79 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
    "0001 0000 00000000 00000000 00000000 00000000 00000000 00000000"
    "6170706c 54696e79 00000000 00000000 0002"
    "636f6465 0001 00000064"
    "7441494e 03e8 00000066"
    "0000 7879 7a";

TEST(PdbFileTest, WritesTheLayoutByteForByteAndReadsItBack) {
  struct Case {
    Database db;
    const char* file;
  };
  for (const Case& c : {Case{MemoDatabase(), kMemoFile}, Case{TinyResources(), kTinyFile}}) {
    SCOPED_TRACE(c.db.name);
    EXPECT_EQ(SerializeDatabase(c.db), Hex(c.file));
    Database read;
    vornsync::Status parsed = ParseDatabaseFile(Hex(c.file), &read);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(read, c.db);
  }
}

TEST(PdbFileTest, AttributeByteConversion) {
  struct Case {
    uint8_t attributes, category;  // the model
    uint8_t file;                  // the byte in the file
    uint8_t readAttributes, readCategory;
  } cases[] = {
      {0x00, 0, 0x00, 0x00, 0},
      {kSmRecordDirty, 5, 0x45, kSmRecordDirty, 5},
      {kSmRecordSecret, 15, 0x1F, kSmRecordSecret, 15},
      {kSmRecordBusy, 7, 0x27, kSmRecordBusy, 7},  // busy alone keeps the category
      {kSmRecordBusy, 9, 0x29, kSmRecordBusy, 9},
      {kSmRecordDeleted, 3, 0x80, kSmRecordDeleted, 0},  // a deleted record loses its category
      {kSmRecordDeleted | kSmRecordArchived, 3, 0x88, kSmRecordDeleted | kSmRecordArchived, 0},
      {0xF8, 12, 0xF8, 0xF8, 0},
      {kSmRecordArchived, 6, 0x06, 0x00, 6},  // archived without deleted has no bit in a file
      {kSmRecordDirty | 0x07, 2, 0x42, kSmRecordDirty, 2},  // bits without meaning are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "attributes " << int{c.attributes} << " category " << int{c.category});
    EXPECT_EQ(FileRecordAttributes(c.attributes, c.category), c.file);
    uint8_t attributes = 0xFF, category = 0xFF;
    ModelRecordAttributes(c.file, &attributes, &category);
    EXPECT_EQ(attributes, c.readAttributes);
    EXPECT_EQ(category, c.readCategory);

    // And through a whole file.
    Database db = MemoDatabase();
    db.records = {{0x42, c.attributes, c.category, BytesOf("r")}};
    Bytes file = SerializeDatabase(db);
    EXPECT_EQ(file[kPdbHeaderSize + 4], c.file);
    Database read;
    vornsync::Status parsed = ParseDatabaseFile(file, &read);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(read.records[0].attributes, c.readAttributes);
    EXPECT_EQ(read.records[0].category, c.readCategory);
  }
  // A deleted record's low nibble holds only the archived flag, whatever else is there.
  uint8_t attributes, category;
  ModelRecordAttributes(0x87, &attributes, &category);
  EXPECT_EQ(attributes, kSmRecordDeleted);
  EXPECT_EQ(category, 0);
}

Database LargeDatabase(int records, uint32_t seed) {
  std::mt19937 random(seed);
  Database db = MemoDatabase();
  db.name = "Large";
  db.records.clear();
  for (int i = 0; i < records; ++i) {
    Record record;
    record.uniqueId = random() & kPdbMaxUniqueId;
    record.attributes = static_cast<uint8_t>(random() & 0xF0);
    record.category = (record.attributes & kSmRecordDeleted) ? 0 : random() % 16;
    Bytes data(random() % 300);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    record.data = std::move(data);
    db.records.push_back(std::move(record));
  }
  return db;
}

TEST(PdbFileTest, RoundTripIsByteIdentical) {
  std::vector<Database> cases;
  cases.push_back(MemoDatabase());
  cases.push_back(TinyResources());
  Database empty;
  empty.name = "Empty";
  cases.push_back(empty);
  Database emptyBlocks = empty;  // present but empty blocks stay present
  emptyBlocks.appInfo = Bytes{};
  emptyBlocks.sortInfo = Bytes{};
  cases.push_back(emptyBlocks);
  Database sortOnly = MemoDatabase();
  sortOnly.appInfo.reset();
  cases.push_back(sortOnly);
  Database longName = MemoDatabase();
  longName.name = std::string(31, 'n');
  longName.name[5] = '\xE9';
  cases.push_back(longName);
  cases.push_back(LargeDatabase(65535, 1));
  for (const Database& db : cases) {
    SCOPED_TRACE(db.name);
    ASSERT_EQ(DatabaseFault(db), "");
    Bytes file = SerializeDatabase(db);
    Database read;
    vornsync::Status parsed = ParseDatabaseFile(file, &read);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(read, db);
    EXPECT_EQ(SerializeDatabase(read), file);
  }
}

// Records read from shared file bytes refer into them; changing one makes its bytes its own
// and leaves the file's bytes, and the other records, as they were.
TEST(PdbFileTest, RecordsReadFromSharedBytesReferIntoThemUntilChanged) {
  const Database db = LargeDatabase(300, 5);
  const Bytes file = SerializeDatabase(db);
  Database read;
  {
    const SharedBytes shared{Bytes(file)};
    ASSERT_TRUE(ParseDatabaseFile(shared, &read).ok());
    ASSERT_EQ(read, db);
    for (const Record& record : read.records) {
      if (record.data.empty()) continue;
      EXPECT_GE(record.data.data(), shared.data());
      EXPECT_LE(record.data.data() + record.data.size(), shared.data() + shared.size());
    }
    EXPECT_TRUE(DatabaseReadsAs(read, shared.data(), shared.size()));
    Database copy = read;  // shares the bytes
    size_t changed = 0;
    while (read.records[changed].data.size() < 2) ++changed;
    copy.records[changed].data[1] ^= 0x5A;
    EXPECT_NE(copy.records[changed].data, read.records[changed].data);
    EXPECT_EQ(read, db);
    EXPECT_FALSE(DatabaseReadsAs(copy, shared.data(), shared.size()));
    EXPECT_EQ(Bytes(shared.data(), shared.data() + shared.size()), file);
    copy.records[changed].data[1] ^= 0x5A;  // equal again, though held apart
    EXPECT_TRUE(DatabaseReadsAs(copy, shared.data(), shared.size()));
  }
  // The records keep the bytes after the last other holder let go of them.
  EXPECT_EQ(read, db);
  EXPECT_EQ(SerializeDatabase(read), file);
}

// Each field that a file holds, changed alone, makes the database read otherwise.
TEST(PdbFileTest, DatabaseReadsAsSeesEveryField) {
  const Database db = MemoDatabase();
  const Bytes file = SerializeDatabase(db);
  ASSERT_TRUE(DatabaseReadsAs(db, file.data(), file.size()));
  const std::vector<std::pair<const char*, std::function<void(Database*)>>> changes = {
      {"name", [](Database* d) { d->name += "x"; }},
      {"attributes", [](Database* d) { d->attributes ^= kDbAttrBackup; }},
      {"open flag", [](Database* d) { d->attributes |= kDbAttrOpen; }},
      {"version", [](Database* d) { ++d->version; }},
      {"creation date", [](Database* d) { ++d->creationDate; }},
      {"modification date", [](Database* d) { ++d->modificationDate; }},
      {"backup date", [](Database* d) { ++d->backupDate; }},
      {"modification number", [](Database* d) { ++d->modificationNumber; }},
      {"type", [](Database* d) { ++d->type; }},
      {"creator", [](Database* d) { ++d->creator; }},
      {"seed", [](Database* d) { ++d->uniqueIdSeed; }},
      {"no application-info block", [](Database* d) { d->appInfo.reset(); }},
      {"application-info byte", [](Database* d) { d->appInfo->push_back(0); }},
      {"sort-info block", [](Database* d) { d->sortInfo = Bytes{1}; }},
      {"record removed", [](Database* d) { d->records.pop_back(); }},
      {"record id", [](Database* d) { ++d->records[0].uniqueId; }},
      {"record attributes", [](Database* d) { d->records[0].attributes ^= kSmRecordSecret; }},
      {"record category", [](Database* d) { d->records[0].category ^= 1; }},
      {"record byte", [](Database* d) { d->records[0].data[0] ^= 1; }},
      {"record grown", [](Database* d) { d->records[1].data.push_back(0); }},
      {"a resource", [](Database* d) { d->resources.push_back(Resource{}); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    Database changed = db;
    change(&changed);
    EXPECT_FALSE(DatabaseReadsAs(changed, file.data(), file.size()));
  }
  const Database resources = TinyResources();
  const Bytes resourceFile = SerializeDatabase(resources);
  EXPECT_TRUE(DatabaseReadsAs(resources, resourceFile.data(), resourceFile.size()));
  Database resourceChanged = resources;
  resourceChanged.resources[0].data.push_back(1);
  EXPECT_FALSE(DatabaseReadsAs(resourceChanged, resourceFile.data(), resourceFile.size()));
}

// Written in pieces through buffers of any size, a database file is the same bytes; a sink that
// refuses stops the writing.
TEST(PdbFileTest, WritingInPiecesGivesTheSameBytes) {
  for (const Database& db : {MemoDatabase(), TinyResources(), LargeDatabase(2000, 3)}) {
    SCOPED_TRACE(db.name);
    const Bytes whole = SerializeDatabase(db);
    for (size_t room : {kPdbHeaderSize, size_t{100}, size_t{4096}, whole.size() + 1}) {
      Bytes buffer(room);
      Bytes written;
      std::vector<size_t> pieces;
      const DatabaseFileSink sink = [&](const uint8_t* bytes, size_t size) {
        EXPECT_EQ(bytes, buffer.data());
        pieces.push_back(size);
        written.insert(written.end(), bytes, bytes + size);
        return true;
      };
      ASSERT_TRUE(WriteDatabaseFile(db, buffer.data(), room, sink));
      EXPECT_EQ(written, whole) << room;
      // Every piece fills the buffer but for less than a list entry (entries are never split),
      // the last one excepted.
      for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i], room) << room;
        if (i + 1 < pieces.size()) {
          EXPECT_GT(pieces[i] + kPdbResourceEntrySize, room) << room;
        }
      }
      const DatabaseFileSink refuse = [&](const uint8_t*, size_t) { return false; };
      EXPECT_FALSE(WriteDatabaseFile(db, buffer.data(), room, refuse));
    }
  }
}

// A record without bytes (first, between others, last, alone) takes no byte of the file: its
// offset is the next one's. Written whole and in pieces, also when the buffer is full just
// before it; an empty record's bytes are no memory at all (a null pointer), which the writer
// must not hand to a copy.
TEST(PdbFileTest, ZeroLengthRecordsTakeNoBytes) {
  const std::vector<std::vector<size_t>> cases = {{0}, {0, 3}, {3, 0, 2}, {2, 0}, {0, 0}};
  for (const std::vector<size_t>& sizes : cases) {
    Database db = MemoDatabase();
    db.records.clear();
    for (size_t i = 0; i < sizes.size(); ++i) {
      db.records.push_back({static_cast<uint32_t>(i + 1), 0, 0, Bytes(sizes[i], 'r')});
    }
    const Bytes whole = SerializeDatabase(db);
    SCOPED_TRACE(testing::Message() << whole.size() << " bytes");
    Database read;
    vornsync::Status parsed = ParseDatabaseFile(whole, &read);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(read, db);
    size_t expectedOffset = whole.size();
    for (size_t i = sizes.size(); i-- > 0;) {
      expectedOffset -= sizes[i];
      const size_t entry = kPdbHeaderSize + i * kPdbRecordEntrySize;
      const size_t offset = size_t{whole[entry]} << 24 | size_t{whole[entry + 1]} << 16 |
                            size_t{whole[entry + 2]} << 8 | whole[entry + 3];
      EXPECT_EQ(offset, expectedOffset) << "record " << i;
    }
    // Rooms that end the buffer at each record's start, so that an empty record meets a full
    // buffer.
    for (size_t room = kPdbHeaderSize; room <= whole.size(); ++room) {
      Bytes buffer(room);
      Bytes written;
      const DatabaseFileSink sink = [&](const uint8_t* bytes, size_t size) {
        written.insert(written.end(), bytes, bytes + size);
        return true;
      };
      ASSERT_TRUE(WriteDatabaseFile(db, buffer.data(), room, sink));
      EXPECT_EQ(written, whole) << room;
    }
  }
}

TEST(PdbFileTest, OpenFlagIsNeverWrittenNorRead) {
  Database db = MemoDatabase();
  db.attributes |= kDbAttrOpen;
  Bytes file = SerializeDatabase(db);
  EXPECT_EQ(file[32], 0x00);
  EXPECT_EQ(file[33], 0x08);
  Put16(&file, 32, 0x8008);
  Database read;
  vornsync::Status parsed = ParseDatabaseFile(file, &read);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(read.attributes, kDbAttrBackup);
}

// Another tool's layout: three bytes of its own instead of the two zero bytes after the list,
// bytes after the name's terminator, an empty record. Sizes still come from the next offset.
TEST(PdbFileTest, ReadsOtherToolsLayouts) {
  Bytes file =
      Hex("4d656d6f 00ffffff ffffffff 00000000 00000000 00000000 00000000 00000000"
          "0000 0001 00000000 00000000 00000000 00000000 00000061 00000000"
          "44415441 6d656d6f 00000000 00000000 0002"
          "00000063 40 000001"
          "00000063 05 000002"  // record 0 is empty: it ends where record 1 starts
          "eeeeee aaaa bbbb636465");
  Database read;
  vornsync::Status parsed = ParseDatabaseFile(file, &read);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(read.name, "Memo");
  EXPECT_EQ(read.appInfo, Hex("aaaa"));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].data, Bytes{});
  EXPECT_EQ(read.records[0].attributes, kSmRecordDirty);
  EXPECT_EQ(read.records[1].data, Hex("bbbb636465"));
  EXPECT_EQ(read.records[1].category, 5);
  EXPECT_EQ(read.records[1].uniqueId, 2u);
  // Written again, it takes the canonical layout and reads back the same.
  Database again;
  parsed = ParseDatabaseFile(SerializeDatabase(read), &again);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(again, read);
}

TEST(PdbFileTest, RefusesMalformedFiles) {
  // Offsets in kMemoFile: list ends at 94, appInfo 96, sortInfo 98, records 99 and 102; the
  // file has 102 bytes. Entry i's offset is at 78 + 8 i.
  struct Case {
    const char* what;
    std::function<void(Bytes*)> damage;
    const char* fault;
  } cases[] = {
      {"empty file", [](Bytes* f) { f->clear(); }, "truncated header: the file has 0 bytes"},
      {"cut header", [](Bytes* f) { f->resize(77); }, "truncated header: the file has 77 bytes"},
      {"no terminator", [](Bytes* f) { std::fill(f->begin(), f->begin() + 32, 'A'); },
       "the database name has no terminator"},
      {"empty name", [](Bytes* f) { (*f)[0] = 0; }, "the database name is empty"},
      {"chained list", [](Bytes* f) { Put32(f, 72, 0x200); }, "chained record lists"},
      {"count beyond file", [](Bytes* f) { Put16(f, 76, 0xFFFF); },
       "the entry count 65535 needs a list of 524358 bytes, but the file has only 102"},
      {"list cut", [](Bytes* f) { f->resize(90); },
       "the entry count 2 needs a list of 94 bytes, but the file has only 90"},
      {"record past end", [](Bytes* f) { Put32(f, 86, 103); },
       "record 1 offset 103 lies past the end of the file (102 bytes)"},
      {"data cut", [](Bytes* f) { f->resize(100); },
       "record 1 offset 102 lies past the end of the file (100 bytes)"},
      {"records out of order",
       [](Bytes* f) {
         Put32(f, 78, 102);
         Put32(f, 86, 100);
       },
       "record 1 offset 100 is out of order: it lies before record 0 at 102"},
      {"record in the list", [](Bytes* f) { Put32(f, 78, 90); },
       "record 0 offset 90 overlaps the header and the record list, which end at 94"},
      {"record offset zero", [](Bytes* f) { Put32(f, 86, 0); },
       "record 1 offset 0 overlaps the header"},
      {"appInfo past end", [](Bytes* f) { Put32(f, 52, 5000); },
       "application-info block offset 5000 lies past the end of the file"},
      {"appInfo in header", [](Bytes* f) { Put32(f, 52, 10); },
       "application-info block offset 10 overlaps the header"},
      {"sortInfo before appInfo", [](Bytes* f) { Put32(f, 56, 95); },
       "inconsistent block offsets: sort-info block at 95 lies before application-info block at "
       "96"},
      {"blocks after records",
       [](Bytes* f) {
         Put32(f, 52, 100);
         Put32(f, 56, 101);
       },
       "inconsistent block offsets: record 0 at 99 lies before sort-info block at 101"},
      {"sortInfo past end", [](Bytes* f) { Put32(f, 56, 0xFFFFFFFF); },
       "sort-info block offset 4294967295 lies past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = Hex(kMemoFile);
    c.damage(&file);
    Database read;
    vornsync::Status parsed = ParseDatabaseFile(file, &read);
    EXPECT_TRUE(parsed.IsCorrupt());
    EXPECT_NE(parsed.message().find(c.fault), std::string::npos) << parsed.message();
  }

  // The same checks hold for resource entries (offset at 6 of each 10-byte entry).
  Bytes file = Hex(kTinyFile);
  Put32(&file, 78 + 10 + 6, 99);
  Database read;
  vornsync::Status parsed = ParseDatabaseFile(file, &read);
  EXPECT_TRUE(parsed.IsCorrupt());
  EXPECT_NE(parsed.message().find("resource 1 offset 99 is out of order"), std::string::npos)
      << parsed.message();
  file = Hex(kTinyFile);
  Put16(&file, 76, 3);
  parsed = ParseDatabaseFile(file, &read);
  EXPECT_TRUE(parsed.IsCorrupt());
  EXPECT_NE(parsed.message().find("the entry count 3 needs a list of 108 bytes"), std::string::npos)
      << parsed.message();
}

// Every prefix of a file either fails or, once all offsets lie inside it, reads with the last
// record cut to what remains.
TEST(PdbFileTest, EveryPrefixOfAFileIsHandled) {
  Database db = LargeDatabase(20, 7);
  db.records.back().data = BytesOf("last record bytes");
  const Bytes file = SerializeDatabase(db);
  const size_t lastOffset = file.size() - db.records.back().data.size();
  for (size_t length = 0; length <= file.size(); ++length) {
    Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    Database read;
    vornsync::Status parsed = ParseDatabaseFile(prefix, &read);
    ASSERT_EQ(parsed.ok(), length >= lastOffset) << "length " << length << ": " << parsed.message();
    if (parsed.ok()) {
      EXPECT_EQ(read.records.back().data.size(), length - lastOffset);
    } else {
      EXPECT_FALSE(parsed.message().empty());
    }
  }
}

// A summary decides every file as the parse does, with the same fault, and holds what the
// parse reads short of the data: over every prefix of small files and every value of each byte
// of their headers and lists.
TEST(PdbFileTest, ASummaryDecidesAsTheParseDoes) {
  std::vector<Bytes> variants;
  const Bytes files[] = {Hex(kMemoFile), Hex(kTinyFile), SerializeDatabase(LargeDatabase(9, 3))};
  for (const Bytes& file : files) {
    for (size_t length = 0; length <= file.size(); ++length) {
      variants.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    }
    const size_t listEnd = std::min<size_t>(file.size(), kPdbHeaderSize + 9 * 8);
    for (size_t at = 0; at < listEnd; ++at) {
      for (uint8_t value : {uint8_t{0}, uint8_t{1}, uint8_t{0x40}, uint8_t{0x80}, uint8_t{0xFF}}) {
        variants.push_back(file);
        variants.back()[at] = value;
      }
    }
  }
  for (size_t i = 0; i < variants.size(); ++i) {
    SCOPED_TRACE("variant " + std::to_string(i));
    Database read;
    vornsync::Status parsed = ParseDatabaseFile(variants[i], &read);
    DatabaseFileSummary summary;
    vornsync::Status summarized = SummarizeDatabaseFile(variants[i], &summary);
    ASSERT_EQ(summarized.ok(), parsed.ok()) << parsed.message() << " / " << summarized.message();
    EXPECT_EQ(summarized.message(), parsed.message());
    EXPECT_EQ(summarized.IsCorrupt(), parsed.IsCorrupt());
    EXPECT_EQ(summarized.IsTooLarge(), parsed.IsTooLarge());
    if (!parsed.ok()) continue;
    EXPECT_EQ(summary.entryCount,
              read.isResourceDatabase() ? read.resources.size() : read.records.size());
    std::vector<uint32_t> ids;
    for (const Record& record : read.records) ids.push_back(record.uniqueId);
    EXPECT_EQ(summary.recordIds, ids);
    Database header = read;
    header.records.clear();
    header.resources.clear();
    header.appInfo.reset();
    header.sortInfo.reset();
    EXPECT_EQ(summary.header, header);
  }
}

TEST(PdbFileTest, DatabaseFaultNamesWhatCannotBeWritten) {
  struct Case {
    const char* what;
    std::function<void(Database*)> change;
    const char* fault;  // "" when the database can be written
  } cases[] = {
      {"as it is", [](Database*) {}, ""},
      {"31-byte name", [](Database* d) { d->name = std::string(31, 'x'); }, ""},
      {"32-byte name", [](Database* d) { d->name = std::string(32, 'x'); },
       "the database name has 32 bytes, at most 31 fit"},
      {"empty name", [](Database* d) { d->name.clear(); }, "the database name is empty"},
      {"zero in name", [](Database* d) { d->name = std::string("a\0b", 3); }, "zero byte"},
      {"id beyond 24 bits", [](Database* d) { d->records[1].uniqueId = 0x1000000; },
       "record 1 has the unique id 0x01000000, beyond 24 bits"},
      {"category 16", [](Database* d) { d->records[0].category = 16; },
       "record 0 has the category 16, beyond 15"},
      {"resources in a record database", [](Database* d) { d->resources.push_back({}); },
       "a record database holds resources"},
      {"records in a resource database", [](Database* d) { d->attributes |= kDbAttrResource; },
       "a resource database holds records"},
      {"65,535 records", [](Database* d) { d->records.resize(65535); }, ""},
      {"65,536 records", [](Database* d) { d->records.resize(65536); },
       "the database holds 65536 entries, at most 65535 fit"},
      // Two records and the two blocks of a handheld database take at most 4 x 64 KiB.
      {"one large record, within what a handheld database of two records can have",
       [](Database* d) { d->records[0].data = RecordData(Bytes(262000, 7)); }, ""},
      {"one record larger than a handheld database of two records can have",
       [](Database* d) { d->records[0].data = RecordData(Bytes(262200, 7)); },
       "the database needs 262299 bytes, more than a handheld database of 2 records can have "
       "(262240 at most)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Database db = MemoDatabase();
    c.change(&db);
    std::string fault = DatabaseFault(db);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

// A handheld database of N entries has at most the header, the list, the two bytes after it, the
// two blocks and N entries, each of 64 KiB: a larger file holds none, and is refused whatever
// its offsets say, with the same fault from the whole file and from its summary. Every file
// read can be written again (its database needs no more than the most).
TEST(PdbFileTest, AFileLargerThanAHandheldDatabaseOfItsEntriesCanBeIsRefused) {
  // A database of one entry at offset firstOffset in a file of size bytes (the entry runs to
  // the end), or of none.
  auto file = [](bool resource, size_t entries, uint32_t firstOffset, size_t size) {
    Bytes bytes(size, 0);
    bytes[0] = 'A';
    Put16(&bytes, 32, resource ? kDbAttrResource : 0);
    Put16(&bytes, 76, static_cast<uint16_t>(entries));
    if (entries == 1) Put32(&bytes, resource ? 84 : 78, firstOffset);
    return bytes;
  };
  struct SizeCase {
    const char* what;
    Bytes bytes;
    uint64_t most;      // DatabaseFileMostBytes
    const char* fault;  // "" when the file is read
  };
  const std::vector<SizeCase> cases = {
      {"one record, as large as it can be", file(false, 1, 88, 196696), 196696, ""},
      {"one record, one byte larger", file(false, 1, 88, 196697), 196696,
       "larger than a handheld database of 1 record can be (196696 bytes at most)"},
      {"no bytes after the list: two fewer for the record", file(false, 1, 86, 196694), 196694, ""},
      {"no bytes after the list, one byte larger", file(false, 1, 86, 196695), 196694,
       "larger than a handheld database of 1 record can be (196694 bytes at most)"},
      {"one byte after the list", file(false, 1, 87, 196696), 196695,
       "larger than a handheld database of 1 record can be (196695 bytes at most)"},
      {"no records and no blocks", file(false, 0, 0, 131152), 131152, ""},
      {"no records and no blocks, one byte larger", file(false, 0, 0, 131153), 131152,
       "larger than a handheld database of 0 records can be (131152 bytes at most)"},
      {"one resource, as large as it can be", file(true, 1, 90, 196698), 196698, ""},
      {"one resource, one byte larger", file(true, 1, 90, 196699), 196698,
       "larger than a handheld database of 1 resource can be (196698 bytes at most)"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DatabaseFileMostBytes(c.bytes.data(), c.bytes.size()), c.most);
    Database read;
    const vornsync::Status parsed = ParseDatabaseFile(c.bytes, &read);
    DatabaseFileSummary summary;
    const vornsync::Status summarized = SummarizeDatabaseFile(c.bytes, &summary);
    EXPECT_EQ(summarized.message(), parsed.message());
    if (*c.fault != '\0') {
      EXPECT_TRUE(parsed.IsTooLarge()) << parsed.message();
      EXPECT_EQ(parsed.message(), c.fault);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(DatabaseFault(read), "");
    Database again;
    EXPECT_TRUE(ParseDatabaseFile(SerializeDatabase(read), &again).ok());
    EXPECT_EQ(again, read);
  }
  EXPECT_EQ(MaxHandheldDatabaseFileBytes(1, false), 196696u);
  EXPECT_EQ(kMaxHandheldDatabaseFileBytes, 4295688262u);
}

}  // namespace
}  // namespace hotsync::database
