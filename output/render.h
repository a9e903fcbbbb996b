// One ring segment: ticks at the frames where they fall due, the voices mixed between them,
// the sync entry, and the conversion to clipped 16-bit stereo.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct SyncEntry {
    uint8_t order_position;  // low 8 bits
    uint8_t row;             // low 8 bits
    int32_t elapsed_ms;
};
#pragma pack(pop)
static_assert(sizeof(SyncEntry) == 6);

// Frames of playing_song rendered since it started (player_reset sets 0): while a tick handler
// runs, the frame at which its tick falls; after a segment, its end.
extern uint64_t render_frames;

// Renders segment segment_index of playing_song into the ring and advances segment_index.
void render_segment();
