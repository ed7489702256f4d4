#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/large_memory.h"

namespace vornsync::platform {
namespace {

size_t RoundUp(size_t size, size_t to) { return (size + to - 1) / to * to; }

size_t PageSize() {
  static const size_t pageSize = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : size_t{4096};
  }();
  return pageSize;
}

// The part of a block of size bytes that large pages back: its whole large pages, and a last
// one that it fills more than half of.
size_t LargePart(size_t size) {
  return (size + kLargeBlockAlignment / 2) / kLargeBlockAlignment * kLargeBlockAlignment;
}

// The bytes mapped for a block of size bytes: its pages, or its large part when that is more.
size_t MappedSize(size_t size) {
  const size_t pages = RoundUp(size, PageSize());
  const size_t large = LargePart(size);
  return pages > large ? pages : large;
}

}  // namespace

void* AllocateLargeBlock(size_t size) noexcept {
  if (size == 0 || size > SIZE_MAX - 2 * kLargeBlockAlignment) return nullptr;
  const size_t mapped = MappedSize(size);
  // Mapped one large page longer than asked, so that the block can start on a large-page
  // boundary; the pieces before and after it are unmapped again.
  const size_t reserved = mapped + kLargeBlockAlignment;
  void* region =
      mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(region);
  const uintptr_t start = RoundUp(first, kLargeBlockAlignment);
  if (start > first) munmap(region, start - first);
  const uintptr_t end = start + mapped;
  if (first + reserved > end) munmap(reinterpret_cast<void*>(end), first + reserved - end);
  void* block = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE)
  // A hint: where large pages are not offered (or none is free) the block keeps small ones.
  if (const size_t large = LargePart(size); large > 0) madvise(block, large, MADV_HUGEPAGE);
#endif
  return block;
}

void ReleaseLargeBlock(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  munmap(block, MappedSize(size));
}

}  // namespace vornsync::platform
