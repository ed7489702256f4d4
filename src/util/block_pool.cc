#include "util/block_pool.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace vornsync {
namespace {

// Small enough that the C library carves a chunk out of its heap rather than mapping pages for
// each one.
constexpr size_t kChunkSize = 32 * 1024;

// The head of a chunk. Each block is preceded by the address of its chunk.
struct Chunk {
  // Blocks handed out and not yet released, and one more while the chunk is the one that
  // blocks are carved from.
  std::atomic<uint32_t> live{1};
  Chunk* nextSpare = nullptr;
};

constexpr size_t RoundUp(size_t size, size_t to) { return (size + to - 1) / to * to; }
constexpr size_t kBlockHead = RoundUp(sizeof(Chunk*), kPoolBlockAlignment);
constexpr size_t kFirstBlock = RoundUp(sizeof(Chunk), kPoolBlockAlignment);
static_assert(kLargestPoolBlock + kBlockHead <= kChunkSize - kFirstBlock);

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

// The chunk that blocks are carved from, the offset of its next block, and the emptied chunks
// kept for reuse. Never destroyed: items may be released during the program's exit, after
// any static object.
struct Carving {
  SpinLock lock;
  Chunk* chunk = nullptr;
  size_t next = 0;
  Chunk* spares = nullptr;
  size_t chunks = 0;  // taken from the heap and not given back
};

Carving& TheCarving() {
  static Carving* carving = new Carving;
  return *carving;
}

// Drops one reference to chunk; an emptied chunk becomes a spare. REQUIRES: the lock is held.
void DropLocked(Carving& carving, Chunk* chunk) {
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  chunk->nextSpare = carving.spares;
  carving.spares = chunk;
}

}  // namespace

void* AllocatePoolBlock(size_t size) {
  if (size > kLargestPoolBlock) return ::operator new(size);
  size = kBlockHead + RoundUp(size == 0 ? 1 : size, kPoolBlockAlignment);
  Carving& carving = TheCarving();
  Locked locked(carving.lock);
  if (carving.chunk == nullptr || kChunkSize - carving.next < size) {
    Chunk* fresh = carving.spares;
    if (fresh != nullptr) {
      carving.spares = fresh->nextSpare;
      fresh->nextSpare = nullptr;
      fresh->live.store(1, std::memory_order_relaxed);
    } else {
      fresh = new (::operator new(kChunkSize)) Chunk;
      ++carving.chunks;
    }
    if (carving.chunk != nullptr) DropLocked(carving, carving.chunk);
    carving.chunk = fresh;
    carving.next = kFirstBlock;
  }
  char* head = reinterpret_cast<char*>(carving.chunk) + carving.next;
  carving.next += size;
  carving.chunk->live.fetch_add(1, std::memory_order_relaxed);
  std::memcpy(head, &carving.chunk, sizeof carving.chunk);
  return head + kBlockHead;
}

void ReleasePoolBlock(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (size > kLargestPoolBlock) {
    ::operator delete(block);
    return;
  }
  Chunk* chunk = nullptr;
  std::memcpy(&chunk, static_cast<char*>(block) - kBlockHead, sizeof chunk);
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
      carving.chunk->live.load(std::memory_order_acquire) == 1) {
    // Nothing carved from it is in use: it goes too.
    DropLocked(carving, carving.chunk);
    carving.chunk = nullptr;
    carving.next = 0;
  }
  while (carving.spares != nullptr) {
    Chunk* spare = carving.spares;
    carving.spares = spare->nextSpare;
    spare->~Chunk();
    ::operator delete(static_cast<void*>(spare));
    --carving.chunks;
  }
}

size_t PoolChunks() {
  Carving& carving = TheCarving();
  Locked locked(carving.lock);
  return carving.chunks;
}

}  // namespace vornsync
