// The tick-driven sequencer: row tick or later tick, then the advance of tick, row and order.
#pragma once

#include <cstdint>

#include "replay/replayer.h"

// One tick of the song: row tick or later tick, then the tick and row advance.
void sequencer_tick(Replayer* replayer);
// One row of the song for its timing alone, as sequencer_tick's ticks would play it: the row's
// jumps, pattern loops, speed, tempo and pattern delay and the pass it lies in, nothing else of
// it. Returns the row's frames (0 where the song ended at it, not playing it); the replayer then
// stands at the next row's first tick. For a song's map, far faster than its ticks.
uint64_t sequencer_walk_row(Replayer* replayer);
// Records the tempo and sets frames_per_tick from it at the replayer's rate.
void song_set_bpm(Replayer* replayer, int32_t bpm);
