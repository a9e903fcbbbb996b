// The conversion of mixed frames to clipped 16-bit samples, on the vector path and the scalar tail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mixer/pcm16.h"

using namespace dravo;

namespace {

TEST(ConvertToPcm16, RoundsTiesToEvenAndClips) {
    // pairs of frames: the vector path takes 8 samples at a time, the rest go one by one
    const float in[] = {1000.5f,     1001.5f, -0.5f, 32767.6f, -32768.6f, 40000.0f, -40000.0f,
                        0.49999997f, -1.5f,   2.5f,  32767.5f, -32768.5f, 1e30f,    -1e30f};
    const int16_t expected[] = {1000, 1002, 0, 32767, -32768, 32767, -32768,
                                0,    -2,   2, 32767, -32768, 32767, -32768};
    constexpr int count = sizeof in / sizeof in[0];
    for (int offset : {0, 6}) {  // the same values through the vector path and the scalar tail
        float source[count + 6] = {};
        int16_t out[count + 6] = {};
        std::memcpy(source + offset, in, sizeof in);
        mixer_to_pcm16(out, source, (count + 6) / 2);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(out[offset + k], expected[k]) << in[k] << " at " << offset + k;
    }
}

TEST(ConvertToPcm16, MatchesTheScalarRuleOnRandomInput) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-50000.0f, 50000.0f);
    std::vector<float> source(2 * 1001);
    for (size_t k = 0; k < source.size(); ++k) {
        // every fourth sample an exact half, where rounding ties matter
        source[k] = k % 4 == 0 ? std::floor(value(random)) + 0.5f : value(random);
    }
    std::vector<int16_t> out(source.size());
    mixer_to_pcm16(out.data(), source.data(), 1001);
    for (size_t k = 0; k < source.size(); ++k) {
        const double rounded = std::nearbyint(static_cast<double>(source[k]));
        const int16_t want = static_cast<int16_t>(rounded < -32768  ? -32768
                                                  : rounded > 32767 ? 32767
                                                                    : rounded);
        ASSERT_EQ(out[k], want) << source[k];
    }
}

TEST(ConvertToPcm16, DoesNothingForNoFramesOrANullPointer) {
    const float source[2] = {5.0f, 6.0f};
    int16_t out[2] = {-1, -1};
    mixer_to_pcm16(out, source, 0);
    mixer_to_pcm16(out, source, -3);
    mixer_to_pcm16(nullptr, source, 1);
    mixer_to_pcm16(out, nullptr, 1);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], -1);
}

}  // namespace
