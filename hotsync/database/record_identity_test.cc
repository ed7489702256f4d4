#include "hotsync/database/record_identity.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace hotsync::database {
namespace {

std::vector<uint32_t> Ids(const Database& database) {
  std::vector<uint32_t> ids;
  for (const Record& record : database.records) ids.push_back(record.uniqueId);
  return ids;
}

Database WithIds(std::vector<uint32_t> ids, uint32_t seed) {
  Database database;
  database.name = "D";
  database.uniqueIdSeed = seed;
  for (uint32_t id : ids) database.records.push_back({id, 0, 0, BytesOf(std::to_string(id))});
  return database;
}

TEST(RecordIdentityTest, RepeatedAndZeroIdsGetFreshOnesFromTheSeed) {
  struct Case {
    std::vector<uint32_t> before;
    uint32_t seed;
    std::vector<uint32_t> after;
    uint32_t seedAfter;
  };
  const Case cases[] = {
      {{1, 2, 3}, 7, {1, 2, 3}, 7},        // sound: nothing changes
      {{5, 5}, 7, {5, 8}, 8},              // the second of two keeps nothing
      {{0, 4}, 3, {5, 4}, 5},              // id 0; the seed skips an id in use later
      {{9, 0, 9, 0}, 0, {9, 1, 2, 3}, 3},  // several, from a seed of 0
      {{0xFFFFFF, 0xFFFFFF}, 0xFFFFFE, {0xFFFFFF, 1}, 1},  // the seed wraps past 0
  };
  for (const Case& c : cases) {
    Database database = WithIds(c.before, c.seed);
    size_t changed = 0;
    for (size_t i = 0; i < c.before.size(); ++i) changed += c.before[i] != c.after[i];
    EXPECT_EQ(GiveRecordsOneIdentity(&database), changed);
    EXPECT_EQ(Ids(database), c.after);
    EXPECT_EQ(database.uniqueIdSeed, c.seedAfter);
    // The records keep their data and order: only ids change.
    for (size_t i = 0; i < c.before.size(); ++i) {
      EXPECT_EQ(database.records[i].data, BytesOf(std::to_string(c.before[i])));
    }
  }
}

// The count from the ids alone is the count of records given new ids, over lists of ids with
// zeros, repeats in any order, and none.
TEST(RecordIdentityTest, TheCountFromTheIdsIsTheCountRenumbered) {
  std::vector<std::vector<uint32_t>> lists = {
      {},
      {0},
      {5},
      {1, 2, 3},
      {3, 2, 1},
      {1, 1},
      {0, 0, 0},
      {7, 0, 7, 7, 8, 0},
      {2, 9, 2, 9, 2},
      {0xFFFFFF, 1, 0xFFFFFF},
      {1, 2, 2},
      {4, 5, 6, 0},
  };
  std::mt19937 random(11);
  for (int n = 0; n < 200; ++n) {
    std::vector<uint32_t> ids(random() % 40);
    for (uint32_t& id : ids) id = random() % 24;  // small ids: zeros and repeats are common
    lists.push_back(ids);
  }
  for (const std::vector<uint32_t>& ids : lists) {
    Database database = WithIds(ids, static_cast<uint32_t>(random() & 0xFFFFFF));
    EXPECT_EQ(RecordsWithoutOwnIdentity(ids), GiveRecordsOneIdentity(&database))
        << testing::PrintToString(ids);
  }
}

}  // namespace
}  // namespace hotsync::database
