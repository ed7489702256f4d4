// The record table against a plain vector of records doing the same operations: random
// appends, removals by id, purges and in-place changes, with every index and id looked up after
// each step, over tables that start empty, small and large (so that the id index grows, the
// index tree is built at the first removal, and purges compact).
#include "hotsync/session/record_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace hotsync::session {
namespace {

database::Record MakeRecord(uint32_t id, uint8_t attributes) {
  database::Record record;
  record.uniqueId = id;
  record.attributes = attributes;
  record.data = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
  return record;
}

// Every index gives the model's record and every id (also ones never used) is found as in it.
void ExpectSame(RecordTable& table, const std::vector<database::Record>& model, uint32_t maxId) {
  ASSERT_EQ(table.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    database::Record* at = table.AtIndex(i);
    ASSERT_NE(at, nullptr) << "index " << i;
    ASSERT_EQ(*at, model[i]) << "index " << i;
  }
  EXPECT_EQ(table.AtIndex(model.size()), nullptr);
  for (uint32_t id = 1; id <= maxId; ++id) {
    auto found = std::find_if(model.begin(), model.end(),
                              [id](const database::Record& r) { return r.uniqueId == id; });
    database::Record* byId = table.FindId(id);
    size_t index = 0;
    bool indexed = table.IndexOfId(id, &index);
    if (found == model.end()) {
      ASSERT_EQ(byId, nullptr) << "id " << id;
      ASSERT_FALSE(indexed) << "id " << id;
    } else {
      ASSERT_NE(byId, nullptr) << "id " << id;
      ASSERT_EQ(*byId, *found) << "id " << id;
      ASSERT_TRUE(indexed) << "id " << id;
      ASSERT_EQ(index, static_cast<size_t>(found - model.begin())) << "id " << id;
    }
  }
}

TEST(RecordTableTest, EveryOperationMatchesAPlainListOfRecords) {
  for (size_t start : {size_t{0}, size_t{3}, size_t{200}}) {
    SCOPED_TRACE("starting with " + std::to_string(start) + " records");
    std::mt19937 random(static_cast<uint32_t>(start) + 7);
    std::vector<database::Record> model;
    uint32_t nextId = 1;
    for (size_t i = 0; i < start; ++i) model.push_back(MakeRecord(nextId++, 0));
    RecordTable table(model);
    for (int step = 0; step < 600; ++step) {
      switch (random() % 5) {
        case 0:
        case 1: {  // append, sometimes a record marked deleted
          database::Record record = MakeRecord(nextId++, random() % 4 == 0 ? 0x80 : 0);
          table.Append(record);
          model.push_back(record);
          break;
        }
        case 2: {  // remove by id, an id in use or not
          uint32_t id = 1 + random() % nextId;
          auto found = std::find_if(model.begin(), model.end(),
                                    [id](const database::Record& r) { return r.uniqueId == id; });
          ASSERT_EQ(table.EraseId(id), found != model.end());
          if (found != model.end()) model.erase(found);
          break;
        }
        case 3: {  // purge the records marked deleted (often none)
          auto deleted = [](const database::Record& r) { return (r.attributes & 0x80) != 0; };
          table.EraseIf(deleted);
          model.erase(std::remove_if(model.begin(), model.end(), deleted), model.end());
          break;
        }
        case 4: {  // change every record in place
          uint8_t mark = static_cast<uint8_t>(random() % 2 == 0 ? 0x40 : 0);
          table.ForEach(
              [mark](database::Record& r) { r.category = static_cast<uint8_t>(mark ? 1 : 2); });
          for (database::Record& r : model) r.category = static_cast<uint8_t>(mark ? 1 : 2);
          break;
        }
      }
      if (step % 50 == 0 || step == 599) ExpectSame(table, model, nextId);
      if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(table.Release(), model);
    EXPECT_EQ(table.size(), 0u);
  }
}

// Ids that do not rise from slot to slot (another tool's file, a repeated id) are found through
// the id index rather than by searching the slots; appends, removals and purges go from one way
// of finding ids to the other.
TEST(RecordTableTest, IdsThatDoNotRiseAreFoundAsWell) {
  // Distinct ids in no order; 0 is never one of them.
  auto scattered = [](uint32_t n) { return (n * 7919u) % 100003u + 1; };
  std::mt19937 random(11);
  std::vector<database::Record> model;
  uint32_t next = 1;
  for (int i = 0; i < 50; ++i) model.push_back(MakeRecord(scattered(next++), 0));
  RecordTable table(model);
  auto expectSame = [&](const char* after) {
    SCOPED_TRACE(after);
    ASSERT_EQ(table.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_NE(table.AtIndex(i), nullptr);
      ASSERT_EQ(*table.AtIndex(i), model[i]);
      database::Record* byId = table.FindId(model[i].uniqueId);
      ASSERT_NE(byId, nullptr);
      ASSERT_EQ(*byId, model[i]);
      size_t index = 0;
      ASSERT_TRUE(table.IndexOfId(model[i].uniqueId, &index));
      EXPECT_EQ(index, i);
    }
    for (uint32_t absent : {scattered(next), scattered(next + 1), uint32_t{0}, 100004u}) {
      EXPECT_EQ(table.FindId(absent), nullptr) << absent;
    }
  };
  expectSame("made");
  for (int step = 0; step < 300; ++step) {
    switch (random() % 4) {
      case 0:
      case 1: {  // append: an id above every one (which keeps rising ids rising) or any id
        uint32_t id = random() % 2 == 0 ? 100004u + next++ : scattered(next++);
        database::Record record = MakeRecord(id, random() % 3 == 0 ? 0x80 : 0);
        table.Append(record);
        model.push_back(record);
        break;
      }
      case 2: {  // remove a record
        if (model.empty()) break;
        size_t at = random() % model.size();
        ASSERT_TRUE(table.EraseId(model[at].uniqueId));
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
      case 3: {  // purge the records marked deleted, then sort what is left by id now and then
        auto deleted = [](const database::Record& r) { return (r.attributes & 0x80) != 0; };
        table.EraseIf(deleted);
        model.erase(std::remove_if(model.begin(), model.end(), deleted), model.end());
        if (random() % 2 == 0) {
          model = table.Release();
          std::sort(model.begin(), model.end(),
                    [](const database::Record& a, const database::Record& b) {
                      return a.uniqueId < b.uniqueId;
                    });
          table = RecordTable(model);
        }
        break;
      }
    }
    if (step % 20 == 0) expectSame("a step");
    if (testing::Test::HasFatalFailure()) return;
  }
  expectSame("the end");
  EXPECT_EQ(table.Release(), model);
}

// Appending a record by its fields gives the table that appending the record gives, whichever
// way it goes: ids above every one while the slots grow many times, after a removal (the index
// tree is kept up), after a purge, and with an id below the last (ids no longer rise).
TEST(RecordTableTest, AppendingByFieldsIsAppendingTheRecord) {
  struct Case {
    const char* name;
    size_t start;   // records the table is made with
    size_t before;  // records appended before the change
    int change;     // 0 none, 1 a removal, 2 a purge that removes, 3 a lower id appended
  };
  const Case cases[] = {
      {"rising ids into an empty table", 0, 5000, 0},
      {"rising ids after a table read", 100, 300, 0},
      {"after a removal", 10, 70, 1},
      {"after a purge", 10, 70, 2},
      {"after a lower id", 10, 70, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<database::Record> model;
    uint32_t nextId = 10;
    for (size_t i = 0; i < c.start; ++i) model.push_back(MakeRecord(nextId++, 0));
    RecordTable table(model);
    auto append = [&](uint32_t id, uint8_t attributes) {
      database::Record record = MakeRecord(id, attributes);
      record.category = static_cast<uint8_t>(id % 16);
      table.Append(record.uniqueId, record.attributes, record.category,
                   table.CopyBytes(record.data.data(), record.data.size()));
      model.push_back(record);
    };
    for (size_t i = 0; i < c.before; ++i) append(nextId++, i % 5 == 0 ? 0x80 : 0);
    if (c.change == 1) {
      ASSERT_TRUE(table.EraseId(model[3].uniqueId));
      model.erase(model.begin() + 3);
    } else if (c.change == 2) {
      auto deleted = [](const database::Record& r) { return (r.attributes & 0x80) != 0; };
      table.EraseIf(deleted);
      model.erase(std::remove_if(model.begin(), model.end(), deleted), model.end());
    } else if (c.change == 3) {
      append(5, 0);
    }
    for (int i = 0; i < 40; ++i) append(nextId++, 0);
    ExpectSame(table, model, nextId);
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(table.Release(), model);
  }
}

// The bytes CopyBytes keeps are the bytes given, also when they fill the room many times over.
TEST(RecordTableTest, CopiedBytesStayAsGiven) {
  RecordTable table({});
  std::vector<database::Bytes> given;
  std::vector<database::RecordData> copies;
  for (size_t i = 0; i < 3000; ++i) {
    database::Bytes bytes(i % 700, static_cast<uint8_t>(i));
    if (!bytes.empty()) bytes[0] = static_cast<uint8_t>(i >> 8);
    copies.push_back(table.CopyBytes(bytes.data(), bytes.size()));
    given.push_back(std::move(bytes));
  }
  for (size_t i = 0; i < given.size(); ++i) ASSERT_EQ(copies[i], given[i]) << i;
}

}  // namespace
}  // namespace hotsync::session
