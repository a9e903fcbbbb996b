// The system's codec service (the audio compression manager) against the decoders built into the
// program: bit for bit on random and on the carried song's real blocks, for every codec the
// system opens; and behind codec_convert, the built-in decoder for a codec the system cannot open
// or decodes differently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/codec_format.h"
#include "data/song_data.h"
#include "song/song_check.h"

using namespace dravo;

namespace {

struct Decoded {
    int64_t written = -1;
    std::vector<int16_t> pcm;
};

using Convert = int64_t (*)(const CodecFormat*, const uint8_t*, uint32_t, int16_t*, uint32_t);

Decoded decode(Convert convert, uint32_t codec, const std::vector<uint8_t>& source) {
    const CodecFormat& format = codec_formats[codec];
    const uint32_t blocks = static_cast<uint32_t>(source.size()) / format.wave.block_align;
    Decoded d;
    d.pcm.assign(blocks * codec_samples_per_block(&format), 0);
    d.written = convert(&format, source.data(), static_cast<uint32_t>(source.size()), d.pcm.data(),
                        static_cast<uint32_t>(d.pcm.size() * 2));
    return d;
}

uint32_t next_random(uint32_t* seed) {
    *seed = *seed * 1103515245 + 12345;
    return *seed >> 16;
}

// Whole blocks of random bytes, in the shape an encoder writes: the heads' table indexes in
// range, and in Microsoft ADPCM mostly small codes, since uniform codes make the step grow
// without bound (the decoders part ways past 32-bit overflow, on data no encoder writes).
// Microsoft ADPCM blocks use the coefficient pairs (256, 0) and (0, 0) only: wine divides the
// prediction by 256 rounding toward zero, where ours shifts (rounding down, as sox does), and
// the two differ by one on a negative prediction of the other pairs.
std::vector<uint8_t> random_blocks(uint32_t codec, uint32_t seed) {
    const uint32_t block = codec_formats[codec].wave.block_align;
    std::vector<uint8_t> bytes(block == 1 ? 8000 : 40 * block);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(next_random(&seed));
    for (size_t offset = 0; offset + block <= bytes.size() && block > 1; offset += block) {
        if (codec == CODEC_MS_ADPCM) {
            bytes[offset] = static_cast<uint8_t>((bytes[offset] & 1) * 2);
            bytes[offset + 2] &= 0x03;  // a step below 1024
            for (size_t k = offset + 7; k < offset + block; ++k) {
                for (int shift : {0, 4}) {
                    if (next_random(&seed) % 5 == 0) continue;  // one code in five of any size
                    // codes 0..3 and 13..15, which shrink the step
                    const uint32_t small = (next_random(&seed) % 7 + 13) % 16;
                    bytes[k] = static_cast<uint8_t>((bytes[k] & ~(0x0F << shift)) | (small << shift));
                }
            }
        }
        if (codec == CODEC_IMA_ADPCM) {
            bytes[offset + 2] %= 89;
            bytes[offset + 3] = 0;
        }
    }
    return bytes;
}

// The codec data of every sample of the carried song in the codec, one entry per sample.
std::vector<std::vector<uint8_t>> carried_blocks(uint32_t codec) {
    PackedLayout layout;
    std::string fault;
    EXPECT_TRUE(song_check(song_packed, song_packed_size, &fault, &layout)) << fault;
    std::vector<std::vector<uint8_t>> samples;
    for (const PackedInstrumentLayout& instrument : layout.instruments) {
        for (const PackedSampleLayout& sample : instrument.samples) {
            if (sample.block_offset == 0 || sample.codec != codec) continue;
            const uint8_t* data = song_packed + sample.block_offset + 11;
            samples.emplace_back(data, data + sample.source_bytes);
        }
    }
    return samples;
}

uint64_t fnv1a(const std::vector<int16_t>& pcm, uint64_t hash = 14695981039346656037ull) {
    for (int16_t s : pcm) {
        for (int shift : {0, 8}) {
            hash ^= static_cast<uint8_t>(static_cast<uint16_t>(s) >> shift);
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// GSM 6.10 has no built-in decoder on Windows (the Linux build decodes it with libgsm, the
// reference). These are the FNV-1a hashes of libgsm's PCM for the same blocks, taken on Linux.
constexpr uint64_t gsm_random_hash = 0x967c214a6f3d9594ull;
constexpr uint64_t gsm_carried_hash = 0x7c14ee83a89d001aull;

// What wine's codec drivers offer; a Windows system also has TrueSpeech.
constexpr bool system_opens_on_wine[CODEC_COUNT] = {true, true, true, true, true, false};

TEST(CodecService, SystemDecodingIsTheBuiltInDecodingBitForBit) {
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        SCOPED_TRACE(codec_name(codec));
        const std::vector<uint8_t> random = random_blocks(codec, 1000 + codec);
        const Decoded system = decode(codec_system_convert, codec, random);
        if (system_opens_on_wine[codec]) {
            EXPECT_GE(system.written, 0) << "the system cannot open the codec";
        }
        if (system.written < 0) continue;
        EXPECT_EQ(system.written, static_cast<int64_t>(system.pcm.size() * 2));

        std::vector<Decoded> real;
        for (const std::vector<uint8_t>& sample : carried_blocks(codec))
            real.push_back(decode(codec_system_convert, codec, sample));
        if (codec == CODEC_GSM610) {
            EXPECT_EQ(fnv1a(system.pcm), gsm_random_hash);
            uint64_t hash = 14695981039346656037ull;
            for (const Decoded& d : real) hash = fnv1a(d.pcm, hash);
            EXPECT_EQ(hash, gsm_carried_hash);
            continue;
        }
        const Decoded builtin = decode(codec_builtin_convert, codec, random);
        ASSERT_GE(builtin.written, 0);
        EXPECT_EQ(system.pcm, builtin.pcm) << "random blocks";
        // The carried Microsoft ADPCM sample uses the other coefficient pairs, where wine's
        // rounding of the prediction departs from ours (see random_blocks): not compared.
        if (codec == CODEC_MS_ADPCM) continue;
        const std::vector<std::vector<uint8_t>> samples = carried_blocks(codec);
        for (size_t k = 0; k < samples.size(); ++k) {
            EXPECT_EQ(real[k].written, static_cast<int64_t>(real[k].pcm.size() * 2));
            EXPECT_EQ(real[k].pcm, decode(codec_builtin_convert, codec, samples[k]).pcm)
                << "carried sample " << k;
        }
    }
}

// What codec_convert gives, whoever decodes: the built-in decoders' bits on the carried song,
// for every codec. Under wine, Microsoft ADPCM is where the system's driver departs (see
// random_blocks), so there the service must notice and let the built-in decoder serve.
TEST(CodecService, ServiceGivesTheBuiltInBitsOnTheCarriedSong) {
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        SCOPED_TRACE(codec_name(codec));
        const std::vector<std::vector<uint8_t>> samples = carried_blocks(codec);
        uint64_t hash = 14695981039346656037ull;
        for (size_t k = 0; k < samples.size(); ++k) {
            const Decoded served = decode(codec_convert, codec, samples[k]);
            EXPECT_EQ(served.written, static_cast<int64_t>(served.pcm.size() * 2)) << "carried sample " << k;
            hash = fnv1a(served.pcm, hash);
            if (codec != CODEC_GSM610) {
                EXPECT_EQ(served.pcm, decode(codec_builtin_convert, codec, samples[k]).pcm)
                    << "carried sample " << k;
            }
        }
        if (codec == CODEC_GSM610 && !samples.empty()) {
            EXPECT_EQ(hash, gsm_carried_hash);
        }
    }
}

// The system's codec service decodes what it decodes as the built-in decoders do; under wine,
// that is every codec but Microsoft ADPCM (rounding) and TrueSpeech (no driver).
TEST(CodecService, SystemServesWhereItAgrees) {
    constexpr bool serves_on_wine[CODEC_COUNT] = {true, true, false, true, true, false};
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        SCOPED_TRACE(codec_name(codec));
        EXPECT_EQ(codec_system_serves(&codec_formats[codec]), serves_on_wine[codec]);
    }
}

// Where the system has no driver, the built-in decoder answers, silently and with the same
// output; GSM has none on Windows, so there the conversion fails.
TEST(CodecService, BuiltInDecoderServesWhatTheSystemCannotOpen) {
    for (uint32_t codec = 0; codec < CODEC_COUNT; ++codec) {
        SCOPED_TRACE(codec_name(codec));
        const std::vector<uint8_t> random = random_blocks(codec, 2000 + codec);
        if (decode(codec_system_convert, codec, random).written >= 0) continue;
        const Decoded served = decode(codec_convert, codec, random);
        const Decoded builtin = decode(codec_builtin_convert, codec, random);
        EXPECT_EQ(served.written, builtin.written);
        EXPECT_EQ(served.pcm, builtin.pcm);
        if (codec == CODEC_GSM610) {
            EXPECT_EQ(served.written, -1);
        } else {
            EXPECT_EQ(served.written, static_cast<int64_t>(served.pcm.size() * 2));
        }
    }
}

TEST(CodecService, RefusesWhatTheBuiltInDecodersRefuse) {
    CodecFormat stereo = codec_formats[CODEC_ALAW];
    stereo.wave.channels = 2;
    const std::vector<uint8_t> bytes(256 * 3, 0);
    int16_t out[2048];
    EXPECT_EQ(codec_convert(&stereo, bytes.data(), 64, out, sizeof out), -1)
        << "not one of the song's formats";
    EXPECT_EQ(codec_convert(&codec_formats[CODEC_IMA_ADPCM], bytes.data(), 300, out, sizeof out), -1)
        << "a partial block";
}

// A destination shorter than the whole conversion takes its prefix, as the built-in decoders do.
TEST(CodecService, ShortDestinationTakesThePrefix) {
    for (uint32_t codec : {CODEC_ALAW, CODEC_MS_ADPCM, CODEC_IMA_ADPCM}) {
        SCOPED_TRACE(codec_name(codec));
        const std::vector<uint8_t> random = random_blocks(codec, 3000 + codec);
        const Decoded whole = decode(codec_convert, codec, random);
        std::vector<int16_t> part(1000, 9);
        const int64_t written = codec_convert(&codec_formats[codec], random.data(),
                                              static_cast<uint32_t>(random.size()), part.data(), 999 * 2);
        EXPECT_EQ(written, 999 * 2);
        EXPECT_TRUE(std::equal(part.begin(), part.begin() + 999, whole.pcm.begin()));
        EXPECT_EQ(part[999], 9);
    }
}

}  // namespace
