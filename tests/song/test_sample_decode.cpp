// Gain and loop cross-fade of decoded samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "song/sample_decode.h"
#include "song/song.h"

using namespace dravo;

TEST(SampleGain, Table) {
    struct Case {
        uint32_t gain;
        int16_t in, out;
    };
    const Case cases[] = {
        {0, 12345, 12345},    {0, -32768, -32768},  {0, 32767, 32767}, {16, 3, 6},
        {16, 20000, 32767},   {16, -20000, -32768}, {1, 1, 1},         {1, 8, 8},  // 8.5 rounds to even
        {1, 24, 26},          {1, -24, -26},                                       // 25.5 rounds to even
        {255, 100, 1694},                                                          // 1693.75
        {255, -2000, -32768},
    };
    for (const Case& c : cases) {
        int16_t v = c.in;
        sample_apply_gain(&v, 1, c.gain);
        EXPECT_EQ(v, c.out) << "gain " << c.gain << " on " << c.in;
    }
}

// The gain in whole sixteenths gives every sample at every gain what the product in double
// precision, clamped and rounded ties to even, gives.
TEST(SampleGain, EverySampleAtEveryGainAsInDoublePrecision) {
    std::vector<int16_t> all(65536);
    for (uint32_t gain = 0; gain < 256; ++gain) {
        for (int32_t k = 0; k < 65536; ++k) all[static_cast<size_t>(k)] = static_cast<int16_t>(k - 32768);
        sample_apply_gain(all.data(), 65536, gain);
        for (int32_t k = 0; k < 65536; ++k) {
            const double v = std::clamp((k - 32768) * ((gain + 16) * 0.0625), -32768.0, 32767.0);
            ASSERT_EQ(all[static_cast<size_t>(k)], static_cast<int16_t>(std::nearbyint(v)))
                << "gain " << gain << " on " << k - 32768;
        }
    }
}

TEST(SampleCrossfade, Figures) {
    struct Case {
        std::vector<int16_t> in;
        uint32_t loop_start, loop_end, loop_type, percent;
        std::vector<int16_t> out;
    };
    const Case cases[] = {
        {{100, 200, 300, 400, 500, 0, 0, 0, 0, 0},
         0,
         10,
         1,
         50,
         {100, 200, 300, 400, 500, 0, 80, 120, 120, 80}},
        {{1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000},
         2,
         8,
         2,
         100,
         {1000, 2000, 3000, 4500, 5333, 5500, 5000, 3833}},
        // above 100 percent acts as 100; a loop end past the data acts as the data's end
        {{1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000},
         2,
         50,
         1,
         150,
         {1000, 2000, 3000, 4500, 5333, 5500, 5000, 3833}},
        // no loop, or no percentage: nothing changes
        {{100, 200, 300, 400}, 0, 4, 0, 50, {100, 200, 300, 400}},
        {{100, 200, 300, 400}, 0, 4, 1, 0, {100, 200, 300, 400}},
        // (end - start) * p below 100: n is 0
        {{100, 200, 300, 400}, 0, 4, 1, 24, {100, 200, 300, 400}},
        // a loop start past the clamped end
        {{100, 200, 300, 400}, 9, 12, 1, 100, {100, 200, 300, 400}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> data = c.in;
        sample_crossfade(data.data(), static_cast<uint32_t>(data.size()), c.loop_start, c.loop_end,
                         c.loop_type, c.percent);
        EXPECT_EQ(data, c.out) << "loop " << c.loop_start << ".." << c.loop_end << " at " << c.percent << "%";
    }
}

TEST(SampleDecode, ZeroDecodedBytesGivesOnlySpareSamples) {
    const uint8_t source[1] = {0};
    SampleDecodeRequest request{};
    request.source = source;
    request.codec = 0;
    char error[song_error_size] = "";
    ASSERT_TRUE(sample_decode(&request, error, sizeof error)) << error;
    EXPECT_EQ(request.sample_count, 0u);
    ASSERT_NE(request.data, nullptr);
    for (int k = 0; k < 512; ++k) EXPECT_EQ(request.data[k], 0);
    mem_free(request.data);
}
