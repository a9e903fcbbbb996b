// The per-tick envelope pass shared by the row tick and the later ticks.
#pragma once

#include "replay/channel.h"
#include "song/song.h"

// Steps the volume and then the panning envelope of the instrument, each when it is on and
// not yet done.
void channel_step_envelopes(Channel* channel, const Instrument* instrument);
