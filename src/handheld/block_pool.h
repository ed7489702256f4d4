// Small blocks for the many little objects of one synchronization: the list items and the nodes
// of their lists. Blocks are carved one after the other out of 2 MiB chunks, so that building a
// list costs no heap call per item and releasing it walks no free lists. Chunks are the
// platform's large blocks: their pages are large where the system offers it, so that filling a
// chunk costs one page fault instead of hundreds. A released block is not handed out again: the
// lists are built up and then released as a whole. A chunk whose blocks are all released is kept
// for the lists built next (the same synchronization's next database, the next parse) and goes
// back to the system with TrimPool, which the synchronization calls at its end. Safe to use from
// several threads.
#ifndef VORNSYNC_HANDHELD_BLOCK_POOL_H_
#define VORNSYNC_HANDHELD_BLOCK_POOL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vornsync {

// Requests larger than this go straight to operator new.
inline constexpr size_t kLargestPoolBlock = 512;
// Every block is aligned at least this far.
inline constexpr size_t kPoolBlockAlignment = 8;

namespace pool_internal {

// Chunks are aligned to their size, so that a block's chunk is found from its address and a
// block needs no head. One large page.
inline constexpr size_t kChunkSize = size_t{2} * 1024 * 1024;

// The head of a chunk.
struct Chunk {
  // Blocks handed out and not yet released, with a bias while the chunk is carved from (so that
  // releases cannot empty it then, and carving costs no atomic operation).
  std::atomic<uint32_t> live;
  Chunk* nextSpare;
};

// The chunk that blocks are carved from ([next, end) is left of it, null when there is none),
// the blocks carved from it, and the emptied chunks kept for reuse. Initialized as the program
// is loaded and trivially destructible (block_pool.cc), so that no call checks for its
// construction and nothing destroys it: items may be released during the program's exit, after
// any static object.
struct Carving {
  // Held for a few instructions at a time; the pool is seldom used from two threads at once,
  // and std::mutex is not there in every build of the runtime.
  std::atomic_flag lock = ATOMIC_FLAG_INIT;
  char* next = nullptr;
  char* end = nullptr;
  uint32_t carved = 0;
  Chunk* chunk = nullptr;
  Chunk* spares = nullptr;
  size_t chunks = 0;  // taken from the heap and not given back
};

extern Carving theCarving;

// AllocatePoolBlock of a block that the chunk carved from cannot give at once.
void* AllocateSlowly(size_t size);
// ReleasePoolBlock of a large block, or of the last block in use of a chunk.
void ReleaseSlowly(void* block, size_t size) noexcept;

}  // namespace pool_internal

// A block of size bytes; throws std::bad_alloc as operator new does. Inline, so that a block
// carved from the current chunk costs a few instructions where it is asked for.
inline void* AllocatePoolBlock(size_t size) {
  if (size <= kLargestPoolBlock) {
    const size_t rounded =
        (size + (size == 0) + kPoolBlockAlignment - 1) & ~(kPoolBlockAlignment - 1);
    pool_internal::Carving& carving = pool_internal::theCarving;
    if (!carving.lock.test_and_set(std::memory_order_acquire)) {
      char* const block = carving.next;
      if (static_cast<size_t>(carving.end - block) >= rounded) {
        carving.next = block + rounded;
        ++carving.carved;
        carving.lock.clear(std::memory_order_release);
        return block;
      }
      carving.lock.clear(std::memory_order_release);
    }
  }
  return pool_internal::AllocateSlowly(size);
}

// Releases a block that AllocatePoolBlock(size) gave; null is ignored. Inline, so that a block
// whose chunk still holds others costs one atomic count.
inline void ReleasePoolBlock(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (size <= kLargestPoolBlock) {
    auto* const chunk = reinterpret_cast<pool_internal::Chunk*>(
        reinterpret_cast<uintptr_t>(block) & ~uintptr_t{pool_internal::kChunkSize - 1});
    // Only the last reference goes further: a chunk with blocks in use is nobody's spare.
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  }
  pool_internal::ReleaseSlowly(block, size);
}

// Gives the emptied chunks back to the system, and the one blocks are carved from when none of its
// blocks is in use.
void TrimPool();

// The number of chunks taken from the heap and not given back, spares included (tests).
size_t PoolChunks();

// An allocator over the pool, for containers of small nodes.
template <typename T>
struct PoolAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  PoolAllocator() noexcept = default;
  template <typename U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= kPoolBlockAlignment, "over-aligned pool type");
    return static_cast<T*>(AllocatePoolBlock(n * sizeof(T)));
  }
  void deallocate(T* pointer, size_t n) noexcept { ReleasePoolBlock(pointer, n * sizeof(T)); }

  template <typename U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace vornsync

#endif  // VORNSYNC_HANDHELD_BLOCK_POOL_H_
