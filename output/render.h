// One ring segment: ticks at the frames where they fall due, the voices mixed between them,
// the sync entry, and the conversion to clipped 16-bit stereo.
#pragma once

#include <cstdint>

struct Player;

#pragma pack(push, 1)
struct SyncEntry {
    uint8_t order_position;  // low 8 bits
    uint8_t row;             // low 8 bits
    int32_t elapsed_ms;
};
#pragma pack(pop)
static_assert(sizeof(SyncEntry) == 6);

// Renders the player's segment segment_index into its ring and advances segment_index.
void render_segment(Player* player);
