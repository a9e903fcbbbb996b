// The tick-driven sequencer: row tick or later tick, then the advance of tick, row and order.
#pragma once

#include <cstdint>

#include "song/song.h"

// The song's tick handler: row tick or later tick, then the tick and row advance.
void sequencer_tick(Song* song);
// Records the tempo and sets frames_per_tick from it at output_rate.
void song_set_bpm(Song* song, int32_t bpm);
