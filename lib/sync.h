// What the library records as the song plays, on whichever thread renders (the render thread when
// playing, the host's when pulling): where the song is at every tick, and the events of each tick;
// and the host's reading of both, up to the frame it hears.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/dravo.h"
#include "lib/sync_ring.h"
#include "output/player.h"
#include "song/song.h"

// How far the host has read the events, and how many it lost since it last asked.
struct SyncReader {
    uint64_t next_event;
    uint64_t lost;
};

// Where the song stands at one tick.
struct TickRecord {
    uint64_t frame;
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t tick;
    int32_t elapsed_ms;  // the engine's count when the tick falls
};

// One player's records: written by the thread that renders, read by the host.
struct Sync {
    SyncRing<TickRecord> ticks;
    SyncRing<DravoEvent> events;
    // The last row tick's row holds a position jump (Bxx), which decides the next order position
    // itself: the writer's own.
    bool row_jumped;
};

// Room for the records of the fastest song (255 BPM, speed 1, a note and a cue on every channel
// at every tick) over this many seconds: two heard, and up to one rendered ahead of what is heard.
constexpr int32_t sync_kept_seconds = 3;

// Sizes the rings for a song of channel_count channels played at rate; empty. False when there
// is no memory for them.
bool sync_allocate(Sync* sync, int32_t channel_count, int32_t rate);
void sync_free(Sync* sync);
// Empties the rings and the reader; only while nothing renders.
void sync_reset(Sync* sync, SyncReader* reader);

// The player's tick handler in the library, with its Sync as user: the sequencer's tick, then the
// record of where the song is and the tick's events, at the player's render_frames.
void sync_tick(Player* player, void* user);

// Where the song is at `frame`: the last tick at or before it (the oldest kept when the frame is
// older still, the song's start before any tick), with the elapsed time carried on to the frame.
void sync_position(const Sync* sync, const Song* song, uint64_t frame, int32_t rate, DravoPosition* position);
// Copies the events at or before `frame` not read yet, oldest first, at most capacity of them.
size_t sync_events(const Sync* sync, SyncReader* reader, uint64_t frame, DravoEvent* events, size_t capacity);
// Counts as lost the events the writer has overwritten before the reader got to them.
void sync_skip_overwritten(const Sync* sync, SyncReader* reader);
