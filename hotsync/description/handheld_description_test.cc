#include "hotsync/description/handheld_description.h"

#include <gtest/gtest.h>

#include <random>

#include "hotsync/description/record_layouts.h"

namespace hotsync::description {
namespace {

std::vector<database::Database> Parse(const std::string& text) {
  std::vector<database::Database> databases;
  vornsync::Status status = ParseHandheldDescription(text, &databases);
  EXPECT_TRUE(status.ok()) << status.message();
  return databases;
}

std::string Describe(const std::vector<database::Database>& databases, bool withTimes = true) {
  std::vector<const database::Database*> pointers;
  for (const database::Database& db : databases) pointers.push_back(&db);
  return DescribeHandheld(pointers, withTimes);
}

database::Bytes Hex(std::initializer_list<int> bytes) {
  database::Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(HandheldDescriptionTest, ReadsHeaderBlocksAndRecords) {
  std::vector<database::Database> dbs = Parse(R"(
# a comment
database "Memo\x41"   # trailing comment
  type "DATA"
  creator 0x6d656d6f
  version 3
  attributes backup read-only 0x0200
  created 1904-01-01T00:01:40
  modified 200
  modification-number 7
  unique-id-seed 0x20
  appinfo <00 01> "ab\0" zeros 3
  appinfo <ff>
  sortinfo
  record id 5 dirty secret category 4
    data "x" <0a 0D>
    data zeros 2
  record id 0x10 deleted archived
)");
  ASSERT_EQ(dbs.size(), 1u);
  const database::Database& db = dbs[0];
  EXPECT_EQ(db.name, "MemoA");
  EXPECT_EQ(db.type, 0x44415441u);
  EXPECT_EQ(db.creator, 0x6d656d6fu);
  EXPECT_EQ(db.version, 3);
  EXPECT_EQ(db.attributes, database::kDbAttrBackup | database::kDbAttrReadOnly | 0x0200);
  EXPECT_EQ(db.creationDate, 100u);
  EXPECT_EQ(db.modificationDate, 200u);
  EXPECT_EQ(db.modificationNumber, 7u);
  EXPECT_EQ(db.uniqueIdSeed, 0x20u);
  EXPECT_EQ(db.appInfo, Hex({0, 1, 'a', 'b', 0, 0, 0, 0, 0xff}));
  EXPECT_EQ(db.sortInfo, database::Bytes());
  ASSERT_EQ(db.records.size(), 2u);
  EXPECT_EQ(db.records[0].uniqueId, 5u);
  EXPECT_EQ(db.records[0].attributes, 0x40 | 0x10);
  EXPECT_EQ(db.records[0].category, 4);
  EXPECT_EQ(db.records[0].data, Hex({'x', 0x0a, 0x0d, 0, 0}));
  EXPECT_EQ(db.records[1].uniqueId, 0x10u);
  EXPECT_EQ(db.records[1].attributes, 0x80 | 0x08);
  EXPECT_TRUE(db.records[1].data.empty());
}

TEST(HandheldDescriptionTest, FieldFormsGiveTheRecordLayouts) {
  std::vector<database::Database> dbs = Parse(R"(
database "X"
  record id 1
    project value 0x01020304 rate -3.25 origin 1 name "N" client "C" \  # goes on
      work-order "W" other ""
  record id 2
    item value 9 name "Alex"
  record id 3
    report date 2024-03-07 kind 1 name "Week 12" body "a\n" "b"
  report-info remove 1 created 258 company "Acme"
)");
  ASSERT_EQ(dbs.size(), 1u);
  const auto& records = dbs[0].records;
  EXPECT_EQ(records[0].data,
            Hex({1, 2, 3, 4, 0, 0, 0, 3, 25, 0xFF, 0, 0, 0, 1, 'N', 0, 'C', 0, 'W', 0, 0}));
  EXPECT_EQ(records[1].data, Hex({0, 0, 0, 9, 'A', 'l', 'e', 'x', 0}));
  // Date word: 120 years after 1904, month 3, day 7.
  database::Bytes report = Hex({(120 << 1) | 0, (3 << 5) | 7, 1});
  report.resize(24, 0);
  for (char c : std::string("Week 12")) report.push_back(static_cast<uint8_t>(c));
  report.insert(report.end(), {0, 'a', '\n', 'b', 0});
  EXPECT_EQ(records[2].data, report);
  ASSERT_TRUE(dbs[0].appInfo.has_value());
  const database::Bytes& block = *dbs[0].appInfo;
  ASSERT_EQ(block.size(), 368u);
  EXPECT_EQ(block[279], 1);
  EXPECT_EQ(database::Bytes(block.begin() + 282, block.begin() + 291),
            Hex({0, 0, 1, 2, 'A', 'c', 'm', 'e', 0}));
}

TEST(HandheldDescriptionTest, CanonicalDescriptionOfTheLayouts) {
  // One statement a line.
  std::vector<database::Database> ignored;
  vornsync::Status status =
      ParseHandheldDescription("database \"LedgrioDB\" type \"LDat\"", &ignored);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "line 1: unexpected type at the end of the statement");

  std::vector<database::Database> dbs = Parse(R"(
database "TiklaProEmployees"
  type "TEmp"
  creator "Vldg"
  version 2
  created 2024-03-07T10:00:00
  record id 7 category 1
    item value 1 name "Dana"
  record id 8 dirty
    data <00 00 00 01 41>
database "LedgrioDB"
  type "LDat"
  creator "Vldg"
  version 2
  report-info remove 1 created -1 company "Acme"
  record id 1 dirty
    report date 2024-03-07 kind 0 name "W" reserved <01> body "l1\nl2\n"
)");
  EXPECT_EQ(Describe(dbs), R"(database "TiklaProEmployees"
  type "TEmp"
  creator "Vldg"
  version 2
  created 2024-03-07T10:00:00
  record id 7 category 1
    item value 1 name "Dana"
  record id 8 dirty
    data <00 00 00 01 41>

database "LedgrioDB"
  type "LDat"
  creator "Vldg"
  version 2
  report-info remove 1 created -1 company "Acme"
  record id 1 dirty
    report date 2024-03-07 kind 0 name "W" reserved <01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00> \
        body "l1\n" \
             "l2\n"
)");
  // The year is part of the search because report-info has a created field too, and that one is
  // record content, not a database time, so it stays.
  EXPECT_EQ(Describe(dbs, false).find("created 2024"), std::string::npos);
}

TEST(HandheldDescriptionTest, RecordsOfAnotherShapeAreDescribedAsBytes) {
  // Each record is of its database's layout but for one detail, so only bytes describe it.
  struct Case {
    const char* database;
    database::Bytes data;
  };
  database::Bytes projectWithTrailer = EncodeProject(ProjectFields());
  projectWithTrailer.push_back(7);
  ProjectFields oddSign;
  oddSign.rateSign = 0;
  ProjectFields negativeWhole;
  negativeWhole.rateWhole = -3;
  const Case cases[] = {
      {"TiklaProProjects", projectWithTrailer},
      {"TiklaProProjects", EncodeProject(oddSign)},
      {"TiklaProProjects", EncodeProject(negativeWhole)},
      {"TiklaProProjects", Hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 'a'})},
      {"PurselPayees", Hex({0, 0, 0, 1, 'a'})},
      {"PurselPayees", Hex({0, 0, 0})},
      {"LedgrioDB", Hex({0, 1, 2})},
      {"LedgrioDB",
       [] {
         database::Bytes b = EncodeReport(ReportFields());
         b.push_back('x');
         return b;
       }()},
  };
  for (const Case& c : cases) {
    database::Database db;
    db.name = c.database;
    db.records.push_back({1, 0, 0, c.data});
    std::string text = Describe({db});
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("    data "), std::string::npos);
    std::vector<database::Database> back = Parse(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], db);
  }
}

