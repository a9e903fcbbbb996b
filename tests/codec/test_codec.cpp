// The conversion service against independent codecs: sox encodes and decodes a test signal, and
// codec_convert must give sox's PCM bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/codec_format.h"
#include "song/song.h"
#include "tests/support/reference_codecs.h"
#include "tests/support/shell.h"
#include "tests/support/stream_builder.h"
#include "tests/support/wav_file.h"

using namespace dravo;

namespace {

// Three seconds or so of tones, a sweep, noise, a full-scale square, a quiet tone and clicks,
// in half-second sections, rounded up to whole blocks of block_samples.
std::vector<int16_t> test_signal(uint32_t block_samples) {
    // Rounds 24,000 samples, three seconds at 8,000 Hz, up to whole blocks so that every block the
    // codec reads is full; a block of 7 samples, for instance, gives (24000 + 6) / 7 * 7 = 24,003.
    const uint32_t count = (24000 + block_samples - 1) / block_samples * block_samples;
    std::vector<int16_t> signal(count);
    uint32_t seed = 0x2545F491;
    const double pi = 3.141592653589793;
    for (uint32_t n = 0; n < count; ++n) {
        const double t = n / 8000.0;
        const double u = (n % 4000) / 4000.0;
        // A 32-bit linear congruential step, wrapping modulo 2^32 in unsigned arithmetic, so the
        // noise is the same on every run.
        seed = seed * 1664525 + 1013904223;
        // Reading the state as signed and dividing by 2^31 puts the noise in [-1, 1).
        const double noise = static_cast<int32_t>(seed) / 2147483648.0;
        double v = 0;
        // Each section is 4,000 samples, half a second; a count rounded up past 24,000 wraps back
        // to section 0, the tones.
        switch (n / 4000 % 6) {
            case 0: v = 0.45 * std::sin(2 * pi * 440 * t) + 0.35 * std::sin(2 * pi * 1250 * t); break;
            // With u = 2t inside the section, the phase is pi(200t + 7400t^2), so the frequency
            // rises from 100 Hz to 3,800 Hz over the half second, still below the 4,000 Hz limit
            // of 8,000 Hz sampling.
            case 1: v = 0.8 * std::sin(2 * pi * (100 * u + 3700 * u * u / 2) * 0.5); break;
            case 2: v = 0.6 * noise; break;
            // The sign flips every 20 samples, a 200 Hz square; +1.0 becomes 32768 and is clamped
            // to 32767.
            case 3: v = (n / 20) % 2 ? 1.0 : -1.0; break;  // full-scale peaks
            case 4: v = 0.01 * std::sin(2 * pi * 300 * t) + 0.002 * noise; break;
            // A click of alternating sign every 397 samples over low noise.
            case 5: v = n % 397 == 0 ? (n % 2 ? 1.0 : -1.0) : 0.05 * noise; break;
        }
        // The clamp keeps the scaled value inside int16_t before the narrowing cast.
        signal[n] = static_cast<int16_t>(std::lround(std::clamp(v * 32768, -32768.0, 32767.0)));
    }
    return signal;
}

std::vector<uint8_t> extra_bytes(const CodecFormat& format) {
    return std::vector<uint8_t>(format.extra, format.extra + format.wave.extra_size);
}

// The whole decoded output of source, sized from its block count.
std::vector<int16_t> convert_all(uint32_t codec, const std::vector<uint8_t>& source) {
    const CodecFormat& format = codec_formats[codec];
    // Trailing bytes short of a whole block are left out of the output size.
    const uint32_t blocks = static_cast<uint32_t>(source.size()) / format.wave.block_align;
    std::vector<int16_t> pcm(blocks * codec_samples_per_block(&format));
    // The destination size is given in bytes, twice the sample count, and the return value is a
    // byte count too.
    const int64_t written = codec_convert(&format, source.data(), static_cast<uint32_t>(source.size()),
                                          pcm.data(), static_cast<uint32_t>(pcm.size() * 2));
    EXPECT_EQ(written, static_cast<int64_t>(pcm.size() * 2)) << codec_name(codec);
    return pcm;
}

// Index of the first sample where the two differ, or -1.
long first_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
        if (a[k] != b[k]) return static_cast<long>(k);
    // When one is a prefix of the other, the first difference is at the shorter length.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

struct SoxCase {
    uint32_t codec;
    const char* encoding;  // sox's -e name
};

class CodecAgainstSox : public testing::TestWithParam<SoxCase> {};

TEST_P(CodecAgainstSox, DecodesSoxEncodingBitForBit) {
    // Every comparison needs the sox program, so without it the case is skipped, not failed.
    if (!tool_available("sox")) GTEST_SKIP() << "sox is not installed (apt-get install sox libsox-fmt-all)";
    const SoxCase& c = GetParam();
    const CodecFormat& format = codec_formats[c.codec];
    const std::vector<int16_t> signal = test_signal(codec_samples_per_block(&format));
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(wav_write(dir.file("in.wav"), wav_pcm16(signal)));

    std::string output;
    // -D turns off sox's dither, which would otherwise add noise and make a bit-for-bit match
    // impossible.
    ASSERT_TRUE(
        run("sox -D " + dir.file("in.wav") + " -e " + c.encoding + " " + dir.file("coded.wav"), &output))
        << output;
    ASSERT_TRUE(
        run("sox -D " + dir.file("coded.wav") + " -e signed-integer -b 16 " + dir.file("out.wav"), &output))
        << output;
    WavFile coded, decoded;
    std::string error;
    ASSERT_TRUE(wav_read(dir.file("coded.wav"), &coded, &error)) << error;
    ASSERT_TRUE(wav_read(dir.file("out.wav"), &decoded, &error)) << error;

    // sox's block framing and extra bytes (samples per block, ADPCM coefficients) are ours
    EXPECT_EQ(coded.format_tag, format.wave.format_tag);
    // Equal block framing lets coded.data be cut into the same blocks codec_convert expects.
    EXPECT_EQ(coded.block_align, format.wave.block_align);
    EXPECT_EQ(coded.extra, extra_bytes(format));
    // sox counts the pad byte of an odd-sized data chunk as data: drop it
    if (coded.data.size() % 2 == 0 && coded.data.size() % format.wave.block_align == 1) coded.data.pop_back();
    ASSERT_EQ(coded.data.size() % format.wave.block_align, 0u);

    const std::vector<int16_t> expected = wav_samples16(decoded);
    // The signal is whole blocks, so sox's decoding must have exactly as many samples.
    ASSERT_EQ(expected.size(), signal.size());
    const std::vector<int16_t> ours = convert_all(c.codec, coded.data);
    const long at = first_difference(ours, expected);
    // The index checks keep the message from reading past either vector when their lengths differ.
    EXPECT_EQ(at, -1) << "first difference at sample " << at << " of " << expected.size() << ": ours "
                      << (at >= 0 && at < static_cast<long>(ours.size()) ? ours[at] : 0) << ", sox "
                      << (at >= 0 && at < static_cast<long>(expected.size()) ? expected[at] : 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecAgainstSox,
                         testing::Values(SoxCase{CODEC_ALAW, "a-law"}, SoxCase{CODEC_MULAW, "u-law"},
                                         SoxCase{CODEC_MS_ADPCM, "ms-adpcm"},
                                         SoxCase{CODEC_IMA_ADPCM, "ima-adpcm"},
                                         SoxCase{CODEC_GSM610, "gsm-full-rate"}),
                         [](const testing::TestParamInfo<SoxCase>& param_info) {
                             // Test names may hold only letters, digits and underscores, so codec
                             // names lose their hyphens.
                             std::string name = codec_name(param_info.param.codec);
                             std::erase(name, '-');
                             return name;
                         });

// An encoder may never reach some G.711 codes: all 256 of each law, straight through sox.
TEST(Codec, EveryG711CodeMatchesSox) {
    if (!tool_available("sox")) GTEST_SKIP() << "sox is not installed (apt-get install sox libsox-fmt-all)";
    for (uint32_t codec : {uint32_t{CODEC_ALAW}, uint32_t{CODEC_MULAW}}) {
        std::vector<uint8_t> codes;
        // G.711 blocks are one byte, so these 256 bytes are 256 blocks, one per code.
        for (int code = 0; code < 256; ++code) codes.push_back(static_cast<uint8_t>(code));
        std::vector<int16_t> expected;
        std::string error;
        ASSERT_TRUE(sox_decode(coded_wav(codec, codes), &expected, &error)) << error;
        const std::vector<int16_t> ours = convert_all(codec, codes);
        const long at = first_difference(ours, expected);
        EXPECT_EQ(at, -1) << codec_name(codec) << " code " << at;
    }
}

TEST(Codec, RejectsUnknownFormatsAndPartialBlocks) {
    CodecFormat unknown_tag = codec_formats[CODEC_ALAW];
    // A format tag the converter does not recognise; the rest of the record is still valid A-law.
    unknown_tag.wave.format_tag = 0x0055;
    CodecFormat other_coefficients = codec_formats[CODEC_MS_ADPCM];
    // Flipping the low bit of extra byte 4 leaves an MS ADPCM record whose extra bytes no longer
    // match the built-in ones.
    other_coefficients.extra[4] ^= 1;
    CodecFormat stereo = codec_formats[CODEC_IMA_ADPCM];
    stereo.wave.channels = 2;
    struct Case {
        const CodecFormat* format;
        uint32_t source_bytes;
        const char* what;
    };
    const Case cases[] = {
        {&unknown_tag, 64, "unknown format tag"},
        {&other_coefficients, 256, "MS ADPCM with other coefficients"},
        {&stereo, 256, "stereo IMA ADPCM"},
        {&codec_formats[CODEC_MS_ADPCM], 257, "MS ADPCM block and a byte"},
        {&codec_formats[CODEC_IMA_ADPCM], 255, "IMA ADPCM short block"},
        {&codec_formats[CODEC_GSM610], 66, "GSM block and a byte"},
        {&codec_formats[CODEC_TRUESPEECH], 31, "TrueSpeech short block"},
    };
    const std::vector<uint8_t> source = pseudo_random_bytes(512, 3);
    for (const Case& c : cases) {
        // The 0x5A5A fill shows any write; 4,096 bytes is exactly the 2,048 samples.
        std::vector<int16_t> destination(2048, 0x5A5A);
        // Each case must fail with -1 and leave the destination as it was.
        EXPECT_EQ(codec_convert(c.format, source.data(), c.source_bytes, destination.data(), 4096), -1)
            << c.what;
        EXPECT_EQ(destination, std::vector<int16_t>(2048, 0x5A5A)) << c.what << " wrote output";
    }
}

TEST(Codec, ShortDestinationTakesAPrefixAndNothingMore) {
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        const CodecFormat& format = codec_formats[codec];
        const uint32_t block_samples = codec_samples_per_block(&format);
        // G.711 gets many one-byte blocks, the others three blocks each
        const uint32_t blocks = block_samples == 1 ? 1000 : 3;
        const std::vector<uint8_t> source = pseudo_random_bytes(blocks * format.wave.block_align, codec + 11);
        const std::vector<int16_t> full = convert_all(codec, source);
        // a cut inside the second block, an odd byte count, none at all
        for (uint32_t bytes : {2 * (block_samples + 7) + 1, 1u, 0u}) {
            const int16_t canary = 0x7A5A;
            std::vector<int16_t> destination(full.size() + 16, canary);
            const int64_t written = codec_convert(
                &format, source.data(), static_cast<uint32_t>(source.size()), destination.data(), bytes);
            SCOPED_TRACE(std::string(codec_name(codec)) + " into " + std::to_string(bytes) + " bytes");
            // An odd byte count is rounded down to whole samples: 17 gives 16, 1 gives 0.
            EXPECT_EQ(written, bytes / 2 * 2);
            const size_t samples = bytes / 2;
            EXPECT_TRUE(std::equal(full.begin(), full.begin() + samples, destination.begin()));
            // The sample just past the prefix still holds the canary, so nothing beyond the limit
            // was written.
            EXPECT_EQ(destination[samples], canary);
        }
    }
}

// Any bytes at all decode within their buffers: source and destination are heap blocks of exactly
// their size, so that the address sanitizer sees a step past either end. Runs of 0x00 and 0xFF
// drive the predictors and steps to their extremes.
TEST(Codec, AnyBytesDecodeWithinTheirBuffers) {
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        const CodecFormat& format = codec_formats[codec];
        const uint32_t block_bytes = format.wave.block_align;
        const uint32_t block_samples = codec_samples_per_block(&format);
        for (uint32_t seed = 0; seed < 24; ++seed) {
            // G.711 gets 300 to 304 one-byte blocks, the others 1 to 5 blocks.
            const uint32_t blocks = (block_samples == 1 ? 300 : 1) + seed % 5;
            std::vector<uint8_t> source = pseudo_random_bytes(blocks * block_bytes, 1000 * codec + seed);
            if (seed % 3 != 0) {
                // a block or stretch of one byte value: 0x00 or 0xFF
                const uint8_t fill = seed % 3 == 1 ? 0x00 : 0xFF;
                // Fills block seed % blocks, so the filled block moves through the stream as the
                // seed changes.
                std::fill(source.begin() + (seed % blocks) * block_bytes,
                          source.begin() + (seed % blocks + 1) * block_bytes, fill);
                // A one-byte block is too short a run, so the first half of the stream is filled
                // as well.
                if (block_bytes == 1) std::fill(source.begin(), source.begin() + blocks / 2, fill);
            }
            // Sized to exactly the decoded length, so a write one sample too far lands outside the
            // heap block.
            std::vector<int16_t> destination(blocks * block_samples);
            const int64_t written =
                codec_convert(&format, source.data(), static_cast<uint32_t>(source.size()),
                              destination.data(), static_cast<uint32_t>(destination.size() * 2));
            // Every byte is accepted, so the whole destination must be written whatever the
            // content.
            EXPECT_EQ(written, static_cast<int64_t>(destination.size() * 2))
                << codec_name(codec) << " seed " << seed;
        }
    }
}

