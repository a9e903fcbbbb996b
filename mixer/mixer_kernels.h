// The mixer's frame loops, one set per instruction set (scalar or SSE2, AVX2, AVX-512), chosen
// by mixer_use_avx2 and mixer_use_avx512; the voice walk in mixer.cpp plans the passes they mix.
// Internal to mixer/.
//
// The interpolated value s0 + w (s1 - s0), with w = floor(f / 2) 2^-31, is exact in double: it
// is the integer s0 2^31 + floor(f / 2) (s1 - s0), below 2^48 in magnitude, times 2^-31. The
// frame loops form that integer and carry the 2^-31 in the gains instead. Scaling by a power of
// two changes no rounding, so every product and sum rounds exactly as the unscaled arithmetic
// does.
#pragma once

#include <cstdint>

namespace dravo {

// The working values of one pass.
struct MixRun {
    int64_t position;  // 32.32
    int64_t step;      // 32.32, negative for a backward voice
    double gain_left;  // times 2^-31
    double gain_right;
    double ramp_left;  // per-frame change, times 2^-31
    double ramp_right;
};

// Adds frame_count frames of one pass into out (interleaved stereo floats) from a voice's data,
// with the gains ramping when asked, and advances run's position and, when ramping, its gains.
void mixer_mix_frames(float* out, int32_t frame_count, const int16_t* data, bool ramping, MixRun& run);

}  // namespace dravo
