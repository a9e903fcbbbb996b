// The TrueSpeech decoder against FFmpeg's command-line decoder, on pseudo-random frames and on
// frames built field by field so that every table entry the decoder can reach is used; and on
// any bytes at all, within its buffers (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/codec_format.h"
#include "codec/codec_truespeech.h"
#include "tests/support/reference_codecs.h"
#include "tests/support/shell.h"
#include "tests/support/wav_file.h"

using namespace dravo;

namespace {

// ffmpeg's decoding of frames wrapped in a WAV file with our format record; false with its
// message in *error when it fails.
bool ffmpeg_decode(const std::vector<uint8_t>& frames, std::vector<int16_t>* pcm, std::string* error) {
    const WavFile wav = coded_wav(CODEC_TRUESPEECH, frames);
    TempDir dir;
    if (dir.path.empty() || !wav_write(dir.file("in.wav"), wav)) {
        *error = "cannot write the WAV file";
        return false;
    }
    if (!run("ffmpeg -nostdin -v error -i " + dir.file("in.wav") + " -f s16le -c:a pcm_s16le " +
                 dir.file("out.raw"),
             error))
        return false;
    std::ifstream in(dir.file("out.raw"), std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WavFile decoded;
    decoded.data.assign(raw.begin(), raw.end());
    *pcm = wav_samples16(decoded);
    return true;
}

// The whole stream through codec_convert, as the loader decodes it.
std::vector<int16_t> convert(const std::vector<uint8_t>& frames) {
    std::vector<int16_t> pcm(frames.size() / TRUESPEECH_FRAME_BYTES * TRUESPEECH_FRAME_SAMPLES);
    const int64_t written =
        codec_convert(&codec_formats[CODEC_TRUESPEECH], frames.data(), static_cast<uint32_t>(frames.size()),
                      pcm.data(), static_cast<uint32_t>(pcm.size() * 2));
    EXPECT_EQ(written, static_cast<int64_t>(pcm.size() * 2));
    return pcm;
}

void expect_equal_to_ffmpeg(const std::vector<uint8_t>& frames) {
    std::vector<int16_t> expected;
    std::string error;
    ASSERT_TRUE(ffmpeg_decode(frames, &expected, &error)) << error;
    const std::vector<int16_t> ours = convert(frames);
    ASSERT_EQ(ours.size(), expected.size());
    size_t at = 0;
    while (at < ours.size() && ours[at] == expected[at]) ++at;
    EXPECT_EQ(at, ours.size()) << "first difference in frame " << at / TRUESPEECH_FRAME_SAMPLES << ", sample "
                               << at % TRUESPEECH_FRAME_SAMPLES;
}

// 2,000 frames, one stream: the decoder's state carries across all of them.
TEST(TrueSpeech, MatchesFfmpegOnPseudoRandomFrames) {
    if (!tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";
    expect_equal_to_ffmpeg(pseudo_random_bytes(2000 * TRUESPEECH_FRAME_BYTES, 7));
}

// A frame's fields, as the format lays them out.
struct Fields {
    uint32_t reflection[8];  // codebook indices, 5, 5, 4, 4, 4, 3, 3 and 3 bits
    uint32_t interpolate;    // 1 bit
    uint32_t lag_base[2];    // 8 bits
    uint32_t predictor[4];   // 7 bits
    uint32_t amplitudes[4];  // 14 bits: seven 2-bit choices, the first pulse's on top
    uint32_t positions[4];   // 12 bits for the first half's 3 pulses, then 15 for the second's 4
    uint32_t gain[4];        // 4 bits
};
constexpr uint32_t reflection_bits[8] = {5, 5, 4, 4, 4, 3, 3, 3};

// Writes fields from the top bit of each little-endian 32-bit word down.
struct FrameWriter {
    uint8_t frame[32] = {};
    uint32_t position = 0;
    void put(uint32_t value, uint32_t bits) {
        ASSERT_LT(value, 1u << bits);
        for (uint32_t b = bits; b-- > 0; ++position) {
            const uint32_t bit = value >> b & 1;
            // bit 31 of word w is the top bit of its last byte
            const uint32_t in_word = 31 - position % 32;
            frame[position / 32 * 4 + in_word / 8] |= static_cast<uint8_t>(bit << (in_word % 8));
        }
    }
};

void append_frame(const Fields& f, std::vector<uint8_t>* out) {
    FrameWriter w;
    for (int k = 7; k >= 0; --k) w.put(f.reflection[k], reflection_bits[k]);
    w.put(f.interpolate, 1);
    w.put(f.lag_base[0] >> 4, 4);
    for (int q = 3; q >= 0; --q) w.put(f.predictor[q], 7);
    w.put(f.lag_base[1] & 15, 4);
    w.put(f.amplitudes[1], 14);
    w.put(f.amplitudes[0], 14);
    w.put(f.lag_base[1] >> 4, 4);
    w.put(f.amplitudes[3], 14);
    w.put(f.amplitudes[2], 14);
    for (uint32_t q = 0; q < 4; ++q) {
        w.put(f.lag_base[0] >> q & 1, 1);
        w.put(f.positions[q], 27);
        w.put(f.gain[q], 4);
    }
    EXPECT_EQ(w.position, 256u);
    out->insert(out->end(), w.frame, w.frame + 32);
}

uint32_t binomial(uint32_t n, uint32_t k) {
    if (k > n) return 0;
    uint32_t value = 1;
    for (uint32_t j = 1; j <= k; ++j) value = value * (n - k + j) / j;
    return value;
}

// Pulse positions in a 30-sample half, in the combinatorial number system: walking the columns
// with m pulses still to place, a column without a pulse adds C(29 - c, m - 1). The walk reads
// weight table row 4 - m at each column it passes, up to the last pulse; with no pulses at all
// (a code of C(30, count) or more) it reads its first row to the end.
struct PulseWalk {
    std::vector<uint32_t> columns;  // ascending; empty for no pulses
};

uint32_t encode_walk(const PulseWalk& walk, uint32_t count, std::set<uint32_t>* weights_read) {
    uint32_t row = 4 - count;
    if (walk.columns.empty()) {
        for (uint32_t c = 0; c < 30; ++c) weights_read->insert(row * 30 + c);
        return binomial(30, count);
    }
    EXPECT_EQ(walk.columns.size(), count);
    uint32_t code = 0;
    size_t next = 0;
    for (uint32_t c = 0; next < walk.columns.size(); ++c) {
        weights_read->insert(row * 30 + c);
        if (c == walk.columns[next]) {
            ++next;
            ++row;
        } else {
            code += binomial(29 - c, 4 - row - 1);
        }
    }
    return code;
}

// Frames built so that every entry of every table the decoder reads is used: each codebook
// index, predictor values 0 to 127 (every tap pair and lag step, and 127, no prediction), every
// gain with every amplitude choice, lags from short to clipped, and pulse walks that between
// them read each reachable position weight. The post filter's and the filter widening's tables
// are read whole in every subframe.
TEST(TrueSpeech, TableCoverageFramesMatchFfmpeg) {
    const std::vector<PulseWalk> first_half = {
        {{}}, {{0, 28, 29}}, {{0, 1, 29}}, {{5, 6, 7}}, {{27, 28, 29}}, {{3, 14, 22}}, {{10, 20, 25}},
    };
    const std::vector<PulseWalk> second_half = {
        {{}},
        {{0, 1, 2, 29}},
        {{0, 1, 28, 29}},
        {{0, 27, 28, 29}},
        {{26, 27, 28, 29}},
        {{2, 9, 17, 24}},
        {{1, 12, 13, 20}},
    };
    const uint32_t frame_count = 32;
    std::set<uint32_t> reflection_read[8], taps_read, lag_steps, amplitudes_read, weights_read;
    bool unpredicted = false;
    std::vector<uint8_t> frames;
    for (uint32_t n = 0; n < frame_count; ++n) {
        Fields f{};
        for (uint32_t k = 0; k < 8; ++k) {
            f.reflection[k] = (n * 5 + 3 * k) % (1u << reflection_bits[k]);
            reflection_read[k].insert(f.reflection[k]);
        }
        f.interpolate = n % 3 != 0;
        f.lag_base[0] = n * 37 % 256;
        f.lag_base[1] = (n * 91 + 200) % 256;
        for (uint32_t q = 0; q < 4; ++q) {
            const uint32_t slot = n * 4 + q;
            f.predictor[q] = slot * 45 % 128;  // 45 is odd: slots 0 to 127 take every value once
            if (f.predictor[q] == 127) {
                unpredicted = true;
            } else {
                taps_read.insert(f.predictor[q] % 25);
                lag_steps.insert(f.predictor[q] / 25);
            }
            f.gain[q] = slot % 16;
            for (uint32_t i = 0; i < 7; ++i) {
                const uint32_t choice = (slot / 16 + i) % 4;
                f.amplitudes[q] |= choice << (2 * (6 - i));
                amplitudes_read.insert(f.gain[q] * 4 + choice);
            }
            // two slots take the largest codes, which place no pulses either
            const PulseWalk& a = slot == 127 ? first_half[0] : first_half[slot % first_half.size()];
            const PulseWalk& b = slot == 126 ? second_half[0] : second_half[slot / 3 % second_half.size()];
            uint32_t first = encode_walk(a, 3, &weights_read);
            uint32_t second = encode_walk(b, 4, &weights_read);
            if (slot == 127) first = 0xFFF;
            if (slot == 126) second = 0x7FFF;
            f.positions[q] = first << 15 | second;
        }
        append_frame(f, &frames);
    }

    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(reflection_read[k].size(), 1u << reflection_bits[k]) << "codebook " << k;
    EXPECT_EQ(taps_read.size(), 25u);
    EXPECT_EQ(lag_steps.size(), 6u);
    EXPECT_TRUE(unpredicted);
    EXPECT_EQ(amplitudes_read.size(), 64u);
    // four weights are out of every walk's reach: rows 2 and 3 begin after at least one and two
    // pulses, and row 2's last column, weighing nothing, can never be passed
    const std::set<uint32_t> unreachable = {2 * 30 + 0, 2 * 30 + 29, 3 * 30 + 0, 3 * 30 + 1};
    for (uint32_t index = 0; index < 120; ++index)
        EXPECT_NE(weights_read.count(index) + unreachable.count(index), 0u) << "position weight " << index;

    if (!tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";
    expect_equal_to_ffmpeg(frames);
}

// Any bytes decode within the frame's and the output's own bounds, every sample within the
// decoder's clip. Each frame sits in a buffer of exactly its size, for the address sanitizer.
TEST(TrueSpeech, AnyBytesDecodeWithinBounds) {
    uint32_t seed = 99;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (uint32_t stream = 0; stream < 40; ++stream) {
        TrueSpeechDecoder decoder{};
        for (uint32_t n = 0; n < 500; ++n) {
            std::vector<uint8_t> frame(TRUESPEECH_FRAME_BYTES);
            // uniform bytes, and bytes mostly all-ones or all-zeros to reach the extremes
            for (uint8_t& b : frame) {
                const uint32_t r = next();
                b = static_cast<uint8_t>(stream % 3 == 0 || r >> 30 == 0 ? r >> 16
                                         : stream % 3 == 1               ? 0xFF
                                                                         : 0);
            }
            std::vector<int16_t> out(TRUESPEECH_FRAME_SAMPLES);
            truespeech_decode_frame(&decoder, frame.data(), out.data());
            for (int16_t s : out) ASSERT_LE(std::abs(s), 0x7FFE) << "stream " << stream << " frame " << n;
        }
    }
}

}  // namespace
