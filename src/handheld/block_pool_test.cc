#include "handheld/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

namespace vornsync {
namespace {

TEST(BlockPoolTest, BlocksAreAlignedApartAndWritable) {
  const size_t sizes[] = {1, 7, 8, 24, 160, kLargestPoolBlock, kLargestPoolBlock + 1, 4096};
  std::vector<std::pair<char*, size_t>> blocks;
  for (int round = 0; round < 200; ++round) {
    for (size_t size : sizes) {
      auto* block = static_cast<char*>(AllocatePoolBlock(size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kPoolBlockAlignment, 0u) << size;
      std::memset(block, static_cast<int>(blocks.size() & 0xFF), size);
      blocks.push_back({block, size});
    }
  }
  // No block overlaps another: each still holds the bytes written into it.
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (size_t at = 0; at < blocks[i].second; ++at) {
      ASSERT_EQ(static_cast<unsigned char>(blocks[i].first[at]), i & 0xFF) << i;
    }
  }
  for (const auto& [block, size] : blocks) ReleasePoolBlock(block, size);
  ReleasePoolBlock(nullptr, 8);
}

TEST(BlockPoolTest, EmptiedChunksAreReusedAndTrimmed) {
  TrimPool();
  const size_t before = PoolChunks();
  // Blocks of 64 bytes enough to fill two chunks and start a third.
  const size_t count = 2 * pool_internal::kChunkSize / 64 + 1000;
  std::vector<void*> blocks;
  for (size_t i = 0; i < count; ++i) blocks.push_back(AllocatePoolBlock(64));
  const size_t during = PoolChunks();
  EXPECT_GE(during, before + 3);
  // Released in another order than carved: the chunks are kept as they empty.
  for (size_t i = 0; i < blocks.size(); i += 2) ReleasePoolBlock(blocks[i], 64);
  for (size_t i = 1; i < blocks.size(); i += 2) ReleasePoolBlock(blocks[i], 64);
  EXPECT_EQ(PoolChunks(), during);
  // The same blocks again come out of the kept chunks.
  for (void*& block : blocks) block = AllocatePoolBlock(64);
  EXPECT_LE(PoolChunks(), during + 1);
  // A chunk with a block in use stays through a trim; the others go.
  for (size_t i = 1; i < blocks.size(); ++i) ReleasePoolBlock(blocks[i], 64);
  TrimPool();
  EXPECT_LE(PoolChunks(), before + 2);
  EXPECT_GE(PoolChunks(), 1u);
  ReleasePoolBlock(blocks[0], 64);
  TrimPool();
  EXPECT_EQ(PoolChunks(), 0u);
}

TEST(BlockPoolTest, ContainersAndThreadsShareIt) {
  auto fill = [](std::list<int, PoolAllocator<int>>* list, int count) {
    for (int i = 0; i < count; ++i) list->push_back(i);
  };
  std::list<int, PoolAllocator<int>> a, b;
  std::thread other(fill, &b, 50000);
  fill(&a, 50000);
  other.join();
  a.splice(a.end(), b);
  ASSERT_EQ(a.size(), 100000u);
  long long sum = 0;
  for (int value : a) sum += value;
  EXPECT_EQ(sum, 2LL * (49999LL * 50000 / 2));
  // Released on a thread other than the one that carved the blocks.
  std::thread release([&a] { a.clear(); });
  release.join();
  EXPECT_TRUE(a.empty());
}

}  // namespace
}  // namespace vornsync
