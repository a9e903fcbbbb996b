/*
 * Derives every timing value from one output rate, or all zeros when refused.
 */
#include "base/timing.h"

namespace dravo {

Timing timing_derive(int64_t frames_per_second) {
    Timing timing{};
    if (frames_per_second < timing_rate_min || frames_per_second > timing_rate_max) return timing;
    const auto rate = static_cast<int32_t>(frames_per_second);
    timing.rate = rate;
    timing.seconds_per_frame = static_cast<float>(1.0 / rate);
    // At 44100: 882 + 3 = 885, masked to 884; ring is 3 × 884 × 2 = 5304, ramp 128.
    timing.segment_frames = ((rate * 20) / 1000 + 3) & ~3;
    timing.ring_frames = (latency_ms / 20) * timing.segment_frames * 2;
    timing.ramp_frames = (rate * 128) / 44100;
    timing.ramp_reciprocal = static_cast<float>(1.0 / timing.ramp_frames);
    return timing;
}

}  // namespace dravo
