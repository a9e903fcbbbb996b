// The later ticks of a row.
#pragma once

#include "replay/replayer.h"
#include "replay/sequencer.h"

namespace dravo {

// Every later tick of a row, including the extra ticks of a pattern delay, at the output rate; the
// notes started (a note delay's, a retrigger's) go into the report.
void process_tick_effects(Replayer* replayer, const Song* song, int32_t rate, TickReport* report);

}  // namespace dravo
