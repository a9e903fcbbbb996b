// The mix buffer's conversion to the ring's 16-bit stereo.
#pragma once

#include <cstdint>

namespace dravo {

// Rounds (ties to even) and clips 2 * count floats into 16-bit samples.
void mixer_to_pcm16(int16_t* destination, const float* source, int32_t count);

}  // namespace dravo
