// A slow, plain mixer written frame by frame from the mixing rules, to hold the optimised
// mixer to the same output bit for bit.
#pragma once

#include <cstdint>

#include "mixer/voice.h"

// x rounded to single precision, in a way no optimiser drops (GCC 12 at -O2 loses
// (double)(float)(x * c) when its vectorizer pairs two of them).
float single(double x);

// Mixes the mixer's voices into destination exactly as mixer_mix_voices mixes them.
void reference_mix_voices(Mixer* mixer, float* destination, int32_t frame_count);
