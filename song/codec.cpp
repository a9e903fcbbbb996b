// The built-in decoders: one small procedure per codec behind codec_builtin_convert, so that a
// platform's codec service can replace them all at once.
#include "song/codec.h"

#include <algorithm>
#include <cstring>

#include "song/codec_adpcm.h"
#include "song/codec_g711.h"
#include "song/codec_libav.h"
#include "song/codec_truespeech.h"

namespace {

// G.711 is one byte per sample, so the count is the smaller of the source bytes and the
// destination's room; any source past that is dropped, and the return counts samples, not bytes.
int64_t decode_g711(int16_t (*expand)(uint8_t), const uint8_t* source, uint32_t source_bytes,
                    int16_t* destination, uint32_t destination_samples) {
    const uint32_t count = std::min(source_bytes, destination_samples);
    for (uint32_t k = 0; k < count; ++k) destination[k] = expand(source[k]);
    return count;
}

// Decodes block by block into a scratch block, so that a short destination takes a clean cut.
template <typename DecodeBlock>
int64_t decode_adpcm(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                     int16_t* destination, uint32_t destination_samples, DecodeBlock decode_block) {
    const uint32_t block_bytes = format->wave.block_align;
    const uint32_t block_samples = codec_samples_per_block(format);
    int16_t block[512];  // a 256-byte block decodes to at most 505 samples
    // Checked before any block is decoded, so that no block can be larger than the one the
    // 512-sample scratch is sized for.
    if (block_bytes > 256) return -1;
    uint32_t written = 0;
    // Stops at the source's end or once the destination is full, so only the last block copied can
    // be cut short; with room for 1000 samples and 505-sample blocks, two blocks decode and the
    // second gives 495 samples. A block that decodes to any count other than block_samples fails
    // the whole call.
    for (uint32_t offset = 0; offset < source_bytes && written < destination_samples;
         offset += block_bytes) {
        if (decode_block(source + offset, block_bytes, block) != block_samples) return -1;
        const uint32_t count = std::min(block_samples, destination_samples - written);
        std::copy(block, block + count, destination + written);
        written += count;
    }
    return written;
}

int64_t decode_ms_adpcm(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                        int16_t* destination, uint32_t destination_samples) {
    // extra words: samples per block, coefficient count, then the pairs
    int16_t coefficients[7][2];
    // The extra word at index 1 is read unsigned and capped at 7 to fit the array; each pair takes
    // the two words from index 2 + 2k.
    const uint32_t count = std::min<uint32_t>(static_cast<uint16_t>(codec_extra_word(format, 1)), 7);
    for (uint32_t k = 0; k < count; ++k) {
        coefficients[k][0] = codec_extra_word(format, 2 + 2 * static_cast<int>(k));
        coefficients[k][1] = codec_extra_word(format, 3 + 2 * static_cast<int>(k));
    }
    // With no coefficient pairs there is nothing to predict from, so the call fails.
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

}  // namespace

// A format is known only when its wave header matches a built-in entry byte for byte and so do the
// first extra_size extra bytes of that entry.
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
    // Unknown formats and sources that are not a whole number of blocks are refused before any
    // decoding.
    if (!codec_is_known_format(format) || source_bytes % format->wave.block_align != 0) return -1;
    // Two bytes per 16-bit sample; an odd trailing byte of room is ignored.
    const uint32_t samples = destination_bytes / 2;
    int64_t written = -1;
    switch (format->wave.format_tag) {
    case WAVE_FORMAT_ALAW:
        written = decode_g711(alaw_to_pcm, source, source_bytes, destination, samples);
        break;
    case WAVE_FORMAT_MULAW:
        written = decode_g711(mulaw_to_pcm, source, source_bytes, destination, samples);
        break;
    case WAVE_FORMAT_ADPCM:
        written = decode_ms_adpcm(format, source, source_bytes, destination, samples);
        break;
    case WAVE_FORMAT_IMA_ADPCM:
        written = decode_ima_adpcm(format, source, source_bytes, destination, samples);
        break;
    case WAVE_FORMAT_GSM610:
        written = libav_decode_gsm610(format, source, source_bytes, destination, samples);
        break;
    case WAVE_FORMAT_DSPGROUP_TRUESPEECH:
        written = truespeech_decode(source, source_bytes, destination, samples);
        break;
    }
    // Every decoder counts samples, so the result is turned back into bytes; a negative result, or
    // a format tag with no case here, leaves -1.
    return written < 0 ? -1 : written * 2;
}
