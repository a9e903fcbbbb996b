#include "output/song_map.h"

#include <cstring>

#include "base/memory.h"

namespace dravo {

namespace {

// What the snapshots may take, per minute of song; a snapshot at least every second.
constexpr size_t map_bytes_per_minute = 80 * 1024;
constexpr int64_t key_every = 16;
constexpr size_t chunk_bytes = 64 * 1024;

// The place of a snapshot's last tick as it is kept: its fields, with no padding between them.
struct MapPlace {
    uint32_t frame_low;
    uint32_t frame_high;
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t tick;
    int32_t elapsed_ms;
};

MapPlace map_place(const TickPlace& place) {
    return MapPlace{static_cast<uint32_t>(place.frame), static_cast<uint32_t>(place.frame >> 32), place.order,
                    place.pattern, place.row, place.tick, place.elapsed_ms};
}

TickPlace tick_place(const MapPlace& place) {
    return TickPlace{uint64_t{place.frame_high} << 32 | place.frame_low, place.order, place.pattern, place.row,
                     place.tick, place.elapsed_ms};
}

// One snapshot: its segment, its bytes in zero runs, and the key it was made against (itself for
// a key).
struct MapSnapshot {
    int64_t segment;
    const uint8_t* bytes;
    int64_t key;
};

// Zero runs: tokens of a count of zero bytes, a count of other bytes and those bytes, each count
// in groups of 7 bits, the lowest first, every group but the last with its top bit set. A lone
// zero between other bytes stays among them. Packing n bytes takes at most run_bound(n).
constexpr size_t run_bound(size_t size) { return size + size / 64 + 16; }

uint8_t* put_count(uint8_t* to, size_t count) {
    while (count >= 128) {
        *to++ = static_cast<uint8_t>(count | 128);
        count >>= 7;
    }
    *to++ = static_cast<uint8_t>(count);
    return to;
}

size_t count_size(size_t count) {
    size_t size = 1;
    while (count >= 128) {
        count >>= 7;
        ++size;
    }
    return size;
}

size_t take_count(const uint8_t** from) {
    const uint8_t first = *(*from)++;
    if (first < 128) return first;  // nearly every count
    size_t count = first & 127;
    for (int shift = 7;; shift += 7) {
        const uint8_t group = *(*from)++;
        count |= static_cast<size_t>(group & 127) << shift;
        if (group < 128) return count;
    }
}

// Packs the exclusive or of `size` bytes of a and b into `to` (or only counts its bytes where `to`
// is null); returns its size.
size_t zero_runs_pack_xor(const void* a_bytes, const void* b_bytes, size_t size, uint8_t* to) {
    const auto* a = static_cast<const uint8_t*>(a_bytes);
    const auto* b = static_cast<const uint8_t*>(b_bytes);
    size_t in = 0, out = 0;
    while (in < size) {
        // most of a state is as it was: eight bytes at a time through the equal stretches
        size_t zeros_end = in;
        for (uint64_t x, y; zeros_end + 8 <= size; zeros_end += 8) {
            std::memcpy(&x, a + zeros_end, 8);
            std::memcpy(&y, b + zeros_end, 8);
            if (x != y) break;
        }
        while (zeros_end < size && a[zeros_end] == b[zeros_end]) ++zeros_end;
        size_t others_end = zeros_end;
        while (others_end < size) {
            if (a[others_end] == b[others_end] && (others_end + 1 == size || a[others_end + 1] == b[others_end + 1]))
                break;
            ++others_end;
        }
        const size_t others = others_end - zeros_end;
        if (to == nullptr) {
            out += count_size(zeros_end - in) + count_size(others) + others;
        } else {
            uint8_t* at = put_count(put_count(to + out, zeros_end - in), others);
            for (size_t k = zeros_end; k < others_end; ++k) *at++ = a[k] ^ b[k];
            out = static_cast<size_t>(at - to);
        }
        in = others_end;
    }
    return out;
}

// Puts packed bytes onto `to` with exclusive or; returns where the packed bytes end.
const uint8_t* zero_runs_unpack_xor(const uint8_t* from, void* to_bytes, size_t size) {
    auto* to = static_cast<uint8_t*>(to_bytes);
    size_t at = 0;
    while (at < size) {
        at += take_count(&from);
        const size_t others = take_count(&from);
        for (size_t k = 0; k < others; ++k) to[at++] ^= *from++;
    }
    return from;
}

// Grows a block of count records of `size` bytes to room for `capacity`; false when there is no
// memory (the block stays).
bool grow(void** block, size_t size, int64_t count, int64_t capacity) {
    void* grown = mem_alloc_zeroed(static_cast<uint32_t>(size * static_cast<size_t>(capacity)));
    if (grown == nullptr) return false;
    if (*block != nullptr) std::memcpy(grown, *block, size * static_cast<size_t>(count));
    mem_free(*block);
    *block = grown;
    return true;
}

// A snapshot's bytes at most: its replayer and its place.
constexpr size_t snapshot_bound = run_bound(sizeof(Replayer)) + run_bound(sizeof(MapPlace));
static_assert(snapshot_bound <= chunk_bytes, "a chunk holds a snapshot however it packs");

}  // namespace

struct SongMap {
    MapSnapshot* snapshots;
    int64_t count;
    int64_t capacity;
    // the packed snapshots, in chunks of chunk_bytes
    uint8_t** chunks;
    int64_t chunk_count;
    int64_t chunk_capacity;
    size_t chunk_used;  // of the last chunk
    size_t snapshot_bytes;
    int64_t interval;      // segments between snapshots, from now on
    int64_t next_segment;  // of the next snapshot
};

namespace {

// Puts snapshot `index` into the replayer and its place: the song's start, the snapshot's key on
// it, then the snapshot itself on its key.
void load_snapshot(const SongMap* map, const Song* song, const Timing& timing, int64_t index, Replayer* replayer,
                   MapPlace* place) {
    const MapSnapshot& snapshot = map->snapshots[index];
    replayer_reset(replayer, song, timing, initial_global_volume);
    *place = MapPlace{};
    const uint8_t* key_place = zero_runs_unpack_xor(map->snapshots[snapshot.key].bytes, replayer, sizeof *replayer);
    zero_runs_unpack_xor(key_place, place, sizeof *place);
    if (snapshot.key == index) return;
    const uint8_t* own_place = zero_runs_unpack_xor(snapshot.bytes, replayer, sizeof *replayer);
    zero_runs_unpack_xor(own_place, place, sizeof *place);
}

// Makes room for a snapshot of up to `size` bytes (the count, where it may not fit the last
// chunk's room); returns where it goes, or null when there is no memory.
uint8_t* snapshot_room(SongMap* map, size_t size) {
    if (map->chunk_count > 0 && chunk_bytes - map->chunk_used >= size)
        return map->chunks[map->chunk_count - 1] + map->chunk_used;
    if (map->chunk_count == map->chunk_capacity) {
        const int64_t capacity = map->chunk_capacity < 16 ? 16 : 2 * map->chunk_capacity;
        if (!grow(reinterpret_cast<void**>(&map->chunks), sizeof(uint8_t*), map->chunk_count, capacity))
            return nullptr;
        map->chunk_capacity = capacity;
    }
    auto* chunk = static_cast<uint8_t*>(mem_alloc_zeroed(static_cast<uint32_t>(chunk_bytes)));
    if (chunk == nullptr) return nullptr;
    map->chunks[map->chunk_count++] = chunk;
    map->chunk_used = 0;
    return chunk;
}

}  // namespace

SongMap* song_map_make(const Timing& timing) {
    auto* map = static_cast<SongMap*>(mem_alloc_zeroed(sizeof(SongMap)));
    if (map == nullptr) return nullptr;
    map->interval = timing.rate / timing.segment_frames;
    if (map->interval < 1) map->interval = 1;
    return map;
}

void song_map_free(SongMap* map) {
    if (map == nullptr) return;
    for (int64_t k = 0; k < map->chunk_count; ++k) mem_free(map->chunks[k]);
    mem_free(map->chunks);
    mem_free(map->snapshots);
    mem_free(map);
}

bool song_map_extend(SongMap* map, const Song* song, const Timing& timing, int64_t segment, Replayer* scout,
                     Replayer* key) {
    if (map->next_segment > segment) return true;
    // the scout goes on from the last snapshot (or the song's start), the snapshots after it are
    // made against the last key
    int64_t walked = 0;
    TickPlace scout_place{0, 0, song->order_table[0], 0, 0, 0};
    MapPlace key_place{};
    if (map->count == 0) {
        replayer_reset(scout, song, timing, initial_global_volume);
    } else {
        const int64_t last = map->count - 1;
        MapPlace place;
        load_snapshot(map, song, timing, last, scout, &place);
        scout_place = tick_place(place);
        walked = map->snapshots[last].segment;
        if (map->count % key_every != 0) load_snapshot(map, song, timing, map->snapshots[last].key, key, &key_place);
    }
    // unsteered, the song never ends: every segment is whole
    uint64_t scout_frame = static_cast<uint64_t>(walked) * static_cast<uint64_t>(timing.segment_frames);
    const int64_t segments_per_minute = 60 * static_cast<int64_t>(timing.rate) / timing.segment_frames;
    while (map->next_segment <= segment) {
        if (map->count == map->capacity) {
            const int64_t capacity = map->capacity < 64 ? 64 : 2 * map->capacity;
            if (!grow(reinterpret_cast<void**>(&map->snapshots), sizeof(MapSnapshot), map->count, capacity))
                return false;
            map->capacity = capacity;
        }
        const int64_t at = map->next_segment;
        render_skip(scout, song, timing, &scout_frame, at - walked, &scout_place);
        walked = at;
        const MapPlace place = map_place(scout_place);

        // a key against the song's start, the others against the last key
        const bool is_key = map->count % key_every == 0;
        if (is_key) {
            replayer_reset(key, song, timing, initial_global_volume);
            key_place = MapPlace{};
        }
        // at the end of the last chunk, or in a new one where it might not fit
        size_t size = snapshot_bound;
        if (map->chunk_count > 0 && chunk_bytes - map->chunk_used < size)
            size = zero_runs_pack_xor(scout, key, sizeof(Replayer), nullptr) +
                   zero_runs_pack_xor(&place, &key_place, sizeof place, nullptr);
        uint8_t* bytes = snapshot_room(map, size);
        if (bytes == nullptr) return false;
        size = zero_runs_pack_xor(scout, key, sizeof(Replayer), bytes);
        size += zero_runs_pack_xor(&place, &key_place, sizeof place, bytes + size);
        map->chunk_used += size;
        map->snapshot_bytes += size;
        if (is_key) {
            *key = *scout;
            key_place = place;
        }
        const int64_t key_index = is_key ? map->count : map->snapshots[map->count - 1].key;
        map->snapshots[map->count++] = MapSnapshot{at, bytes, key_index};

        // further apart where the snapshots, as they come, would take more than their share
        const size_t average = map->snapshot_bytes / static_cast<size_t>(map->count);
        const auto needed = static_cast<int64_t>(
            (average * static_cast<size_t>(segments_per_minute) + map_bytes_per_minute - 1) / map_bytes_per_minute);
        if (needed > map->interval) map->interval = needed;
        map->next_segment = at + map->interval;
    }
    return true;
}

int64_t song_map_load(const SongMap* map, const Song* song, const Timing& timing, int64_t segment,
                      Replayer* replayer, TickPlace* place) {
    // the last snapshot at or before the segment
    int64_t low = 0, high = map->count;
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        if (map->snapshots[middle].segment <= segment) {
            low = middle;
        } else {
            high = middle;
        }
    }
    MapPlace kept;
    load_snapshot(map, song, timing, low, replayer, &kept);
    *place = tick_place(kept);
    return map->snapshots[low].segment;
}

size_t song_map_bytes(const SongMap* map) {
    return sizeof(SongMap) + static_cast<size_t>(map->capacity) * sizeof(MapSnapshot) +
           static_cast<size_t>(map->chunk_capacity) * sizeof(uint8_t*) +
           static_cast<size_t>(map->chunk_count) * chunk_bytes;
}

}  // namespace dravo
