// Timing values derived from the output rate, shared by the mixer, the replayer and the player.
#pragma once

#include <cstdint>

constexpr int32_t latency_ms = 70;

extern int32_t output_rate;      // frames per second
extern int32_t segment_frames;   // whole frames in 20 ms, rounded up to a multiple of 4
extern int32_t ring_frames;      // segments of the ring times segment_frames
extern float seconds_per_frame;  // 1 / output_rate, single precision
extern int32_t ramp_frames;      // length of every gain ramp
extern float ramp_reciprocal;    // 1 / ramp_frames, single precision

// Sets every value above from the rate. Needs no device; output_open calls it.
void output_derive_timing(int32_t rate);

inline int32_t segment_count() { return ring_frames / segment_frames; }
