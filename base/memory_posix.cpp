/*
 * Zero-filled blocks from the C heap; a zero size gives null.
 */
#include <cstdlib>

#include "base/memory.h"

namespace dravo {

void* mem_alloc_zeroed(uint32_t size) {
    if (size == 0) return nullptr;
    return std::calloc(1, size);
}

void mem_free(void* block) { std::free(block); }

}  // namespace dravo