TEST(Codec, EmptySourceGivesNoOutput) {
    // sizeof gives 8 bytes, room for four samples, yet an empty source must write none.
    int16_t destination[4] = {9, 9, 9, 9};
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        EXPECT_EQ(codec_convert(&codec_formats[codec], nullptr, 0, destination, sizeof destination), 0)
            << codec_name(codec);
    }
    EXPECT_EQ(destination[0], 9);
}

// One sample per codec in a packed stream: the loader's PCM is codec_convert's, at the full length,
// with the zero slack behind it.
TEST(Codec, LoadedSamplesAreTheConvertedBlocks) {
    SongSpec plan;
    InstrumentSpec instrument;
    // The default samples are cleared so that sample k of the instrument is the one made for codec
    // k.
    instrument.samples.clear();
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        SampleSpec sample;
        sample.codec = static_cast<uint8_t>(codec);
        const uint32_t block_bytes = codec_formats[codec].wave.block_align;
        // G.711 gets 700 one-byte blocks, the others two blocks each.
        sample.codec_data = pseudo_random_bytes(block_bytes == 1 ? 700 : 2 * block_bytes, 100 + codec);
        instrument.samples.push_back(sample);
    }
    plan.instruments = {instrument};
    const std::vector<uint8_t> stream = build_stream(plan);
    char error[song_error_size] = "";
    Song* song = song_load(stream.data(), error, sizeof error);
    ASSERT_NE(song, nullptr) << error;
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        // Samples keep the order they were pushed, so the codec number is also their index.
        const Sample* sample = song->instruments[0].samples[codec];
        const std::vector<int16_t> expected = convert_all(codec, instrument.samples[codec].codec_data);
        ASSERT_EQ(sample->length, expected.size()) << codec_name(codec);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sample->data)) << codec_name(codec);
        // The loader must leave 512 zero samples after the decoded length.
        EXPECT_TRUE(std::all_of(sample->data + sample->length, sample->data + sample->length + 512,
                                [](int16_t s) { return s == 0; }))
            << codec_name(codec);
    }
    // The song is freed only when every check above has run; a failed ASSERT returns early and
    // does not reach this.
    song_free(song);
}

}  // namespace
