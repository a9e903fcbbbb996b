// Mixer voices: one playing sample each, with a 32.32 position and step, a loop direction and
// a pair of side gains that ramp linearly toward their targets.
#pragma once

#include <cstdint>

#include "base/timing.h"
#include "song/song.h"

struct Voice {
    int32_t index;          // own slot among the mixer's voices
    int32_t volume;         // last voice volume set by the voice update (kept for inspection)
    int32_t frequency;      // last frequency in Hz before the 100 Hz floor (kept for inspection)
    int32_t panning;        // last final panning (kept for inspection)
    int32_t mix_volume;     // V; 255 is unity gain on one side
    int32_t mix_panning;    // 0..255, 255 hard left
    uint32_t start_offset;  // sample index for the next trigger
    const Sample* sample;   // not owned; null means idle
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

enum : int32_t {
    // channel i plays on voice i or its partner i + 32
    VOICE_COUNT = 64,
    CHANNEL_VOICES = 32,
    DIRECTION_FORWARD = 1,
    DIRECTION_BACKWARD = 2,
};

// One player's mixer: its voices, the gain ramp of its output rate, and the channels the host
// muted (a bit for each: voices i and i + 32 of a muted channel i ramp to silence).
struct Mixer {
    Voice voices[VOICE_COUNT];
    int32_t ramp_frames;
    float ramp_reciprocal;
    uint32_t muted;
};

// Silences every voice: all fields zero but its own index and a step of one sample; takes the
// ramp from the timing.
void mixer_reset(Mixer* mixer, const Timing& timing);

// Set at start-up where the processor has AVX2: passes are then mixed four and eight frames at
// a time. The output is the same bit for bit either way.
extern bool mixer_use_avx2;
// Set at start-up where the processor has AVX-512 (F and DQ): passes are then mixed eight frames
// at a time in 512-bit registers, the rest as with AVX2. Takes effect together with mixer_use_avx2.
extern bool mixer_use_avx512;

// Adds frame_count frames of every active voice, in voice order, into destination (interleaved
// stereo floats, left first) and advances the voices. A count below 1 does nothing. The
// destination holds no -0.0 (a buffer cleared to +0.0 never comes to hold one: under rounding to
// nearest only -0 + -0 gives -0), so a voice at zero gain may leave it untouched.
void mixer_mix_voices(Mixer* mixer, float* destination, int32_t frame_count);
// Moves every active voice on by frame_count frames as mixer_mix_voices would, to the bit, without
// a sound: for a seek, far faster than mixing.
void mixer_skip_voices(Mixer* mixer, int32_t frame_count);
