#include "base/timing.h"

int32_t output_rate;
int32_t segment_frames;
int32_t ring_frames;
float seconds_per_frame;
int32_t ramp_frames;
float ramp_reciprocal;

void output_derive_timing(int32_t rate) {
    output_rate = rate;
    seconds_per_frame = static_cast<float>(1.0 / output_rate);
    segment_frames = ((output_rate * 20) / 1000 + 3) & ~3;
    ring_frames = (latency_ms / 20) * segment_frames * 2;
    ramp_frames = (output_rate * 128) / 44100;
    ramp_reciprocal = static_cast<float>(1.0 / ramp_frames);
}
