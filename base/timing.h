// Timing values derived from the output rate, shared by the mixer, the replayer and the player.
// Each player derives its own from its rate.
#pragma once

#include <cstdint>

constexpr int32_t latency_ms = 70;

struct Timing {
    int32_t rate;             // frames per second
    int32_t segment_frames;   // whole frames in 20 ms, rounded up to a multiple of 4
    int32_t ring_frames;      // segments of the ring times segment_frames
    float seconds_per_frame;  // 1 / rate, single precision
    int32_t ramp_frames;      // length of every gain ramp
    float ramp_reciprocal;    // 1 / ramp_frames, single precision
};

// Every value above from the rate.
Timing timing_derive(int32_t rate);

inline int32_t timing_segment_count(const Timing& timing) { return timing.ring_frames / timing.segment_frames; }
