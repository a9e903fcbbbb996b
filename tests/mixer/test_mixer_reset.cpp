// The mixer's reset: every voice silent, playing nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "mixer/voice.h"

using namespace dravo;

namespace {

TEST(MixerReset, ResetsEveryVoice) {
    Mixer mixer;
    // Filling every byte with 0x5A first means any field or padding byte that the reset leaves
    // untouched makes the byte comparison below fail.
    std::memset(&mixer, 0x5A, sizeof mixer);
    mixer_reset(&mixer);
    for (int k = 0; k < VOICE_COUNT; ++k) {
        Voice expected;
        // The expected voice is zeroed padding and all, so memcmp requires the reset to zero
        // padding as well; only index, sample and step_whole are nonzero.
        std::memset(&expected, 0, sizeof expected);
        expected.index = static_cast<uint16_t>(k);
        expected.sample = voice_idle;
        expected.step_whole = 1;
        ASSERT_EQ(std::memcmp(&mixer.voices[k], &expected, sizeof expected), 0) << "voice " << k;
    }
}

}  // namespace