// Random databases of every layout describe and read back equal.
TEST(HandheldDescriptionTest, RandomDatabasesReadBackEqual) {
  std::mt19937 random(20240307);
  auto byte = [&] { return static_cast<uint8_t>(random() % 256); };
  auto text = [&](size_t max) {
    std::string t;
    size_t n = random() % (max + 1);
    for (size_t i = 0; i < n; ++i) t.push_back(static_cast<char>(1 + random() % 255));
    return t;
  };
  const char* names[] = {"TiklaProProjects", "TiklaProTasks", "LedgrioDB", "Other"};
  for (int round = 0; round < 200; ++round) {
    database::Database db;
    db.name = names[round % 4];
    db.type = static_cast<uint32_t>(random());
    db.creator = static_cast<uint32_t>(random());
    db.version = static_cast<uint16_t>(random());
    db.attributes = static_cast<uint16_t>(random() & 0x7FFE);
    db.creationDate = static_cast<uint32_t>(random());
    db.modificationNumber = static_cast<uint32_t>(random() % 3);
    if (random() % 2) {
      database::Bytes block;
      if (db.name == "LedgrioDB" && random() % 2) {
        EncodeReportInfo({byte(), static_cast<int32_t>(random()), text(81)}, &block);
      } else {
        for (size_t n = random() % 400; n > 0; --n) block.push_back(random() % 3 ? 0 : byte());
      }
      db.appInfo = block;
    }
    for (int r = 0; r < 6; ++r) {
      database::Record record;
      record.uniqueId = static_cast<uint32_t>(r + 1);
      record.attributes = static_cast<uint8_t>(random() & 0x70);
      if (random() % 4 == 0) {
        record.attributes |= 0x80 | (random() % 2 ? 0x08 : 0);
      } else {
        record.category = static_cast<uint8_t>(random() % 16);
      }
      switch (random() % 4) {
        case 0: {
          ProjectFields p{
              {static_cast<uint32_t>(random()), static_cast<int32_t>(random() >> 1), byte(),
               random() % 2 ? uint8_t{1} : uint8_t{0xFF}, static_cast<uint32_t>(random())},
              text(70),
              text(70),
              text(40),
              text(40)};
          record.data = EncodeProject(p);
          break;
        }
        case 1:
          record.data = EncodeName({static_cast<uint32_t>(random()), text(70)});
          break;
        case 2: {
          ReportFields f;
          f.date = static_cast<uint16_t>(random());
          f.kind = byte();
          if (random() % 2) f.reserved[3] = static_cast<char>(byte());
          f.name = text(30);
          f.body = text(300);
          record.data = EncodeReport(f);
          break;
        }
        default:
          for (size_t n = random() % 60; n > 0; --n) record.data.push_back(byte());
      }
      db.records.push_back(std::move(record));
    }
    std::string description = Describe({db});
    std::vector<database::Database> back;
    vornsync::Status status = ParseHandheldDescription(description, &back);
    ASSERT_TRUE(status.ok()) << status.message() << "\n" << description;
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0], db) << description;
    EXPECT_EQ(Describe(back), description);
  }
}

