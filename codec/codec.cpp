// The built-in decoders: one small procedure per codec behind codec_builtin_convert, so that a
// platform's codec service can stand in for any one of them.
#include "codec/codec.h"

#include <algorithm>
#include <cstring>

#include "codec/codec_adpcm.h"
#include "codec/codec_g711.h"
#include "codec/codec_gsm.h"
#include "codec/codec_truespeech.h"

namespace dravo {

namespace {

// G.711 spends one byte per sample, so the count is whichever runs out first. For example, 300
// source bytes into room for 200 samples writes 200 and drops the last 100 bytes without an error.
int64_t decode_g711(int16_t (*expand)(uint8_t), const uint8_t* source, uint32_t source_bytes,
                    int16_t* destination, uint32_t destination_samples) {
    const uint32_t count = std::min(source_bytes, destination_samples);
    for (uint32_t k = 0; k < count; ++k) destination[k] = expand(source[k]);
    return count;
}

// The format is ignored because both G.711 laws always use one-byte blocks; the two wrappers
// differ only in the expansion function they pass.
int64_t decode_alaw(const CodecFormat*, const uint8_t* source, uint32_t source_bytes, int16_t* destination,
                    uint32_t destination_samples) {
    return decode_g711(alaw_to_pcm, source, source_bytes, destination, destination_samples);
}

int64_t decode_mulaw(const CodecFormat*, const uint8_t* source, uint32_t source_bytes, int16_t* destination,
                     uint32_t destination_samples) {
    return decode_g711(mulaw_to_pcm, source, source_bytes, destination, destination_samples);
}

// Decodes block by block into a scratch block, so that a short destination takes a clean cut.
template <typename DecodeBlock>
int64_t decode_adpcm(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                     int16_t* destination, uint32_t destination_samples, DecodeBlock decode_block) {
    const uint32_t block_bytes = format->wave.block_align;
    const uint32_t block_samples = codec_samples_per_block(format);
    int16_t block[512];  // a 256-byte block decodes to at most 505 samples
    // The 512-sample scratch holds the largest block the known formats allow: 256 bytes gives 2 +
    // 2 x 249 = 500 MS ADPCM samples or 1 + 2 x 252 = 505 IMA samples. A wider block is refused
    // rather than overrun.
    if (block_bytes > 256) return -1;
    uint32_t written = 0;
    // codec_builtin_convert has already checked that source_bytes is a whole number of
    // nonzero-sized blocks, so every block read here is complete. The loop ends once the
    // destination is full, even if source blocks remain.
    for (uint32_t offset = 0; offset < source_bytes && written < destination_samples; offset += block_bytes) {
        // A block whose decoded count differs from the format's samples per block fails the whole
        // call, so the caller never receives a partial result.
        if (decode_block(source + offset, block_bytes, block) != block_samples) return -1;
        // Only the last block can be cut short. With 500-sample blocks and room for 600, the first
        // block copies 500 and the second copies 100, giving 600.
        const uint32_t count = std::min(block_samples, destination_samples - written);
        std::copy(block, block + count, destination + written);
        written += count;
    }
    return written;
}

int64_t decode_ms_adpcm(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                        int16_t* destination, uint32_t destination_samples) {
    int16_t coefficients[7][2];
    const uint32_t count = codec_ms_adpcm_coefficients(format, coefficients);
    // With no pairs there is not even a pair 0 for the block decoder to fall back on, so the call
    // fails before decoding.
    if (count == 0) return -1;
    return decode_adpcm(format, source, source_bytes, destination, destination_samples,
                        [&](const uint8_t* block, uint32_t bytes, int16_t* out) {
                            return ms_adpcm_decode_block(block, bytes, coefficients, count, out);
                        });
}

int64_t decode_ima_adpcm(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                         int16_t* destination, uint32_t destination_samples) {
    return decode_adpcm(format, source, source_bytes, destination, destination_samples,
                        ima_adpcm_decode_block);
}

int64_t decode_truespeech(const CodecFormat*, const uint8_t* source, uint32_t source_bytes,
                          int16_t* destination, uint32_t destination_samples) {
    return truespeech_decode(source, source_bytes, destination, destination_samples);
}

// Decodes the whole blocks of a known format into at most destination_samples samples; returns
// the samples written or -1.
using Decoder = int64_t (*)(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                            int16_t* destination, uint32_t destination_samples);

// Pairs a wave format tag with the function that decodes it; codec_builtin_convert scans these
// entries for the tag.
struct CodecDecoder {
    uint16_t format_tag;
    Decoder decode;
};

// Which built-in decoder serves each codec, our own or a library's.
constexpr CodecDecoder codec_decoders[] = {
    {WAVE_FORMAT_ALAW, decode_alaw},
    {WAVE_FORMAT_MULAW, decode_mulaw},
    {WAVE_FORMAT_ADPCM, decode_ms_adpcm},
    {WAVE_FORMAT_IMA_ADPCM, decode_ima_adpcm},
    {WAVE_FORMAT_GSM610, gsm610_decode},  // libgsm on Linux; none on Windows (codec_gsm_win.cpp)
    {WAVE_FORMAT_DSPGROUP_TRUESPEECH, decode_truespeech},
};

}  // namespace

// The whole 18-byte record must match, and so must exactly known.wave.extra_size extra bytes. Any
// bytes past that count are not compared. A change to any field, such as block_align, makes the
// format unknown.
bool codec_is_known_format(const CodecFormat* format) {
    for (const CodecFormat& known : codec_formats) {
        if (std::memcmp(&format->wave, &known.wave, sizeof(WaveFormat)) == 0 &&
            std::memcmp(format->extra, known.extra, known.wave.extra_size) == 0)
            return true;
    }
    return false;
}

int64_t codec_builtin_convert(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                              int16_t* destination, uint32_t destination_bytes) {
    // The known-format test runs first, so block_align comes from the table and is nonzero when
    // the remainder is taken.
    if (!codec_is_known_format(format) || source_bytes % format->wave.block_align != 0) return -1;
    for (const CodecDecoder& decoder : codec_decoders) {
        if (decoder.format_tag != format->wave.format_tag) continue;
        const int64_t written =
            decoder.decode(format, source, source_bytes, destination, destination_bytes / 2);
        // Samples are turned back into bytes. For example, 500 samples are reported as 1000 bytes;
        // any decoder failure stays -1.
        return written < 0 ? -1 : written * 2;
    }
    return -1;
}

}  // namespace dravo
