// The hand-over of a channel's pitch, volume and panning to its mixer voice.
#pragma once

#include "replay/channel.h"
#include "song/song.h"

// Pushes to the channel's voice what update_flags asks for.
void channel_update_voice(Channel* channel, Sample* sample, const Song* song);
// 2 to a single-precision power, rounded to single precision.
float exp2_float(float x);
