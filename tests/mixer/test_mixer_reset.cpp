// The voice-table reset, alone and as opening the output does it with the timing values.
#include <gtest/gtest.h>

#include <cstring>

#include "base/timing.h"
#include "mixer/voice.h"
#include "output/device.h"
#include "output/output.h"
#include "tests/support/simulated_device.h"

namespace {

void expect_voices_reset() {
    for (int k = 0; k < VOICE_COUNT; ++k) {
        Voice expected;
        std::memset(&expected, 0, sizeof expected);
        expected.index = k;
        expected.step_whole = 1;
        ASSERT_EQ(std::memcmp(&voice_table[k], &expected, sizeof expected), 0) << "voice " << k;
    }
}

TEST(MixerReset, ResetsEveryVoiceRecord) {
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
