// A built song of three channels through every effect that keeps something from row to row (the
// memories of the portamentos, slides, vibrato, tremolo, tremor, retrigger and sample offset, the
// waveforms, the pattern loop, the finetune E5y sets, the global volume and its slide), the volume
// column, a note delay and a pattern delay, tempo and speed, envelopes with sustain, loop and
// fade-out, auto-vibrato, forward and ping-pong loops, a note on an instrument the song lacks (the
// stand-in) and the partner voices; orders 0 1: a jump from 0 to 1, a break past the end of the
// order list back to 0, a new pass each time round. For the tests that carry a player's state.
#pragma once

#include "tests/support/stream_builder.h"

namespace dravo {

SongSpec memory_song();

}  // namespace dravo
