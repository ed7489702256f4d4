// The memory a long list line costs: the line is read into storage of its size, and the text
// taken from it takes that storage over, so a line is held once, not two or three times.
//
// This binary's operator new and delete count the bytes in use, so that the peak of one
// parse can be measured exactly; they keep each block's size in a header before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "import/list_file.h"
#include "import/list_import.h"
#include "import/list_parser.h"

namespace {

std::atomic<size_t> g_inUse{0};
std::atomic<size_t> g_peak{0};

constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<size_t*>(block) = size;
  size_t now = g_inUse.fetch_add(size, std::memory_order_relaxed) + size;
  size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  g_inUse.fetch_sub(*static_cast<size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

void* AllocateOrThrow(size_t size) {
  void* pointer = Allocate(size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

namespace vornsync {
namespace {

// A file over bytes that the test holds (so they are counted before the measurement starts).
class BytesFile : public platform::ReadableFile {
 public:
  explicit BytesFile(const std::string& bytes) : bytes_(bytes) {}
  Status Read(char* buffer, size_t size, size_t* got) override {
    *got = bytes_.copy(buffer, size, offset_);
    offset_ += *got;
    return Status::Ok();
  }
  Status Seek(uint64_t offset) override {
    offset_ = static_cast<size_t>(std::min<uint64_t>(offset, bytes_.size()));
    return Status::Ok();
  }

 private:
  const std::string& bytes_;
  size_t offset_ = 0;
};

constexpr size_t kLong = size_t{64} << 20;
// What a parse may hold besides the line: the read buffer (64 KiB), items, field views.
constexpr size_t kAllowance = size_t{1} << 20;

struct LongLineCase {
  const char* what;
  std::string before;  // the text of the file is before, 64 MiB of 'x', after
  std::string after;
  ParseMode mode;
  size_t expectedLength;  // of the longest text kept in the lists
};

std::string LongText(const std::string& before, const std::string& after) {
  std::string text;
  text.reserve(before.size() + kLong + after.size());
  text.append(before).append(kLong, 'x').append(after);
  return text;
}

TEST(ListMemoryTest, ALongLineIsHeldOnce) {
  const LongLineCase cases[] = {
      // Texts are kept as the handheld stores them: cut to their field's limit.
      {"headerless name", "TRIP\t", "\r\nTRIP\tBoise\n", ParseMode::kOwnFile, 64},
      {"headerless project", "PROJECT\tClient:", "\tc\t45.5\t\t\t\n", ParseMode::kOwnFile, 63},
      {"section name", "!EMP\tNAME\nEMP\t", "\nEMP\tAnn\n", ParseMode::kIif, 64},
      {"project with a long work order", "!CUST\tNAME\tWORKORDER\nCUST\tJob\t", "\n",
       ParseMode::kIif, 31},
      {"long record type", "TRIP", "\tname\n", ParseMode::kOwnFile, 4},
      {"name cut at a zero byte", std::string("PAYEE\tCity\0Water", 16), "\n", ParseMode::kOwnFile,
       4},
  };
  hotsync::store::MemoryStore store;
  hotsync::session::HostSession session(&store);
  for (const LongLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    ItemList projects, employees, items, accounts, expenseTypes, payees, trips;
    DesktopLists lists{&projects, &employees, &items, &accounts, &expenseTypes, &payees, &trips};
    const std::string text = LongText(c.before, c.after);
    BytesFile bytes(text);
    ListFile file(&bytes);
    const size_t before = g_inUse.load();
    g_peak.store(before);
    ParseLists(&file, list_bit::kAll, c.mode, lists);
    const size_t peak = g_peak.load() - before;
    EXPECT_LE(peak, kLong + kAllowance) << "peak " << (peak >> 20) << " MiB";

    size_t longest = 0;
    for (const ItemList* list : {&projects, &employees, &payees, &trips}) {
      for (const auto& item : *list) {
        if (const auto* name = dynamic_cast<const CNameItem*>(item.get())) {
          longest = std::max(longest, name->name.size());
        } else if (const auto* project = dynamic_cast<const CProjectItem*>(item.get())) {
          longest = std::max(
              {longest, project->name.size(), project->client.size(), project->workOrder.size()});
        }
      }
    }
    EXPECT_EQ(longest, c.expectedLength);
  }
}

TEST(ListMemoryTest, ALongTimerHeaderLineIsHeldOnce) {
  const std::string text =
      LongText("!TIMERHDR\tCOMPANYNAME\tCOMPANYCREATETIME\nTIMERHDR\t", "\t7\n");
  hotsync::store::MemoryStore store;
  hotsync::session::HostSession session(&store);
  BytesFile bytes(text);
  ListFile file(&bytes);
  ItemList projects, employees, items;
  CompanyInfo info;
  const size_t before = g_inUse.load();
  g_peak.store(before);
  EXPECT_TRUE(ParseTimerFile(&file, &projects, &employees, &items, &info));
  const size_t peak = g_peak.load() - before;
  EXPECT_LE(peak, kLong + kAllowance) << "peak " << (peak >> 20) << " MiB";
  EXPECT_EQ(info.createTime, 7);
  EXPECT_EQ(std::string(info.companyName), std::string(67, 'x'));
}

}  // namespace
}  // namespace vornsync
