// The hand-over of a channel's pitch, volume and panning to its mixer voice.
#pragma once

#include "replay/replayer.h"

namespace dravo {

// Pushes to the channel's voice what update_flags asks for, its step at the output rate.
void channel_update_voice(Replayer* replayer, Channel* channel, const Sample* sample, int32_t rate);
// The same under FT2's behaviour (replay/ft2.h): a note started where the channel's 9xx offset
// lies inside the sample, FT2's final volume and panning as the gains, its final period as the
// step on the song's frequency table.
void ft2_update_voice(Replayer* replayer, Channel* channel, const Sample* sample, const Song* song, int32_t rate);
// 2 to a single-precision power, rounded to single precision.
float exp2_float(float x);

}  // namespace dravo
