// Small blocks for the many little objects of one synchronization: the list items and the nodes
// of their lists. Blocks are carved one after the other out of 32 KiB chunks, so that building a
// list costs no heap call per item and releasing it walks no free lists. A released block is not
// handed out again: the lists are built up and then released as a whole. A chunk whose blocks
// are all released is kept for the lists built next (the same synchronization's next database,
// the next parse) and goes back to the heap with TrimPool, which the synchronization calls at
// its end. Safe to use from several threads.
#ifndef VORNSYNC_UTIL_BLOCK_POOL_H_
#define VORNSYNC_UTIL_BLOCK_POOL_H_

#include <cstddef>
#include <type_traits>

namespace vornsync {

// Requests larger than this go straight to operator new.
inline constexpr size_t kLargestPoolBlock = 512;
// Every block is aligned at least this far.
inline constexpr size_t kPoolBlockAlignment = 8;

// A block of size bytes; throws std::bad_alloc as operator new does.
void* AllocatePoolBlock(size_t size);
// Releases a block that AllocatePoolBlock(size) gave; null is ignored.
void ReleasePoolBlock(void* block, size_t size) noexcept;

// Gives the emptied chunks back to the heap, and the one blocks are carved from when none of its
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

#endif  // VORNSYNC_UTIL_BLOCK_POOL_H_
