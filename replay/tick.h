// The later ticks of a row.
#pragma once

#include "replay/replayer.h"

// Every later tick of a row, including the extra ticks of a pattern delay.
void process_tick_effects(Replayer* replayer);
