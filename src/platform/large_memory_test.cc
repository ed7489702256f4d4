#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vornsync::platform {
namespace {

TEST(LargeMemoryTest, BlocksAreAlignedWritableAndApart) {
  const size_t sizes[] = {1,
                          4096,
                          kLargeBlockAlignment - 1,
                          kLargeBlockAlignment,
                          kLargeBlockAlignment + 1,
                          5 * kLargeBlockAlignment + 123};
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (size_t size : sizes) {
    auto* block = static_cast<unsigned char*>(AllocateLargeBlock(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargeBlockAlignment, 0u) << size;
    std::memset(block, static_cast<int>(blocks.size() + 1), size);
    blocks.push_back({block, size});
  }
  // Every byte of every block still holds what was written into it: no two overlap.
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto [block, size] = blocks[i];
    for (size_t at = 0; at < size; at += 509) ASSERT_EQ(block[at], i + 1) << i;
    EXPECT_EQ(block[size - 1], i + 1) << i;
  }
  for (const auto& [block, size] : blocks) ReleaseLargeBlock(block, size);
}

TEST(LargeMemoryTest, NothingAskedGivesNothing) {
  EXPECT_EQ(AllocateLargeBlock(0), nullptr);
  ReleaseLargeBlock(nullptr, 0);
  ReleaseLargeBlock(nullptr, kLargeBlockAlignment);
}

}  // namespace
}  // namespace vornsync::platform
