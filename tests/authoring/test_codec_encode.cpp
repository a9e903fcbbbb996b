// The encoders: framing of whole blocks, a round trip through codec_convert that keeps a test
// tone above each codec's signal-to-noise floor, and the bytes of independent encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/codec_encode.h"
#include "codec/codec.h"
#include "codec/codec_format.h"
#include "tests/support/reference_codecs.h"
#include "tests/support/shell.h"
#include "tests/support/wav_file.h"

using namespace dravo;

namespace {

// Sizes the output as decoded_bytes / 2 sixteen-bit samples and lets codec_convert fill it from
// the codec's entry in codec_formats. A short write is reported through EXPECT_EQ rather than an
// assertion, so the caller still gets the vector back and its own checks run.
std::vector<int16_t> decode(uint32_t codec, const std::vector<uint8_t>& data, uint32_t decoded_bytes) {
    std::vector<int16_t> pcm(decoded_bytes / 2);
    const int64_t written = codec_convert(&codec_formats[codec], data.data(),
                                          static_cast<uint32_t>(data.size()), pcm.data(), decoded_bytes);
    EXPECT_EQ(written, decoded_bytes) << codec_name(codec);
    return pcm;
}

// Two seconds of 440 Hz and 1,320 Hz at half and a quarter of full scale.
std::vector<int16_t> test_tone() {
    // 16,000 samples at 8,000 Hz make two seconds. The two amplitudes peak together at 0.75 of
    // full scale, about 24,575, so the sum never clips.
    std::vector<int16_t> tone(16000);
    for (size_t n = 0; n < tone.size(); ++n) {
        const double t = static_cast<double>(n) / 8000.0;
        const double v = 0.5 * std::sin(2 * M_PI * 440 * t) + 0.25 * std::sin(2 * M_PI * 1320 * t);
        tone[n] = static_cast<int16_t>(std::lround(v * 32767));
    }
    return tone;
}

// Sums over the reference's length only, so any padding the decoder appends past it is ignored.
// The caller must check that decoded is at least as long. A perfect decode gives zero noise and so
// an infinite ratio.
double snr_db(const std::vector<int16_t>& signal, const std::vector<int16_t>& decoded) {
    double power = 0, noise = 0;
    for (size_t n = 0; n < signal.size(); ++n) {
        power += double(signal[n]) * signal[n];
        noise += (double(decoded[n]) - signal[n]) * (double(decoded[n]) - signal[n]);
    }
    return 10 * std::log10(power / noise);
}

TEST(CodecEncode, RoundTripKeepsTheToneAboveEachCodecsFloor) {
    struct Case {
        uint32_t codec;
        double floor_db;
    };
    const Case cases[] = {
        // measured: 35.45, 37.09, 26.95, 23.85, 21.79 dB
        {CODEC_ALAW, 35.0},      {CODEC_MULAW, 36.5},  {CODEC_MS_ADPCM, 26.5},
        {CODEC_IMA_ADPCM, 23.5}, {CODEC_GSM610, 21.0},
    };
    const std::vector<int16_t> tone = test_tone();
    for (const Case& c : cases) {
        std::vector<uint8_t> data;
        uint32_t decoded_bytes = 0;
        std::string error;
        ASSERT_TRUE(codec_encode(c.codec, tone.data(), static_cast<uint32_t>(tone.size()), &data,
                                 &decoded_bytes, &error))
            << codec_name(c.codec) << ": " << error;
        const std::vector<int16_t> decoded = decode(c.codec, data, decoded_bytes);
        // Decoding yields whole blocks, so the output may run past the tone. Only its first
        // tone.size() samples are compared.
        ASSERT_GE(decoded.size(), tone.size());
        const double snr = snr_db(tone, decoded);
        RecordProperty(std::string("snr_db_") + codec_name(c.codec), std::to_string(snr));
        EXPECT_GE(snr, c.floor_db) << codec_name(c.codec);
    }
}

// Failure is an EXPECT, not an ASSERT, so the test goes on with whatever data holds.
std::vector<uint8_t> encode(uint32_t codec, const std::vector<int16_t>& pcm, uint32_t* decoded_bytes) {
    std::vector<uint8_t> data;
    std::string error;
    EXPECT_TRUE(
        codec_encode(codec, pcm.data(), static_cast<uint32_t>(pcm.size()), &data, decoded_bytes, &error))
        << codec_name(codec) << ": " << error;
    return data;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop the statement from parsing as a
    // function declaration.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes an independent encoder makes of the same samples: ffmpeg's G.711 for every 16-bit
// value, sox's GSM 6.10 (libgsm's, in the wave framing) for the test tone.
TEST(CodecEncode, BytesEqualTheReferenceEncoders) {
    if (!tool_available("ffmpeg") || !tool_available("sox"))
        GTEST_SKIP() << "ffmpeg or sox is not installed (apt-get install ffmpeg sox libsox-fmt-all)";
    std::vector<int16_t> every_value(65536);
    // Index v maps to value v - 32768, so the vector runs in ascending order from -32768 to 32767
    // and covers every 16-bit input once.
    for (int32_t v = 0; v < 65536; ++v) every_value[static_cast<size_t>(v)] = static_cast<int16_t>(v - 32768);
    struct Case {
        uint32_t codec;
        const std::vector<int16_t> pcm;
        const char* command;  // turns in.raw (16-bit mono at 8,000 Hz) into out
    };
    const Case cases[] = {
        {CODEC_ALAW, every_value, "ffmpeg -nostdin -v error -f s16le -ar 8000 -ac 1 -i in.raw -f alaw out"},
        {CODEC_MULAW, every_value, "ffmpeg -nostdin -v error -f s16le -ar 8000 -ac 1 -i in.raw -f mulaw out"},
        {CODEC_GSM610, test_tone(),
         "sox -D -t raw -r 8000 -e signed-integer -b 16 -c 1 in.raw -t wav -e gsm-full-rate out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(codec_name(c.codec));
        // Each case gets its own temporary directory, so one case's in.raw and out cannot leak
        // into the next.
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        {
            std::ofstream raw(dir.file("in.raw"), std::ios::binary);
            // Writes each sample's two bytes as they lie in memory, which the commands read as
            // little-endian 16-bit.
            raw.write(reinterpret_cast<const char*>(c.pcm.data()),
                      static_cast<std::streamsize>(c.pcm.size() * 2));
        }
        std::string output;
        // Changing into the directory lets the commands use the bare names in.raw and out.
        ASSERT_TRUE(run("cd " + dir.path + " && " + c.command, &output)) << output;
        std::vector<uint8_t> expected = read_bytes(dir.file("out"));
        // The sox GSM output is a wave file, so only its data chunk is compared. The ffmpeg G.711
        // outputs are raw bytes and are used whole.
        if (c.codec == CODEC_GSM610) {
            WavFile wav;
            std::string error;
            ASSERT_TRUE(wav_read(dir.file("out"), &wav, &error)) << error;
            expected = wav.data;
        }
        uint32_t decoded_bytes = 0;
        const std::vector<uint8_t> ours = encode(c.codec, c.pcm, &decoded_bytes);
        // Sizes must match first, because three-argument std::mismatch reads expected for as many
        // bytes as ours holds.
        ASSERT_EQ(ours.size(), expected.size());
        // The index of the first differing byte, or ours.size() when every byte agrees.
        const auto at = std::mismatch(ours.begin(), ours.end(), expected.begin()).first - ours.begin();
        EXPECT_EQ(at, static_cast<long>(ours.size())) << "first difference at byte " << at;
    }
}

// The MS ADPCM encoder's quality floor: its blocks decode, through our decoder and through sox's,
// to the same samples, at least 23.5 dB above the error on the test tone (the encoder it
// replaced reached 23.0 dB).
TEST(CodecEncode, MsAdpcmKeepsTheToneAboveItsFloorThroughSox) {
    if (!tool_available("sox")) GTEST_SKIP() << "sox is not installed (apt-get install sox libsox-fmt-all)";
    const std::vector<int16_t> tone = test_tone();
    uint32_t decoded_bytes = 0;
    const std::vector<uint8_t> data = encode(CODEC_MS_ADPCM, tone, &decoded_bytes);
    std::vector<int16_t> by_sox;
    std::string error;
    // coded_wav wraps the raw blocks so that sox can decode them independently of codec_convert.
    ASSERT_TRUE(sox_decode(coded_wav(CODEC_MS_ADPCM, data), &by_sox, &error)) << error;
    const std::vector<int16_t> ours = decode(CODEC_MS_ADPCM, data, decoded_bytes);
    // Both decoders must agree sample for sample before the ratio is measured on sox's output.
    EXPECT_EQ(by_sox, ours);
    ASSERT_GE(by_sox.size(), tone.size());
    const double snr = snr_db(tone, by_sox);
    RecordProperty("snr_db_ms_adpcm_sox", std::to_string(snr));
    EXPECT_GE(snr, 23.5);
}

TEST(CodecEncode, WholeBlocksPaddedWithSilence) {
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        if (codec == CODEC_TRUESPEECH) continue;
        const CodecFormat& format = codec_formats[codec];
        const uint32_t block_samples = codec_samples_per_block(&format);
        struct Case {
            uint32_t count, blocks;
        };
        // With B samples per block, the counts are 0 samples for no blocks, 1 for one mostly
        // padded block, B for one full block, and B + 1 for two blocks whose second holds a single
        // tone sample.
        for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{block_samples, 1}, Case{block_samples + 1, 2}}) {
            SCOPED_TRACE(std::string(codec_name(codec)) + ", " + std::to_string(c.count) + " samples");
            // a quiet 500 Hz tone
            std::vector<int16_t> pcm(c.count);
            for (uint32_t n = 0; n < c.count; ++n)
                pcm[n] = static_cast<int16_t>(std::lround(1000 * std::sin(2 * M_PI * 500 * n / 8000.0)));
            // Prefilled with seven 0xEE bytes, and decoded_bytes set to 12345, so the checks below
            // show that both outputs are overwritten rather than appended to.
            std::vector<uint8_t> data(7, 0xEE);  // whatever was there is replaced
            uint32_t decoded_bytes = 12345;
            std::string error;
            ASSERT_TRUE(codec_encode(codec, pcm.data(), c.count, &data, &decoded_bytes, &error)) << error;
            EXPECT_EQ(data.size(), c.blocks * format.wave.block_align);
            // Two bytes per 16-bit sample for every sample of every block, padding included.
            EXPECT_EQ(decoded_bytes, c.blocks * block_samples * 2);
            // A count of 0 or an exact multiple of B has no padded block, so there is nothing to
            // inspect.
            if (c.count % block_samples == 0) continue;
            // the padding of the last block settles to silence within its first half
            const std::vector<int16_t> decoded = decode(codec, data, decoded_bytes);
            // The last half-block lies entirely in padding for both the 1 and the B + 1 cases.
            const auto tail = decoded.end() - block_samples / 2;
            const int16_t loudest = *std::max_element(
                tail, decoded.end(), [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
            EXPECT_LE(std::abs(loudest), 16);
        }
    }
}

TEST(CodecEncode, TrueSpeechAndUnknownCodecsHaveNoEncoder) {
    const int16_t pcm[4] = {1, 2, 3, 4};
    // CODEC_COUNT is one past the last codec and 255 is far beyond it. Both are rejected along
    // with TrueSpeech.
    for (uint32_t codec : {uint32_t{CODEC_TRUESPEECH}, uint32_t{CODEC_COUNT}, 255u}) {
        std::vector<uint8_t> data(3);
        uint32_t decoded_bytes = 99;
        std::string error;
        EXPECT_FALSE(codec_encode(codec, pcm, 4, &data, &decoded_bytes, &error)) << codec;
        EXPECT_FALSE(error.empty()) << codec;
        // On refusal the outputs are reset: data is emptied from its three bytes, decoded_bytes
        // drops from 99 to 0, and an error message is set.
        EXPECT_TRUE(data.empty()) << codec;
        EXPECT_EQ(decoded_bytes, 0u) << codec;
    }
}

}  // namespace
