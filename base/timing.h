// Timing values derived from the output rate, shared by the mixer, the replayer and the player.
// Each player derives its own from its rate; the rate is checked here, and only here.
#pragma once

#include <cstdint>

namespace dravo {

constexpr int32_t latency_ms = 70;

// The rates the timing values hold for: below, a ramp of a few frames; above, frequencies the
// voices' steps were not made for.
constexpr int32_t timing_rate_min = 8000;
constexpr int32_t timing_rate_max = 192000;

struct Timing {
    int32_t rate;             // frames per second; 0: a rate refused
    int32_t segment_frames;   // whole frames in 20 ms, rounded up to a multiple of 4
    int32_t ring_frames;      // segments of the ring times segment_frames
    float seconds_per_frame;  // 1 / rate, single precision
    int32_t ramp_frames;      // length of every gain ramp
    float ramp_reciprocal;    // 1 / ramp_frames, single precision
};

// Every value above from the rate; all zero (rate 0) where the rate lies outside
// timing_rate_min..timing_rate_max.
Timing timing_derive(int64_t rate);

inline int32_t timing_segment_count(const Timing& timing) { return timing.ring_frames / timing.segment_frames; }

}  // namespace dravo
