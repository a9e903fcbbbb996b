// Mixer voices: one playing sample each, named by its number, with a 32.32 position and step, a
// loop direction and a pair of side gains that ramp linearly toward their targets.
#pragma once

#include <cstdint>

#include "base/timing.h"
#include "song/song.h"

namespace dravo {

enum : int32_t {
    // channel i plays on voice i or its partner i + 32
    VOICE_COUNT = 64,
    CHANNEL_VOICES = 32,
    DIRECTION_FORWARD = 1,
    DIRECTION_BACKWARD = 2,
};

// The sample number of a voice that plays nothing: beyond every sample and the stand-in.
constexpr uint16_t voice_idle = 0xFFFF;

// The voices are part of a player's state, which is copied, compared and packed byte for byte:
// no padding, no pointers.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wpadded"

struct Voice {
    uint16_t index;         // own slot among the mixer's voices
    uint16_t sample;        // the sample's number (Sample::number); voice_idle when idle
    int32_t volume;         // last voice volume set by the voice update (kept for inspection)
    int32_t frequency;      // last frequency in Hz before the 100 Hz floor (kept for inspection)
    int32_t panning;        // last final panning (kept for inspection)
    int32_t mix_volume;     // V; 255 is unity gain on one side
    int32_t mix_panning;    // 0..255, 255 hard left
    uint32_t start_offset;  // sample index for the next trigger
    int32_t target_left;    // 255 = unity
    int32_t target_right;
    int32_t position;  // whole part of the play position
    uint32_t position_fraction;
    uint32_t step_fraction;
    int32_t step_whole;
    int32_t direction;  // 1 forward, anything else backward
    int32_t ramp_target_left;
    int32_t ramp_target_right;
    int32_t current_left;  // gain now applied, times 256
    int32_t current_right;
    float ramp_step_left;  // per-frame change, in units of unity gain
    float ramp_step_right;
    int32_t ramp_remaining;  // frames left in the ramp; 0 = none
};

// One player's mixer: its voices. The gain ramp comes from the player's timing, the channels the
// host muted from the player, at each mix.
struct Mixer {
    Voice voices[VOICE_COUNT];
};

#pragma GCC diagnostic pop

// Silences every voice: all fields zero but its own index, no sample and a step of one sample.
void mixer_reset(Mixer* mixer);

// Set at start-up where the processor has AVX2: passes are then mixed four and eight frames at
// a time. The output is the same bit for bit either way.
extern bool mixer_use_avx2;
// Set at start-up where the processor has AVX-512 (F and DQ): passes are then mixed eight frames
// at a time in 512-bit registers, the rest as with AVX2. Takes effect together with mixer_use_avx2.
extern bool mixer_use_avx512;

// Adds frame_count frames of every active voice, in voice order, into destination (interleaved
// stereo floats, left first) and advances the voices: their samples the song's, their gains
// ramped over the timing's ramp, the voices of the channels with a bit in `muted` (voices i and
// i + 32 of channel i) ramping to silence. A count below 1 does nothing. The destination holds no
// -0.0 (a buffer cleared to +0.0 never comes to hold one: under rounding to nearest only -0 + -0
// gives -0), so a voice at zero gain may leave it untouched.
void mixer_mix_voices(Mixer* mixer, const Song* song, const Timing& timing, uint32_t muted, float* destination,
                      int32_t frame_count);
// Moves every active voice on by frame_count frames as mixer_mix_voices would, to the bit, without
// a sound: for a seek, far faster than mixing.
void mixer_skip_voices(Mixer* mixer, const Song* song, const Timing& timing, uint32_t muted, int32_t frame_count);

}  // namespace dravo
