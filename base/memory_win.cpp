#include <windows.h>

#include "base/memory.h"

namespace dravo {

// Each block is pages of its own, which the system hands out zero-filled.
void* mem_alloc_zeroed(uint32_t size) {
    if (size == 0) return nullptr;
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void mem_free(void* block) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace dravo