TEST(HandheldDescriptionTest, RefusesFaultsNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"type \"LDat\"", "line 1: \"type\" before the first database"},
      {"database \"\"", "line 1: a database name has 1 to 31 characters"},
      {"database \"0123456789012345678901234567890123\"",
       "line 1: a database name has 1 to 31 characters"},
      {"database \"A\"\ndatabase \"A\"", "line 2: a second database named \"A\""},
      {"database \"A\"\n  type \"LDa\"", "line 2: a four-character code must have 4 characters"},
      {"database \"A\"\n  version 65536",
       "line 2: version must be a number from 0 to 65535, not \"65536\""},
      {"database \"A\"\n  colour blue", "line 2: unknown statement \"colour\""},
      {"database \"A\"\n  data <00>", "line 2: \"data\" outside a record or resource"},
      {"database \"A\"\n  record dirty", "line 2: a record needs its id (record id N ...)"},
      {"database \"A\"\n  record id 16777216",
       "line 2: id must be a number from 0 to 16777215, not \"16777216\""},
      {"database \"A\"\n  record id 1\n  record id 1", "line 3: a second record with id 1"},
      {"database \"A\"\n  record id 1 deleted category 2",
       "line 2: a deleted record has no category in a file"},
      {"database \"A\"\n  record id 1 archived",
       "line 2: only a deleted record can be archived in a file"},
      {"database \"A\"\n  record id 1\n    data <0>",
       "line 3: a byte group has an odd number of hexadecimal digits"},
      {"database \"A\"\n  record id 1\n    data <0g>",
       "line 3: only hexadecimal digits may stand between < and >"},
      {"database \"A\"\n  record id 1\n    data \"abc",
       "line 3: a text has no closing double quote"},
      {"database \"A\"\n  record id 1\n    data \"\\q\"",
       "line 3: unknown escape \\q (use \\0 \\n \\r \\t \\\\ \\\" or \\xHH)"},
      {"database \"A\"\n  record id 1\n    data zeros 70000",
       "line 3: zeros must be a number from 0 to 65535, not \"70000\""},
      {"database \"A\"\n  record id 1\n    data zeros 40000\n    data zeros 40000",
       "line 4: a record or resource holds at most 65535 bytes"},
      {"database \"A\"\n  record id 1\n    project rate 1.256",
       "line 3: a rate is [-]WHOLE[.FRACTION] with a fraction of 0-255, not \"1.256\""},
      {"database \"A\"\n  record id 1\n    item name \"a\" name \"b\"",
       "line 3: field \"name\" given twice"},
      {"database \"A\"\n  record id 1\n    item colour \"a\"",
       "line 3: \"colour\" is not a field of item (value, name)"},
      {"database \"A\"\n  record id 1\n    report date 2024-13-01",
       "line 3: a report date is YYYY-MM-DD (1904 to 2031) or a number 0-65535, not "
       "\"2024-13-01\""},
      {"database \"A\"\n  created 2023-02-29T00:00:00",
       "line 2: a time must be YYYY-MM-DDTHH:MM:SS (UTC, 1904 to 2040) or seconds since 1904, "
       "not \"2023-02-29T00:00:00\""},
      {"database \"A\"\n  resource type \"code\" id 1",
       "line 1: database \"A\" has resources but not the attribute resource"},
      {"database \"A\"\n  attributes resource\n  record id 1",
       "line 3: a resource database holds resources, not records"},
      {"database \"A\"\n  record id 1 \\",
       "line 2: the description ends with a line that goes on (\\)"},
  };
  for (const Case& c : cases) {
    std::vector<database::Database> dbs;
    vornsync::Status status = ParseHandheldDescription(c.text, &dbs);
    EXPECT_TRUE(status.IsCorrupt()) << c.text;
    EXPECT_EQ(status.message(), c.error) << c.text;
    EXPECT_TRUE(dbs.empty());
  }
}

