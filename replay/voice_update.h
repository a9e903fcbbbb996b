// The hand-over of a channel's pitch, volume and panning to its mixer voice.
#pragma once

#include "replay/replayer.h"

// Pushes to the channel's voice what update_flags asks for, its step at the output rate.
void channel_update_voice(Replayer* replayer, Channel* channel, const Sample* sample, int32_t rate);
// 2 to a single-precision power, rounded to single precision.
float exp2_float(float x);
