// A slow, plain mixer written frame by frame from the mixing rules, to hold the optimised
// mixer to the same output bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "base/timing.h"
#include "mixer/voice.h"
#include "song/song.h"

namespace dravo {

// x rounded to single precision, in a way no optimiser drops (GCC 12 at -O2 loses
// (double)(float)(x * c) when its vectorizer pairs two of them).
float single(double x);

// Mixes the mixer's voices into destination exactly as mixer_mix_voices mixes them with nothing
// muted.
void reference_mix_voices(Mixer* mixer, const Song* song, const Timing& timing, float* destination,
                          int32_t frame_count);

// The song a mixer test's samples are in, for the mixer to find them by number: each sample added
// gets the next number (instrument * 16 + slot) the first time, the stand-in its own.
struct SampleBank {
    std::vector<Instrument> instruments = std::vector<Instrument>(128);
    Song song{};

    SampleBank() { song.instruments = instruments.data(); }
    SampleBank(const SampleBank&) = delete;
    SampleBank& operator=(const SampleBank&) = delete;
    // The number the voices name the sample by.
    uint16_t add(const Sample* sample);
    // Forgets every sample added.
    void clear();
};

}  // namespace dravo
