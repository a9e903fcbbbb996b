// The timing values derived from the output rate, and the voice-table reset that opening the
// output does with them.
#include <gtest/gtest.h>

#include <cstring>

#include "base/timing.h"
#include "mixer/voice.h"
#include "output/device.h"
#include "output/output.h"
#include "tests/support/simulated_device.h"

namespace {

TEST(Timing, DerivedValuesAtEachRate) {
    struct Case {
        int32_t rate, segment, ring, segments, ramp;
    };
    for (const Case c : {Case{44100, 884, 5304, 6, 128}, Case{48000, 960, 5760, 6, 139},
                         Case{22050, 444, 2664, 6, 64}, Case{8000, 160, 960, 6, 23}}) {
        SCOPED_TRACE(c.rate);
        output_derive_timing(c.rate);
        EXPECT_EQ(output_rate, c.rate);
        EXPECT_EQ(segment_frames, c.segment);
        EXPECT_EQ(segment_frames % 4, 0);
        EXPECT_EQ(ring_frames, c.ring);
        EXPECT_EQ(segment_count(), c.segments);
        EXPECT_EQ(ramp_frames, c.ramp);
        EXPECT_EQ(ramp_reciprocal, static_cast<float>(1.0 / c.ramp));
        EXPECT_EQ(seconds_per_frame, static_cast<float>(1.0 / c.rate));
    }
}

TEST(Timing, FiguresAt44100) {
    output_derive_timing(44100);
    EXPECT_EQ(ramp_reciprocal, 0.0078125f);
    EXPECT_EQ(seconds_per_frame, 2.2675737e-05f);
    // single-precision, not the double 1/44100 narrowed some other way
    EXPECT_NE(static_cast<double>(seconds_per_frame), 1.0 / 44100);
}

void expect_voices_reset() {
    for (int k = 0; k < VOICE_COUNT; ++k) {
        Voice expected;
        std::memset(&expected, 0, sizeof expected);
        expected.index = k;
        expected.step_whole = 1;
        ASSERT_EQ(std::memcmp(&voice_table[k], &expected, sizeof expected), 0) << "voice " << k;
    }
}

TEST(Timing, ResetsEveryVoiceRecord) {
    std::memset(voice_table, 0x5A, sizeof voice_table);
    mixer_reset_voices();
    expect_voices_reset();

    // opening the output derives the timing and resets the voices, whether the device opens or not
    const AudioDevice* platform_device = audio_device;
    simulated_device_install();
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        simulated_device.refuse_open = refuse;
        std::memset(voice_table, 0x5A, sizeof voice_table);
        EXPECT_EQ(output_open(48000), !refuse);
        EXPECT_EQ(segment_frames, 960);
        expect_voices_reset();
        output_close();
    }
    audio_device = platform_device;
}

}  // namespace
