// The mixer's reset: every voice silent, the ramp of the rate.
#include <gtest/gtest.h>

#include <cstring>

#include "base/timing.h"
#include "mixer/voice.h"

namespace {

TEST(MixerReset, ResetsEveryVoiceAndTakesTheRampOfTheRate) {
    Mixer mixer;
    std::memset(&mixer, 0x5A, sizeof mixer);
    mixer_reset(&mixer, timing_derive(48000));
    for (int k = 0; k < VOICE_COUNT; ++k) {
        Voice expected;
        std::memset(&expected, 0, sizeof expected);
        expected.index = k;
        expected.step_whole = 1;
        ASSERT_EQ(std::memcmp(&mixer.voices[k], &expected, sizeof expected), 0) << "voice " << k;
    }
    EXPECT_EQ(mixer.ramp_frames, 139);
    EXPECT_EQ(mixer.ramp_reciprocal, static_cast<float>(1.0 / 139));
}

}  // namespace
