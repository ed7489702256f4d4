#include "handheld/block_pool.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/large_memory.h"

namespace vornsync {
namespace pool_internal {

static_assert(kChunkSize == platform::kLargeBlockAlignment,
              "a chunk is one large block, aligned to its size");

// While a chunk is the one that blocks are carved from, its count holds this bias instead of
// the blocks carved: carving then costs no atomic operation, and releases (which count down)
// cannot empty it. The blocks carved are added when another chunk takes its place.
constexpr uint32_t kCarvingBias = uint32_t{1} << 30;

constinit Carving theCarving;
static_assert(std::is_trivially_destructible_v<Carving>);

namespace {

constexpr size_t RoundUp(size_t size, size_t to) { return (size + to - 1) / to * to; }
constexpr size_t kFirstBlock = RoundUp(sizeof(Chunk), kPoolBlockAlignment);
static_assert(kLargestPoolBlock <= kChunkSize - kFirstBlock);
static_assert((kChunkSize - kFirstBlock) / kPoolBlockAlignment < kCarvingBias);
static_assert(std::is_trivially_destructible_v<Chunk>);

class Locked {
 public:
  explicit Locked(Carving& carving) noexcept : lock_(carving.lock) {
    while (lock_.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Locked() { lock_.clear(std::memory_order_release); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  std::atomic_flag& lock_;
};

// The chunk carved from is carved from no more: its count becomes the blocks still in use, and
// an emptied chunk becomes a spare. REQUIRES: the lock is held.
void RetireLocked(Carving& carving) {
  Chunk* chunk = carving.chunk;
  const uint32_t change = carving.carved - kCarvingBias;  // modulo 2^32
  carving.chunk = nullptr;
  carving.next = nullptr;
  carving.end = nullptr;
  carving.carved = 0;
  if (chunk->live.fetch_add(change, std::memory_order_acq_rel) + change != 0) return;
  chunk->nextSpare = carving.spares;
  carving.spares = chunk;
}

}  // namespace

void* AllocateSlowly(size_t size) {
  if (size > kLargestPoolBlock) return ::operator new(size);
  size = RoundUp(size == 0 ? 1 : size, kPoolBlockAlignment);
  Carving& carving = theCarving;
  Locked locked(carving);
  if (static_cast<size_t>(carving.end - carving.next) < size) {
    Chunk* fresh = carving.spares;
    if (fresh != nullptr) {
      carving.spares = fresh->nextSpare;
    } else {
      fresh = static_cast<Chunk*>(platform::AllocateLargeBlock(kChunkSize));
      if (fresh == nullptr) throw std::bad_alloc();
      new (&fresh->live) std::atomic<uint32_t>(0);
      ++carving.chunks;
    }
    fresh->nextSpare = nullptr;
    fresh->live.store(kCarvingBias, std::memory_order_relaxed);
    if (carving.chunk != nullptr) RetireLocked(carving);
    carving.chunk = fresh;
    carving.next = reinterpret_cast<char*>(fresh) + kFirstBlock;
    carving.end = reinterpret_cast<char*>(fresh) + kChunkSize;
  }
  char* block = carving.next;
  carving.next += size;
  ++carving.carved;
  return block;
}

void ReleaseSlowly(void* block, size_t size) noexcept {
  if (size > kLargestPoolBlock) {
    ::operator delete(block);
    return;
  }
  Chunk* chunk =
      reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t{kChunkSize - 1});
  Carving& carving = theCarving;
  Locked locked(carving);
  chunk->nextSpare = carving.spares;
  carving.spares = chunk;
}

}  // namespace pool_internal

using pool_internal::Carving;
using pool_internal::Chunk;
using pool_internal::Locked;
using pool_internal::theCarving;

void TrimPool() {
  Carving& carving = theCarving;
  Locked locked(carving);
  if (carving.chunk != nullptr && carving.chunk->live.load(std::memory_order_acquire) +
                                          (carving.carved - pool_internal::kCarvingBias) ==
                                      0) {
    // Nothing carved from it is in use: it goes too.
    pool_internal::RetireLocked(carving);
  }
  while (carving.spares != nullptr) {
    Chunk* spare = carving.spares;
    carving.spares = spare->nextSpare;
    platform::ReleaseLargeBlock(spare, pool_internal::kChunkSize);
    --carving.chunks;
  }
}

size_t PoolChunks() {
  Carving& carving = theCarving;
  Locked locked(carving);
  return carving.chunks;
}

}  // namespace vornsync
