#include "handheld/list_settling.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "handheld/list_settling_reference.h"
#include "tests/support/list_items.h"

namespace vornsync {
namespace {

using testing::DescribeList;
using testing::MakeName;
using testing::MakeProject;

ItemList Projects(std::vector<testing::ProjectFields> fields) {
  ItemList list;
  for (const auto& f : fields) list.push_back(MakeProject(f));
  return list;
}

struct Settled {
  int retained;
  std::vector<std::string> desktop;
  std::vector<std::string> handheld;
};

Settled Settle(ItemList desktop, ItemList handheld, bool retainChanges) {
  int retained = SettleLists(desktop, handheld, retainChanges);
  return {retained, DescribeList(desktop), DescribeList(handheld)};
}

// Describe() of a project item.
std::string P(uint32_t id, uint32_t hv, const std::string& name, int rate) {
  return "id=" + std::to_string(id) + " hv=" + std::to_string(hv) + " attr=0 project [" + name +
         "] [] rate=" + std::to_string(rate) + ".0 sign=1 wo=[] other=[]";
}

TEST(SettleListsTest, IdenticalItemsLeaveBothLists) {
  Settled s = Settle(Projects({{.name = "A", .rateWhole = 1}, {.name = "B", .rateWhole = 1}}),
                     Projects({{.name = "B", .rateWhole = 1, .handheldValue = 7, .recordId = 2},
                               {.name = "C", .rateWhole = 1, .handheldValue = 8, .recordId = 3}}),
                     false);
  EXPECT_EQ(s.retained, 1);
  EXPECT_EQ(s.desktop, (std::vector<std::string>{P(0, 0, "A", 1)}));
  EXPECT_EQ(s.handheld, (std::vector<std::string>{P(3, 8, "C", 1)}));
}

TEST(SettleListsTest, AChangedItemTakesTheRecordAndMeetsLaterDuplicates) {
  // The desktop item takes the first record's id, then meets the identical second record: that
  // one is retained and the desktop item is done, so nothing is rewritten.
  Settled s = Settle(Projects({{.name = "A", .rateWhole = 1}}),
                     Projects({{.name = "A", .rateWhole = 2, .handheldValue = 11, .recordId = 1},
                               {.name = "A", .rateWhole = 1, .handheldValue = 22, .recordId = 2}}),
                     false);
  EXPECT_EQ(s.retained, 1);
  EXPECT_TRUE(s.desktop.empty());
  EXPECT_TRUE(s.handheld.empty());

  // Two changed records: the desktop item ends with the last one's id and value.
  s = Settle(Projects({{.name = "A", .rateWhole = 1}, {.name = "A", .rateWhole = 5}}),
             Projects({{.name = "A", .rateWhole = 2, .handheldValue = 11, .recordId = 1},
                       {.name = "A", .rateWhole = 3, .handheldValue = 22, .recordId = 2}}),
             false);
  EXPECT_EQ(s.retained, 0);
  EXPECT_EQ(s.desktop, (std::vector<std::string>{P(2, 22, "A", 1), P(0, 0, "A", 5)}));
  EXPECT_TRUE(s.handheld.empty());
}

TEST(SettleListsTest, RetainChangesExchangesTheItems) {
  // d1 changes places with the record; d2 then meets d1 in the handheld list and changes places
  // with it in turn.
  Settled s = Settle(
      Projects({{.name = "A", .rateWhole = 1}, {.name = "Z"}, {.name = "A", .rateWhole = 3}}),
      Projects({{.name = "A", .rateWhole = 2, .handheldValue = 11, .recordId = 1}}), true);
  EXPECT_EQ(s.retained, 0);
  EXPECT_EQ(s.desktop,
            (std::vector<std::string>{P(1, 11, "A", 2), P(0, 0, "Z", 0), P(0, 0, "A", 1)}));
  EXPECT_EQ(s.handheld, (std::vector<std::string>{P(0, 0, "A", 3)}));

  // A desktop duplicate identical to the one exchanged counts as retained.
  s = Settle(Projects({{.name = "A", .rateWhole = 1}, {.name = "A", .rateWhole = 1}}),
             Projects({{.name = "A", .rateWhole = 2, .handheldValue = 11, .recordId = 1}}), true);
  EXPECT_EQ(s.retained, 1);
  EXPECT_EQ(s.desktop, (std::vector<std::string>{P(1, 11, "A", 2)}));
  EXPECT_TRUE(s.handheld.empty());
}

TEST(SettleListsTest, NothingHappensWhenEitherListIsEmpty) {
  Settled s = Settle(ItemList(), Projects({{.name = "A", .recordId = 1}}), false);
  EXPECT_EQ(s.retained, 0);
  EXPECT_EQ(s.handheld.size(), 1u);
  s = Settle(Projects({{.name = "A"}}), ItemList(), true);
  EXPECT_EQ(s.desktop.size(), 1u);
}

// Random lists over few keys, so that duplicates, identical and differing items abound.
class RandomLists {
 public:
  explicit RandomLists(uint32_t seed) : random_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::unique_ptr<CListItem> Item(bool projects, uint32_t recordId, int keys) {
    if (!projects) {
      return MakeName("n" + std::to_string(Below(keys)), recordId,
                      static_cast<uint32_t>(Below(1000)));
    }
    return MakeProject({.name = "p" + std::to_string(Below(keys)),
                        .client = Below(2) ? "x" : "",
                        .rateWhole = Below(2),
                        .workOrder = Below(4) == 0 ? "w" : "",
                        .hidden = Below(4) == 0,
                        .handheldValue = static_cast<uint32_t>(Below(1000)),
                        .recordId = recordId,
                        .attributes = static_cast<uint8_t>(Below(256))});
  }

