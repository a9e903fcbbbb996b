// A ring of records with one writer (the thread that renders) and one reader (the host), without a
// lock: the writer never waits, and overwrites the oldest record when the ring is full. Each slot
// carries the number of the record it holds, cleared while the writer fills it, so that a reader
// tells a record it copied whole from one the writer was overwriting meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/memory.h"

namespace dravo {

template <typename Record>
struct SyncRing {
    static_assert(std::is_trivially_copyable_v<Record>);
    static constexpr uint32_t words = (sizeof(Record) + 7) / 8;
    struct Slot {
        std::atomic<uint64_t> number;  // 1 + the record's index; 0 while it is written
        std::atomic<uint64_t> word[words];
    };
    Slot* slots;
    uint64_t capacity;  // a power of two
    std::atomic<uint64_t> written;  // records written since the last reset
};

// Gives the ring room for at least `records` records, empty. False when there is no memory.
template <typename Record>
bool sync_ring_allocate(SyncRing<Record>* ring, uint64_t records) {
    using Slot = typename SyncRing<Record>::Slot;
    uint64_t capacity = 1;
    while (capacity < records) capacity *= 2;
    ring->slots = static_cast<Slot*>(mem_alloc_zeroed(static_cast<uint32_t>(capacity * sizeof(Slot))));
    ring->capacity = 0;
    if (ring->slots == nullptr) return false;
    for (uint64_t k = 0; k < capacity; ++k) new (&ring->slots[k]) Slot{};
    ring->capacity = capacity;
    ring->written.store(0, std::memory_order_relaxed);
    return true;
}

template <typename Record>
void sync_ring_free(SyncRing<Record>* ring) {
    mem_free(ring->slots);
    ring->slots = nullptr;
    ring->capacity = 0;
}

// Empties the ring; only while neither side uses it.
template <typename Record>
void sync_ring_reset(SyncRing<Record>* ring) {
    for (uint64_t k = 0; k < ring->capacity; ++k) ring->slots[k].number.store(0, std::memory_order_relaxed);
    ring->written.store(0, std::memory_order_release);
}

// The writer's side.
template <typename Record>
void sync_ring_push(SyncRing<Record>* ring, const Record& record) {
    const uint64_t index = ring->written.load(std::memory_order_relaxed);
    auto& slot = ring->slots[index & (ring->capacity - 1)];
    uint64_t words[SyncRing<Record>::words] = {};
    std::memcpy(words, &record, sizeof(Record));
    slot.number.store(0, std::memory_order_relaxed);
    // released: a reader that reads any of these words sees the 0 above (no fences, which the
    // thread sanitizer cannot follow)
    for (uint32_t k = 0; k < SyncRing<Record>::words; ++k) slot.word[k].store(words[k], std::memory_order_release);
    slot.number.store(index + 1, std::memory_order_release);
    ring->written.store(index + 1, std::memory_order_release);
}

// The reader's side: record `index` (below `written`), or false when the writer has overwritten
// it, or was overwriting it while it was copied.
template <typename Record>
bool sync_ring_read(const SyncRing<Record>& ring, uint64_t index, Record* record) {
    const auto& slot = ring.slots[index & (ring.capacity - 1)];
    if (slot.number.load(std::memory_order_acquire) != index + 1) return false;
    uint64_t words[SyncRing<Record>::words];
    for (uint32_t k = 0; k < SyncRing<Record>::words; ++k) words[k] = slot.word[k].load(std::memory_order_acquire);
    if (slot.number.load(std::memory_order_relaxed) != index + 1) return false;
    std::memcpy(record, words, sizeof(Record));
    return true;
}

}  // namespace dravo
