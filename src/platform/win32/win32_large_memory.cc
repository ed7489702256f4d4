#include <new>

#include "platform/large_memory.h"

namespace vornsync::platform {

// Large pages need a privilege that a desktop user's process does not hold: blocks are plain
// aligned memory from the heap.
void* AllocateLargeBlock(size_t size) noexcept {
  if (size == 0) return nullptr;
  return ::operator new (size, std::align_val_t{kLargeBlockAlignment}, std::nothrow);
}

void ReleaseLargeBlock(void* block, size_t size) noexcept {
  (void)size;
  if (block == nullptr) return;
  ::operator delete (block, std::align_val_t{kLargeBlockAlignment});
}

}  // namespace vornsync::platform