  // Both lists, each made twice (one copy for each implementation).
  void Lists(bool projects, int most, ItemList* desktop, ItemList* desktop2, ItemList* handheld,
             ItemList* handheld2) {
    // Mostly few keys (many duplicates); sometimes as many keys as items.
    int keys = Below(5) == 0 ? 1 + most : 1 + Below(6);
    int nd = Below(most + 1);
    int nh = Below(most + 1);
    uint32_t seed = static_cast<uint32_t>(random_());
    for (int twice = 0; twice < 2; ++twice) {
      random_.seed(seed);
      ItemList* d = twice == 0 ? desktop : desktop2;
      ItemList* h = twice == 0 ? handheld : handheld2;
      for (int i = 0; i < nd; ++i) {
        // Desktop items come without record ids, but the walk must agree either way.
        uint32_t id = Below(8) == 0 ? static_cast<uint32_t>(500 + i) : 0;
        d->push_back(Item(projects, id, keys));
      }
      for (int i = 0; i < nh; ++i) h->push_back(Item(projects, static_cast<uint32_t>(i + 1), keys));
    }
  }

 private:
  std::mt19937 random_;
};

TEST(SettleListsTest, MatchesTheNestedWalkOnRandomLists) {
  int compared = 0;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    RandomLists random(seed);
    bool projects = seed % 2 == 0;
    bool retainChanges = seed % 4 >= 2;
    ItemList desktop, desktop2, handheld, handheld2;
    random.Lists(projects, seed % 50 == 0 ? 400 : 30, &desktop, &desktop2, &handheld, &handheld2);
    ASSERT_EQ(DescribeList(desktop), DescribeList(desktop2));
    ASSERT_EQ(DescribeList(handheld), DescribeList(handheld2));

    int fast = SettleLists(desktop, handheld, retainChanges);
    int nested = NestedSettleLists(desktop2, handheld2, retainChanges);
    ASSERT_EQ(fast, nested) << "seed " << seed;
    ASSERT_EQ(DescribeList(desktop), DescribeList(desktop2)) << "seed " << seed;
    ASSERT_EQ(DescribeList(handheld), DescribeList(handheld2)) << "seed " << seed;
    if (fast > 0) ++compared;
  }
  // The lists must have exercised the settling, not only passed through it.
  EXPECT_GT(compared, 1000);
}

// The handheld items given one at a time, as Reconcile reads them, settle as the whole list does;
// an item not kept is left with the caller.
TEST(ListSettlerTest, MatchesTheNestedWalkOnRandomLists) {
  int compared = 0;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    RandomLists random(seed);
    bool projects = seed % 2 == 0;
    bool retainChanges = seed % 4 >= 2;
    ItemList desktop, desktop2, read, handheld2;
    random.Lists(projects, seed % 50 == 0 ? 400 : 30, &desktop, &desktop2, &read, &handheld2);

    ItemList handheld;
    int fast = 0;
    {
      ListSettler settler(desktop, retainChanges);
      while (!read.empty()) {
        std::unique_ptr<CListItem> item = std::move(read.front());
        read.pop_front();
        const size_t kept = handheld.size();
        settler.Add(&item, &handheld);
        // An item is either kept at the end of the handheld list or left here, never both.
        if (item != nullptr) {
          ASSERT_EQ(handheld.size(), kept) << "seed " << seed;
        }
      }
      fast = settler.retained();
    }
    int nested = NestedSettleLists(desktop2, handheld2, retainChanges);
    ASSERT_EQ(fast, nested) << "seed " << seed;
    ASSERT_EQ(DescribeList(desktop), DescribeList(desktop2)) << "seed " << seed;
    ASSERT_EQ(DescribeList(handheld), DescribeList(handheld2)) << "seed " << seed;
    if (fast > 0) ++compared;
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace vornsync
