// Placeholder until the sequencer lands.
#include "replay/replay.h"

#include "replay/effects.h"

Channel channel_table[CHANNEL_COUNT];

void sequencer_tick(Song*) {}
void song_set_bpm(Song* song, int32_t bpm) { song->bpm = bpm; }
