// Memory for the few large blocks of a synchronization: a database file's bytes, the room that
// written records share, the slabs the item pool carves its chunks from. A block is aligned to
// kLargeBlockAlignment and, where the system offers it, its whole large pages are backed by
// pages of that size: touching a 4 MiB file's bytes then costs two page faults instead of a
// thousand, and ending the process frees them as quickly. Elsewhere a block is plain memory.
#ifndef VORNSYNC_PLATFORM_LARGE_MEMORY_H_
#define VORNSYNC_PLATFORM_LARGE_MEMORY_H_

#include <cstddef>

namespace vornsync::platform {

// The size of a large page, and how far every large block is aligned.
inline constexpr size_t kLargeBlockAlignment = size_t{2} * 1024 * 1024;

// A block of size bytes (not necessarily zeroed), aligned to kLargeBlockAlignment; null when
// there is no memory for it (or size is 0). Its whole large pages are backed by large pages, and
// so is a last one that the block fills more than half of; a smaller tail keeps small pages. A
// block thus holds at most half a large page more memory than its size.
void* AllocateLargeBlock(size_t size) noexcept;

// Gives back a block that AllocateLargeBlock(size) returned, with the same size; null is
// ignored.
void ReleaseLargeBlock(void* block, size_t size) noexcept;

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_LARGE_MEMORY_H_
