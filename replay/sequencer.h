// The tick-driven sequencer: row tick or later tick, then the advance of tick, row and order.
#pragma once

#include <cstdint>

#include "replay/replayer.h"

// One tick of the song: row tick or later tick, then the tick and row advance.
void sequencer_tick(Replayer* replayer);
// Records the tempo and sets frames_per_tick from it at the replayer's rate.
void song_set_bpm(Replayer* replayer, int32_t bpm);
