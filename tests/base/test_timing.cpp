// The timing values derived from the output rate.
#include <gtest/gtest.h>

#include "base/timing.h"

using namespace dravo;

namespace {

TEST(Timing, DerivedValuesAtEachRate) {
    struct Case {
        int32_t rate, segment, ring, segments, ramp;
    };
    for (const Case c : {Case{44100, 884, 5304, 6, 128}, Case{48000, 960, 5760, 6, 139},
                         Case{22050, 444, 2664, 6, 64}, Case{8000, 160, 960, 6, 23}}) {
        SCOPED_TRACE(c.rate);
        const Timing t = timing_derive(c.rate);
        EXPECT_EQ(t.rate, c.rate);
        EXPECT_EQ(t.segment_frames, c.segment);
        EXPECT_EQ(t.segment_frames % 4, 0);
        EXPECT_EQ(t.ring_frames, c.ring);
        EXPECT_EQ(timing_segment_count(t), c.segments);
        EXPECT_EQ(t.ramp_frames, c.ramp);
        EXPECT_EQ(t.ramp_reciprocal, static_cast<float>(1.0 / c.ramp));
        EXPECT_EQ(t.seconds_per_frame, static_cast<float>(1.0 / c.rate));
    }
}

// The rate is checked where its values are made: outside 8,000..192,000 every value is 0, which
// the library and dravo-render take as their answer.
TEST(Timing, RatesOutsideTheRangeGiveNoValues) {
    for (const int64_t rate : {int64_t{7999}, int64_t{192001}, int64_t{0}, int64_t{-44100}, int64_t{0xFFFFFFFF},
                               (int64_t{1} << 32) + 44100}) {
        const Timing t = timing_derive(rate);
        EXPECT_EQ(t.rate, 0) << rate;
        EXPECT_EQ(t.segment_frames, 0) << rate;
        EXPECT_EQ(t.ramp_frames, 0) << rate;
    }
    EXPECT_EQ(timing_derive(timing_rate_min).rate, 8000);
    EXPECT_EQ(timing_derive(timing_rate_max).rate, 192000);
}

TEST(Timing, FiguresAt44100) {
    const Timing t = timing_derive(44100);
    EXPECT_EQ(t.ramp_reciprocal, 0.0078125f);
    EXPECT_EQ(t.seconds_per_frame, 2.2675737e-05f);
    // single-precision, not the double 1/44100 narrowed some other way
    EXPECT_NE(static_cast<double>(t.seconds_per_frame), 1.0 / 44100);
}

}  // namespace
