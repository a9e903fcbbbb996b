#include "output/song_map.h"

#include <cstring>

#include "base/memory.h"

namespace {

// What the snapshots may take, per minute of song; a snapshot at least every second.
constexpr size_t map_bytes_per_minute = 80 * 1024;
constexpr int64_t key_every = 16;
constexpr size_t chunk_bytes = 64 * 1024;

// One snapshot: its segment, its bytes in zero runs, and the key it was made against (itself for
// a key).
struct MapSnapshot {
    int64_t segment;
    const uint8_t* bytes;
    int64_t key;
};

// Zero runs: tokens of a count of zero bytes (0 to 255), a count of other bytes (0 to 255) and
// those bytes. A lone zero between other bytes stays among them. At most 3 n + 2 bytes.
size_t zero_runs_pack(const uint8_t* from, size_t size, uint8_t* to) {
    size_t in = 0, out = 0;
    while (in < size) {
        size_t zeros = 0;
        while (in + zeros < size && from[in + zeros] == 0 && zeros < 255) ++zeros;
        in += zeros;
        size_t others = 0;
        while (in + others < size && others < 255) {
            const size_t at = in + others;
            if (from[at] == 0 && (at + 1 == size || from[at + 1] == 0)) break;
            ++others;
        }
        to[out++] = static_cast<uint8_t>(zeros);
        to[out++] = static_cast<uint8_t>(others);
        std::memcpy(to + out, from + in, others);
        out += others;
        in += others;
    }
    return out;
}

// Puts packed bytes onto `to` with exclusive or: on zeroes, the bytes themselves.
void zero_runs_unpack_xor(const uint8_t* from, uint8_t* to, size_t size) {
    size_t at = 0;
    while (at < size) {
        at += *from++;
        const size_t others = *from++;
        for (size_t k = 0; k < others; ++k) to[at++] ^= *from++;
    }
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

}  // namespace

struct SongMap {
    const Song* song;
    Timing timing;
    Replayer scout;
    int64_t scout_segments;  // segments the scout has gone through
    uint64_t scout_frame;
    TickPlace scout_place;  // the place of the scout's last tick
    // a snapshot: the scout's state and the place of its last tick
    size_t state_size;
    uint8_t* state;      // one being made or loaded
    uint8_t* key_state;  // the last key's
    uint8_t* packed;     // one being packed: room for the longest
    MapSnapshot* snapshots;
    int64_t count;
    int64_t capacity;
    // the packed snapshots, in chunks of chunk_size bytes
    uint8_t** chunks;
    int64_t chunk_count;
    int64_t chunk_capacity;
    size_t chunk_size;
    size_t chunk_used;  // of the last chunk
    size_t snapshot_bytes;
    int64_t segments_per_minute;
    int64_t interval;      // segments between snapshots, from now on
    int64_t next_segment;  // of the next snapshot
};

SongMap* song_map_make(const Song* song, const Timing& timing) {
    auto* map = static_cast<SongMap*>(mem_alloc_zeroed(sizeof(SongMap)));
    if (map == nullptr) return nullptr;
    map->song = song;
    map->timing = timing;
    map->state_size = replayer_state_size(song) + sizeof(TickPlace);
    const size_t longest = 3 * map->state_size + 2;
    map->chunk_size = longest > chunk_bytes ? longest : chunk_bytes;
    map->state = static_cast<uint8_t*>(mem_alloc_zeroed(static_cast<uint32_t>(map->state_size)));
    map->key_state = static_cast<uint8_t*>(mem_alloc_zeroed(static_cast<uint32_t>(map->state_size)));
    map->packed = static_cast<uint8_t*>(mem_alloc_zeroed(static_cast<uint32_t>(longest)));
    if (map->state == nullptr || map->key_state == nullptr || map->packed == nullptr) {
        song_map_free(map);
        return nullptr;
    }
    map->segments_per_minute = 60 * static_cast<int64_t>(timing.rate) / timing.segment_frames;
    map->interval = map->segments_per_minute / 60;
    if (map->interval < 1) map->interval = 1;
    replayer_reset(&map->scout, song, timing, initial_global_volume);
    // before the first tick, the song's start
    map->scout_place = render_tick_place(&map->scout, 0, 0);
    return map;
}

void song_map_free(SongMap* map) {
    if (map == nullptr) return;
    for (int64_t k = 0; k < map->chunk_count; ++k) mem_free(map->chunks[k]);
    mem_free(map->chunks);
    mem_free(map->snapshots);
    mem_free(map->state);
    mem_free(map->key_state);
    mem_free(map->packed);
    mem_free(map);
}

bool song_map_extend(SongMap* map, int64_t segment) {
    while (map->next_segment <= segment) {
        if (map->count == map->capacity) {
            const int64_t capacity = map->capacity < 64 ? 64 : 2 * map->capacity;
            if (!grow(reinterpret_cast<void**>(&map->snapshots), sizeof(MapSnapshot), map->count, capacity))
                return false;
            map->capacity = capacity;
        }
        const int64_t at = map->next_segment;
        render_skip(&map->scout, map->timing, &map->scout_frame, at - map->scout_segments, &map->scout_place);
        map->scout_segments = at;
        replayer_save(&map->scout, map->state);
        std::memcpy(map->state + map->state_size - sizeof(TickPlace), &map->scout_place, sizeof(TickPlace));

        // a key as it is, the others against the last key
        const bool key = map->count % key_every == 0;
        if (key) {
            std::memcpy(map->key_state, map->state, map->state_size);
        } else {
            for (size_t k = 0; k < map->state_size; ++k) map->state[k] ^= map->key_state[k];
        }
        const size_t size = zero_runs_pack(map->state, map->state_size, map->packed);
        if (map->chunk_count == 0 || map->chunk_used + size > map->chunk_size) {
            if (map->chunk_count == map->chunk_capacity) {
                const int64_t capacity = map->chunk_capacity < 16 ? 16 : 2 * map->chunk_capacity;
                if (!grow(reinterpret_cast<void**>(&map->chunks), sizeof(uint8_t*), map->chunk_count, capacity))
                    return false;
                map->chunk_capacity = capacity;
            }
            auto* chunk = static_cast<uint8_t*>(mem_alloc_zeroed(static_cast<uint32_t>(map->chunk_size)));
            if (chunk == nullptr) return false;
            map->chunks[map->chunk_count++] = chunk;
            map->chunk_used = 0;
        }
        uint8_t* bytes = map->chunks[map->chunk_count - 1] + map->chunk_used;
        std::memcpy(bytes, map->packed, size);
        map->chunk_used += size;
        map->snapshot_bytes += size;
        const int64_t key_index = key ? map->count : map->snapshots[map->count - 1].key;
        map->snapshots[map->count++] = MapSnapshot{at, bytes, key_index};

        // further apart where the snapshots, as they come, would take more than their share
        const size_t average = map->snapshot_bytes / static_cast<size_t>(map->count);
        const auto needed = static_cast<int64_t>(
            (average * static_cast<size_t>(map->segments_per_minute) + map_bytes_per_minute - 1) /
            map_bytes_per_minute);
        if (needed > map->interval) map->interval = needed;
        map->next_segment = at + map->interval;
    }
    return true;
}

int64_t song_map_load(SongMap* map, int64_t segment, Replayer* replayer, TickPlace* place) {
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
    const MapSnapshot& snapshot = map->snapshots[low];
    std::memset(map->state, 0, map->state_size);
    zero_runs_unpack_xor(map->snapshots[snapshot.key].bytes, map->state, map->state_size);
    if (snapshot.key != low) zero_runs_unpack_xor(snapshot.bytes, map->state, map->state_size);
    replayer_load(replayer, map->state);
    std::memcpy(place, map->state + map->state_size - sizeof(TickPlace), sizeof(TickPlace));
    return snapshot.segment;
}

size_t song_map_bytes(const SongMap* map) {
    return sizeof(SongMap) + 5 * map->state_size + 2 +
           static_cast<size_t>(map->capacity) * sizeof(MapSnapshot) +
           static_cast<size_t>(map->chunk_capacity) * sizeof(uint8_t*) +
           static_cast<size_t>(map->chunk_count) * map->chunk_size;
}
