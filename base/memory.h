// The memory functions every room allocates through: the system's zero-filled blocks on Windows
// (memory_win.cpp), the C library's elsewhere (memory_posix.cpp).
#pragma once

#include <cstdint>

namespace dravo {

// Every dynamic allocation: a separate zero-filled block; size 0 gives null.
void* mem_alloc_zeroed(uint32_t size);
// Gives back a block of mem_alloc_zeroed; null is accepted.
void mem_free(void* block);

}  // namespace dravo
