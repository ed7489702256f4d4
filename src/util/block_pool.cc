#include "util/block_pool.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace vornsync {
namespace {

// Small enough that the C library carves a chunk out of its heap rather than mapping pages for
// each one. Chunks are aligned to their size, so that a block's chunk is found from its address
// and a block needs no head.
constexpr size_t kChunkSize = 32 * 1024;
constexpr std::align_val_t kChunkAlignment{kChunkSize};

// While a chunk is the one that blocks are carved from, its count holds this bias instead of
// the blocks carved: carving then costs no atomic operation, and releases (which count down)
// cannot empty it. The blocks carved are added when another chunk takes its place.
constexpr uint32_t kCarvingBias = uint32_t{1} << 30;

// The head of a chunk.
struct Chunk {
  // Blocks handed out and not yet released (with kCarvingBias while the chunk is carved from).
  std::atomic<uint32_t> live{kCarvingBias};
  Chunk* nextSpare = nullptr;
};

constexpr size_t RoundUp(size_t size, size_t to) { return (size + to - 1) / to * to; }
constexpr size_t kFirstBlock = RoundUp(sizeof(Chunk), kPoolBlockAlignment);
static_assert(kLargestPoolBlock <= kChunkSize - kFirstBlock);
static_assert((kChunkSize - kFirstBlock) / kPoolBlockAlignment < kCarvingBias);

Chunk* ChunkOf(void* block) {
  return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t{kChunkSize - 1});
}

// A lock held for a few instructions at a time; the pool is seldom used from two threads at
// once, and std::mutex is not there in every build of the runtime.
class SpinLock {
 public:
  void lock() noexcept {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() noexcept { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class Locked {
 public:
  explicit Locked(SpinLock& lock) noexcept : lock_(lock) { lock_.lock(); }
  ~Locked() { lock_.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  SpinLock& lock_;
};

// The chunk that blocks are carved from, the offset of its next block and the blocks carved from
// it, and the emptied chunks kept for reuse. Initialized as the program is loaded and trivially
// destructible, so that no call checks for its construction and nothing destroys it: items may
// be released during the program's exit, after any static object.
struct Carving {
  SpinLock lock;
  Chunk* chunk = nullptr;
  size_t next = 0;
  uint32_t carved = 0;
  Chunk* spares = nullptr;
  size_t chunks = 0;  // taken from the heap and not given back
};

constinit Carving theCarving;
static_assert(std::is_trivially_destructible_v<Carving>);

Carving& TheCarving() { return theCarving; }

// The chunk carved from is carved from no more: its count becomes the blocks still in use, and
// an emptied chunk becomes a spare. REQUIRES: the lock is held.
void RetireLocked(Carving& carving) {
  Chunk* chunk = carving.chunk;
  const uint32_t change = carving.carved - kCarvingBias;  // modulo 2^32
  carving.chunk = nullptr;
  carving.next = 0;
  carving.carved = 0;
  if (chunk->live.fetch_add(change, std::memory_order_acq_rel) + change != 0) return;
  chunk->nextSpare = carving.spares;
  carving.spares = chunk;
}

}  // namespace

void* AllocatePoolBlock(size_t size) {
  if (size > kLargestPoolBlock) return ::operator new(size);
  size = RoundUp(size == 0 ? 1 : size, kPoolBlockAlignment);
  Carving& carving = TheCarving();
  Locked locked(carving.lock);
  if (carving.chunk == nullptr || kChunkSize - carving.next < size) {
    Chunk* fresh = carving.spares;
    if (fresh != nullptr) {
      carving.spares = fresh->nextSpare;
      fresh->nextSpare = nullptr;
      fresh->live.store(kCarvingBias, std::memory_order_relaxed);
    } else {
      fresh = new (::operator new(kChunkSize, kChunkAlignment)) Chunk;
      ++carving.chunks;
    }
    if (carving.chunk != nullptr) RetireLocked(carving);
    carving.chunk = fresh;
    carving.next = kFirstBlock;
  }
  char* block = reinterpret_cast<char*>(carving.chunk) + carving.next;
  carving.next += size;
  ++carving.carved;
  return block;
}

void ReleasePoolBlock(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (size > kLargestPoolBlock) {
    ::operator delete(block);
    return;
  }
  Chunk* chunk = ChunkOf(block);
  // Only the last reference takes the lock: a chunk with blocks in use is nobody's spare.
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  Carving& carving = TheCarving();
  Locked locked(carving.lock);
  chunk->nextSpare = carving.spares;
  carving.spares = chunk;
}

void TrimPool() {
  Carving& carving = TheCarving();
  Locked locked(carving.lock);
  if (carving.chunk != nullptr &&
      carving.chunk->live.load(std::memory_order_acquire) + (carving.carved - kCarvingBias) ==
          0) {
    // Nothing carved from it is in use: it goes too.
    RetireLocked(carving);
  }
  while (carving.spares != nullptr) {
    Chunk* spare = carving.spares;
    carving.spares = spare->nextSpare;
    spare->~Chunk();
    ::operator delete(static_cast<void*>(spare), kChunkAlignment);
    --carving.chunks;
  }
}

size_t PoolChunks() {
  Carving& carving = TheCarving();
  Locked locked(carving.lock);
  return carving.chunks;
}

}  // namespace vornsync
