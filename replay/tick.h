// The later ticks of a row.
#pragma once

#include "song/song.h"

// Every later tick of a row, including the extra ticks of a pattern delay.
void process_tick_effects(Song* song);