TEST(HandheldDescriptionTest, CompanyNameMustFitItsField) {
  std::vector<database::Database> dbs;
  std::string fits = "database \"A\"\n  report-info company \"" + std::string(81, 'x') + "\"";
  vornsync::Status status = ParseHandheldDescription(fits, &dbs);
  EXPECT_TRUE(status.ok()) << status.message();
  std::string longer = "database \"A\"\n  report-info company \"" + std::string(82, 'x') + "\"";
  status = ParseHandheldDescription(longer, &dbs);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "line 2: a company name has at most 81 bytes");
}

TEST(HandheldDescriptionTest, ResourceDatabases) {
  std::vector<database::Database> dbs = Parse(R"(
database "App"
  attributes resource
  resource type "code" id 1
    data <4e 75>
  resource type "tAIN" id 1000
    data "Name\0"
)");
  ASSERT_EQ(dbs.size(), 1u);
  ASSERT_EQ(dbs[0].resources.size(), 2u);
  EXPECT_EQ(dbs[0].resources[0].type, 0x636f6465u);
  EXPECT_EQ(dbs[0].resources[1].id, 1000);
  EXPECT_EQ(dbs[0].resources[1].data, Hex({'N', 'a', 'm', 'e', 0}));
  EXPECT_EQ(Parse(Describe(dbs)), dbs);
}

}  // namespace
}  // namespace hotsync::description
