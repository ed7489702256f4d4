#include "handheld/list_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/list_items.h"

namespace vornsync {
namespace {

using testing::Describe;
using testing::Hex;
using testing::MakeName;
using testing::MakeProject;
using testing::ProjectFields;
using testing::Z;

// A record request with a buffer of exactly size bytes, so that any access past it is caught by
// the address sanitizer.
struct Request {
  // The 0xEE fill makes bytes that a call left alone recognizable. The request is zeroed so that
  // fields a test does not set have a known value. It points into bytes, so a copied Request would
  // still point at the buffer of the one it was copied from; the tests use each one in place. The
  // size must fit the 16-bit bufferSize.
  explicit Request(size_t size) : bytes(size, 0xEE) {
    std::memset(&request, 0, sizeof request);
    request.buffer = bytes.empty() ? nullptr : bytes.data();
    request.bufferSize = static_cast<uint16_t>(size);
  }
  // Takes the length from dataLength, so comparing the result checks the reported size together
  // with the bytes. It must be called after packing, and dataLength must not exceed the buffer.
  std::string Written() const {
    return std::string(reinterpret_cast<const char*>(bytes.data()), request.dataLength);
  }
  std::vector<uint8_t> bytes;
  SmRecordRequest request;
};

// The item is held as a function that makes it because the table is filled from a braced list,
// which copies its elements, and a unique_ptr cannot be copied.
struct PackCase {
  const char* what;
  std::function<std::unique_ptr<CListItem>()> item;
  // The whole expected record; its length is also the expected dataLength.
  std::string bytes;
  int16_t category;
  uint32_t recordId;
  uint8_t attributes;
};

std::vector<PackCase> PackCases() {
  const std::string n70(70, 'n');
  const std::string c70(70, 'c');
  const std::string w40(40, 'w');
  const std::string o40(40, 'o');
  return {
      {"empty project: 14 fixed bytes and four empty texts", [] { return MakeProject({}); },
       Hex("00000000 00000000 00 01 00000001 00 00 00 00"), 0, 0, 0},
      {"negative rate -3.25, hidden",
       [] {
         return MakeProject({.name = "Ab",
                             .client = "C",
                             .rateWhole = 3,
                             .rateFraction = 25,
                             .rateSign = -1,
                             .workOrder = "W1",
                             .other = "x",
                             .hidden = true});
       },
       Hex("00000000 00000003 19 FF 00000001") + Z("Ab") + Z("C") + Z("W1") + Z("x"), 1, 0, 0},
      {"value, id and attributes carried over; big-endian numbers",
       [] {
         return MakeProject({.name = "P",
                             .rateWhole = 0x01020304,
                             .handheldValue = 0xA1B2C3D4,
                             .recordId = 77,
                             .attributes = 0x40});
       },
       Hex("A1B2C3D4 01020304 00 01 00000001") + Z("P") + Z("") + Z("") + Z(""), 0, 77, 0x40},
      {"texts cut to 63, 63, 31 and 31: the largest record, 206 bytes",
       [=] { return MakeProject({.name = n70, .client = c70, .workOrder = w40, .other = o40}); },
       Hex("00000000 00000000 00 01 00000001") + Z(n70.substr(0, 63)) + Z(c70.substr(0, 63)) +
           Z(w40.substr(0, 31)) + Z(o40.substr(0, 31)),
       0, 0, 0},
      {"bytes above 0x7F copied as they are",
       [] { return MakeProject({.name = "Caf\xE9", .client = "\x80\xFF"}); },
       Hex("00000000 00000000 00 01 00000001") + Z("Caf\xE9") + Z("\x80\xFF") + Z("") + Z(""), 0, 0,
       0},
      {"name item, always category 1", [] { return MakeName("Bob", 5, 0x10203040); },
       Hex("10203040") + Z("Bob"), 1, 5, 0},
      {"empty name item", [] { return MakeName(""); }, Hex("00000000 00"), 1, 0, 0},
      {"name cut to 64, not 63: the largest record, 69 bytes", [=] { return MakeName(n70); },
       Hex("00000000") + Z(n70.substr(0, 64)), 1, 0, 0},
  };
}

TEST(ListItemPackTest, PacksRecordsByteForByte) {
  for (const PackCase& c : PackCases()) {
    SCOPED_TRACE(c.what);
    Request r(210);
    // Handle and index get values that packing must preserve, while category starts at 7, which no
    // case expects, so a category that was never written would show.
    r.request.handle = 3;
    r.request.recordIndex = 9;
    r.request.category = 7;
    c.item()->PackRecord(&r.request);
    EXPECT_EQ(r.Written(), c.bytes);
    // The request is byte-packed: unary + copies a field out before gtest binds a reference.
    EXPECT_EQ(+r.request.category, c.category);
    EXPECT_EQ(+r.request.recordId, c.recordId);
    EXPECT_EQ(+r.request.attributes, c.attributes);
    // Handle, index and buffer size stay as they were.
    EXPECT_EQ(+r.request.handle, 3);
    EXPECT_EQ(+r.request.recordIndex, 9);
    EXPECT_EQ(+r.request.bufferSize, 210);
  }
}

TEST(ListItemPackTest, TheLargestRecordsFitTheirBuffersExactly) {
  Request project(206);
  MakeProject({.name = std::string(99, 'a'),
               .client = std::string(99, 'b'),
               .workOrder = std::string(99, 'c'),
               .other = std::string(99, 'd')})
      ->PackRecord(&project.request);
  EXPECT_EQ(+project.request.dataLength, 206u);
  Request name(69);
  MakeName(std::string(99, 'a'))->PackRecord(&name.request);
  EXPECT_EQ(+name.request.dataLength, 69u);
}

// The project needs 14 + 16 + 3 = 33 bytes and has 20. The 14 fixed bytes would fit, but not even
// those may be written: a record is packed whole or not at all, and a dataLength of 0 tells that
// nothing was.
TEST(ListItemPackTest, ABufferTooSmallIsLeftUntouched) {
  Request project(20);
  MakeProject({.name = "Longer than two"})->PackRecord(&project.request);
  EXPECT_EQ(+project.request.dataLength, 0u);
  EXPECT_EQ(project.bytes, std::vector<uint8_t>(20, 0xEE));

  // Here the buffer pointer is null and its size 0, so packing must not write through it.
  Request none(0);
  MakeName("Bob")->PackRecord(&none.request);
  EXPECT_EQ(+none.request.dataLength, 0u);
}

struct UnpackCase {
  const char* what;
  bool project;
  std::string stored;   // the bytes in the buffer
  uint32_t dataLength;  // the record's size as the read reports it
  size_t bufferSize;    // the buffer holds exactly this many bytes
  int16_t category;
  std::string expected;  // Describe() of the item
};

std::vector<UnpackCase> UnpackCases() {
  const std::string head = Hex("0000CAFE FFFFFFFD 19 FF 00000001");
  const std::string full = head + Z("Job") + Z("Client") + Z("WO-7") + Z("note");
  return {
      {"every field", true, full, static_cast<uint32_t>(full.size()), full.size(), 0,
       "id=12 hv=51966 attr=64 project [Job] [Client] rate=-3.25 sign=-1 wo=[WO-7] other=[note]"},
      {"category 1 is hidden", true, full, static_cast<uint32_t>(full.size()), full.size(), 1,
       "id=12 hv=51966 attr=64 project [Job] [Client] rate=-3.25 sign=-1 wo=[WO-7] other=[note] "
       "hidden"},
      {"any other category is not hidden", true, full, static_cast<uint32_t>(full.size()),
       full.size(), 2,
       "id=12 hv=51966 attr=64 project [Job] [Client] rate=-3.25 sign=-1 wo=[WO-7] other=[note]"},
      {"the reading stops at the record's data length, not at the buffer's end", true,
       full + std::string("leftover\0bytes", 14), 16, full.size() + 14, 0,
       "id=12 hv=51966 attr=64 project [Jo] [] rate=-3.25 sign=-1 wo=[] other=[]"},
      // A record that ends with a terminator, with other bytes after it in the buffer: 15 or
      // more of them, and fewer.
      {"texts the record lacks are empty, whatever bytes follow it", true,
       head + Z("Job") + Z("Client") + "leftover bytes, no zero", 25, 48, 0,
       "id=12 hv=51966 attr=64 project [Job] [Client] rate=-3.25 sign=-1 wo=[] other=[]"},
      {"texts the record lacks are empty, with fewer bytes after it", true,
       head + Z("Job") + Z("Client") + "leftover", 25, 33, 0,
       "id=12 hv=51966 attr=64 project [Job] [Client] rate=-3.25 sign=-1 wo=[] other=[]"},
      {"a long last text ends at its terminator, with bytes after the record", true,
       head + Z("Job") + Z(std::string(40, 'c')) + "leftover bytes, no zero", 59, 82, 0,
       "id=12 hv=51966 attr=64 project [Job] [" + std::string(40, 'c') +
           "] rate=-3.25 sign=-1 wo=[] other=[]"},
      {"every text within the record, with bytes after it", true, full + std::string(15, 'x'),
       static_cast<uint32_t>(full.size()), full.size() + 15, 0,
       "id=12 hv=51966 attr=64 project [Job] [Client] rate=-3.25 sign=-1 wo=[WO-7] other=[note]"},
      {"a record larger than the buffer is read as far as the buffer holds it", true,
       Hex("00000001 00000002 03 01 00000001") + "abcdef", 500, 20, 0,
       "id=12 hv=1 attr=64 project [abcdef] [] rate=2.3 sign=1 wo=[] other=[]"},
      {"an unterminated last text ends at the record's end", true,
       Hex("00000000 00000000 00 01 00000001") + Z("a") + Z("b") + Z("c") + "dd", 22, 22, 0,
       "id=12 hv=0 attr=64 project [a] [b] rate=0.0 sign=1 wo=[c] other=[dd]"},
      {"a record longer than any the conduit writes, its second text unterminated", true,
       Hex("0000CAFE FFFFFFFD 19 FF 00000001") + Z(std::string(300, 'n')) + "cc", 317, 317, 0,
       "id=12 hv=51966 attr=64 project [" + std::string(300, 'n') +
           "] [cc] rate=-3.25 sign=-1 wo=[] other=[]"},
      {"a record of the fixed part alone", true, Hex("00000009 00000001 05 01 00000001"), 14, 14, 0,
       "id=12 hv=9 attr=64 project [] [] rate=1.5 sign=1 wo=[] other=[]"},
      {"a record too short for the rate keeps the new item's values", true, Hex("00000009 0000"), 6,
       6, 0, "id=12 hv=9 attr=64 project [] [] rate=0.0 sign=1 wo=[] other=[]"},
      {"no bytes at all", true, "", 0, 0, 1,
       "id=12 hv=0 attr=64 project [] [] rate=0.0 sign=1 wo=[] other=[] hidden"},
      {"name", false, Hex("00000005") + Z("Bob"), 8, 8, 1, "id=12 hv=5 attr=64 name [Bob]"},
      {"name: the category is not read", false, Hex("00000005") + Z("Bob"), 8, 8, 0,
       "id=12 hv=5 attr=64 name [Bob]"},
      {"name: unterminated, cut at the buffer", false, Hex("00000000") + std::string(65, 'x'), 100,
       69, 1, "id=12 hv=0 attr=64 name [" + std::string(65, 'x') + "]"},
      {"name: unterminated, cut at the data length", false, Hex("00000000") + "Bobby", 7, 9, 1,
       "id=12 hv=0 attr=64 name [Bob]"},
      {"name: bytes after the record are not read", false,
       Hex("00000005") + Z("Bob") + "leftover bytes, no zero", 8, 31, 1,
       "id=12 hv=5 attr=64 name [Bob]"},
      {"name: three bytes", false, Hex("000001"), 3, 3, 1, "id=12 hv=0 attr=64 name []"},
  };
}

TEST(ListItemUnpackTest, UnpacksWithinTheRecordAndTheBuffer) {
  for (const UnpackCase& c : UnpackCases()) {
    SCOPED_TRACE(c.what);
    Request r(c.bufferSize);
    // A stored string shorter than the buffer leaves the rest at the 0xEE fill; a longer one is
    // cut so the copy stays inside.
    size_t stored = std::min(c.stored.size(), c.bufferSize);
    if (stored > 0) std::memcpy(r.bytes.data(), c.stored.data(), stored);
    // These appear as id=12 and attr=64 in every expected text.
    r.request.recordId = 12;
    r.request.attributes = 0x40;
    r.request.category = c.category;
    r.request.dataLength = c.dataLength;
    // A new item for each case, so that fields the record does not reach show their initial
    // values.
    std::unique_ptr<CListItem> item;
    if (c.project) {
      item = std::make_unique<CProjectItem>();
    } else {
      item = std::make_unique<CNameItem>();
    }
    item->UnpackRecord(r.request);
    EXPECT_EQ(Describe(*item), c.expected);
  }
}

TEST(ListItemUnpackTest, PackedItemsUnpackToThemselves) {
  std::vector<std::unique_ptr<CListItem>> items;
  items.push_back(MakeProject({.name = "Job",
                               .client = "Cl",
                               .rateWhole = -7,
                               .rateFraction = 99,
                               .rateSign = -1,
                               .workOrder = "W",
                               .other = "O",
                               .hidden = true,
                               .handheldValue = 0xFFFFFFFF,
                               .recordId = 0xFFFFFF,
                               .attributes = 0x10}));
  items.push_back(MakeProject({.name = "J2", .rateWhole = 2147483647, .rateFraction = 255}));
  items.push_back(MakeName("Payee \xE9", 4, 0x80000000));
  for (const auto& item : items) {
    Request r(210);
    item->PackRecord(&r.request);
    std::unique_ptr<CListItem> back;
    if (dynamic_cast<CProjectItem*>(item.get()) != nullptr) {
      back = std::make_unique<CProjectItem>();
    } else {
      back = std::make_unique<CNameItem>();
    }
    back->UnpackRecord(r.request);
    EXPECT_EQ(Describe(*back), Describe(*item));
  }
}

// Texts of every size up to past the inline ones in each field (cut to the field limits when
// packed), with bytes from 0x80 up, read back into one item used for every record: a record
// read over an item that held longer or shorter texts leaves nothing of them.
TEST(ListItemUnpackTest, TextsOfEverySizeUnpackIntoAUsedItem) {
  const auto text = [](size_t size, char first) {
    std::string t(size, first);
    for (size_t i = 0; i < size; ++i) {
      t[i] = static_cast<char>(first + 37 * i);
      if (t[i] == '\0') t[i] = '\x01';  // a zero byte would end the text in the record
    }
    return t;
  };
  CProjectItem project;
  CNameItem name;
  for (size_t size = 0; size <= 40; ++size) {
    SCOPED_TRACE(size);
    auto item = MakeProject({.name = text(size, 'a'),
                             .client = text(40 - size, '\x80'),
                             .workOrder = text(size % 32, 'w'),
                             .other = text(31 - size % 32, 'o'),
                             .recordId = static_cast<uint32_t>(size + 1)});
    Request r(210);
    item->PackRecord(&r.request);
    project.UnpackRecord(r.request);
    EXPECT_EQ(Describe(project), Describe(*item));

    auto named = MakeName(text(size, '\xC0'), static_cast<uint32_t>(size + 1));
    Request n(69);
    named->PackRecord(&n.request);
    name.UnpackRecord(n.request);
    EXPECT_EQ(Describe(name), Describe(*named));
  }
}

// Starts from a string that already holds text, as when a caller reuses one for many keys. The
// tests compare keys only with each other, not with a fixed form.
std::string Key(const CListItem& item) {
  std::string key = "left over from before";
  item.SameItemKey(&key);
  return key;
}

// Identical items are also the same item, so no case has identical true with same false.
struct CompareCase {
  const char* what;
  ProjectFields a;
  ProjectFields b;
  bool same;
  bool identical;
};

TEST(ListItemCompareTest, ProjectsAreTheSameByNameAndClient) {
  const ProjectFields base{.name = "Job",
                           .client = "Cl",
                           .rateWhole = 3,
                           .rateFraction = 25,
                           .rateSign = 1,
                           .workOrder = "W",
                           .other = "O",
                           .hidden = false};
  auto with = [&](auto change) {
    ProjectFields f = base;
    change(f);
    return f;
  };
  const std::vector<CompareCase> cases = {
      {"equal", base, base, true, true},
      {"record id, value and attributes are not compared", base, with([](ProjectFields& f) {
         f.recordId = 9;
         f.handheldValue = 8;
         f.attributes = 0x80;
       }),
       true, true},
      {"name differs in case", base, with([](ProjectFields& f) { f.name = "job"; }), false, false},
      {"name with a trailing blank", base, with([](ProjectFields& f) { f.name = "Job "; }), false,
       false},
      {"other client", base, with([](ProjectFields& f) { f.client = "C2"; }), false, false},
      {"rate", base, with([](ProjectFields& f) { f.rateWhole = 4; }), true, false},
      {"fraction", base, with([](ProjectFields& f) { f.rateFraction = 26; }), true, false},
      {"sign", base, with([](ProjectFields& f) { f.rateSign = -1; }), true, false},
      {"work order", base, with([](ProjectFields& f) { f.workOrder = "W2"; }), true, false},
      {"other", base, with([](ProjectFields& f) { f.other = ""; }), true, false},
      {"hidden", base, with([](ProjectFields& f) { f.hidden = true; }), true, false},
      {"a stored (cut) name is another item",
       with([](ProjectFields& f) { f.name = std::string(70, 'n'); }),
       with([](ProjectFields& f) { f.name = std::string(63, 'n'); }), false, false},
      {"name and client split differently", with([](ProjectFields& f) {
         f.name = "ab";
         f.client = "c";
       }),
       with([](ProjectFields& f) {
         f.name = "a";
         f.client = "bc";
       }),
       false, false},
      {"zero bytes inside texts do not blur name and client", with([](ProjectFields& f) {
         f.name = std::string("a\0b", 3);
         f.client = "c";
       }),
       with([](ProjectFields& f) {
         f.name = "a";
         f.client = std::string("b\0c", 3);
       }),
       false, false},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = MakeProject(c.a);
    auto b = MakeProject(c.b);
    EXPECT_EQ(a->IsSameItem(*b), c.same);
    EXPECT_EQ(b->IsSameItem(*a), c.same);
    EXPECT_EQ(a->IsIdentical(*b), c.identical);
    EXPECT_EQ(Key(*a) == Key(*b), c.same);
  }
}

TEST(ListItemCompareTest, NameItemsThatAreTheSameAreIdentical) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Bob", "Bob"}, {"Bob", "bob"}, {"Bob", "Bob "}, {"", ""}, {"B\xE9", "B\xE9"}};
  for (const auto& [x, y] : pairs) {
    // Ids and values differ in each pair, so equality can come only from the name.
    auto a = MakeName(x, 1, 2);
    auto b = MakeName(y, 3, 4);
    bool same = x == y;
    EXPECT_EQ(a->IsSameItem(*b), same) << x << " / " << y;
    EXPECT_EQ(a->IsIdentical(*b), same) << x << " / " << y;
    EXPECT_EQ(Key(*a) == Key(*b), same) << x << " / " << y;
  }
}

TEST(ListItemCompareTest, ItemsOfAnotherKindAreNeverTheSame) {
  // Both hold the text "Bob" and the project has no client, so only the kind tells them apart.
  auto project = MakeProject({.name = "Bob"});
  auto name = MakeName("Bob");
  EXPECT_FALSE(project->IsSameItem(*name));
  EXPECT_FALSE(name->IsSameItem(*project));
  EXPECT_FALSE(name->IsIdentical(*project));
}

// Every size an inline text takes and a few beyond, with bytes from the whole range (zero and
// bytes from 0x80 up among them): the text reads back, equal texts compare and hash alike
// whatever they held before, and a text assigned from a piece of itself holds that piece.
TEST(ItemTextTest, HoldsEveryTextItIsGivenByteForByte) {
  for (size_t size = 0; size <= 40; ++size) {
    SCOPED_TRACE(size);
    std::string text(size, '\0');
    // Adding size shifts the pattern with each length and puts zero bytes inside some texts: at
    // size 17, index 3 gives 128 + 111 + 17 = 256, which is 0 as a byte. Code that stopped at a
    // zero would lose the rest.
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(0x80 + 37 * i + size);
    ItemText fresh(text);
    EXPECT_EQ(fresh.view(), text);
    EXPECT_EQ(fresh.size(), size);
    ItemText reused("a text held before, longer than any inline one");
    reused = text;
    EXPECT_EQ(reused.view(), text);
    // Assigned over a 15-character text, while reused held a longer one, so the comparisons below
    // cover texts reached from both directions.
    ItemText shorter("0123456789abcde");
    shorter.assign(text);
    // Over texts held in blocks of every size about this one's, its own block among them.
    for (size_t before = 16; before <= 48; ++before) {
      ItemText used(std::string(before, 'u'));
      used = text;
      EXPECT_EQ(used.view(), text) << before;
      used.assign(std::string(before, 'v'));
      EXPECT_EQ(used.view(), std::string(before, 'v')) << before;
    }
    EXPECT_TRUE(fresh == reused);
    EXPECT_TRUE(fresh == shorter);
    // Both calls get the same argument, so the results may differ only if something besides the
    // text entered the hash.
    EXPECT_EQ(fresh.Hash(7), shorter.Hash(7));
    if (size > 0) {
      std::string changed = text;
      // Flips one bit of the last byte, which a comparison that ends too early would miss. An
      // empty text has no last byte, hence the condition.
      changed[size - 1] ^= 1;
      EXPECT_FALSE(fresh == ItemText(changed));
    }
    for (size_t cut = 0; cut <= size; cut += 3) {
      ItemText self(text);
      // The source view points into the text being overwritten, so assigning must cope with
      // overlap and with its own storage being replaced. At size 10 and cut 9 the piece starts at
      // 4 and is clipped to 6 bytes. The start cut / 2 never exceeds size, so substr does not
      // throw.
      self.assign(self.view().substr(cut / 2, cut));
      EXPECT_EQ(self.view(), text.substr(cut / 2, cut));
    }
  }
}

}  // namespace
}  // namespace vornsync
