/*
 * Builds, at compile time, the exact records of the six telephony formats and the 16-bit PCM
 * output record, and reads values back out of a record's extra bytes. make_format writes each
 * extra word low byte first; codec_extra_word reads it back, and the coefficient and
 * samples-per-block helpers choose which word to read by format tag. codec_is_known_format
 * compares records against these bytes, so editing a field here changes which records are
 * accepted.
 */
#include "codec/codec_format.h"

#include <algorithm>

#include "base/bytes.h"

namespace dravo {

namespace {

constexpr CodecFormat make_format(uint16_t tag, uint32_t average_bytes, uint16_t block_align, uint16_t bits,
                                  uint16_t extra_size, const int16_t* words, int word_count) {
    CodecFormat format{};
    format.wave = WaveFormat{tag, 1, 8000, average_bytes, block_align, bits, extra_size};
    for (int k = 0; k < word_count; ++k) {
        // Each word is split low byte first. For example, 500 (0x01F4) is stored as F4 then 01.
        format.extra[2 * k] = static_cast<uint8_t>(static_cast<uint16_t>(words[k]) & 0xFF);
        format.extra[2 * k + 1] = static_cast<uint8_t>(static_cast<uint16_t>(words[k]) >> 8);
    }
    return format;
}

// samples per block, coefficient count, then the seven coefficient pairs
constexpr int16_t ms_adpcm_extra[] = {500, 7, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
// 505 = 1 + 2 x (256 - 4), the samples in one 256-byte IMA block.
constexpr int16_t ima_adpcm_extra[] = {505};
constexpr int16_t gsm610_extra[] = {320};
// revision 1, samples per block 240, then 28 zero bytes
constexpr int16_t truespeech_extra[] = {1, 240};

}  // namespace

const CodecFormat codec_formats[CODEC_COUNT] = {
    make_format(WAVE_FORMAT_ALAW, 8000, 1, 8, 0, nullptr, 0),
    make_format(WAVE_FORMAT_MULAW, 8000, 1, 8, 0, nullptr, 0),
    make_format(WAVE_FORMAT_ADPCM, 4096, 256, 4, 32, ms_adpcm_extra, 16),
    make_format(WAVE_FORMAT_IMA_ADPCM, 4055, 256, 4, 2, ima_adpcm_extra, 1),
    make_format(WAVE_FORMAT_GSM610, 1625, 65, 0, 2, gsm610_extra, 1),
    make_format(WAVE_FORMAT_DSPGROUP_TRUESPEECH, 1067, 32, 1, 32, truespeech_extra, 2),
};

const WaveFormat pcm_format = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

int16_t codec_extra_word(const CodecFormat* format, int k) { return read_i16(format->extra + 2 * k); }

uint32_t codec_ms_adpcm_coefficients(const CodecFormat* format, int16_t (*coefficients)[2]) {
    // extra words: samples per block, coefficient count, then the pairs
    const uint32_t count = std::min<uint32_t>(static_cast<uint16_t>(codec_extra_word(format, 1)), 7);
    for (uint32_t k = 0; k < count; ++k) {
        coefficients[k][0] = codec_extra_word(format, 2 + 2 * static_cast<int>(k));
        coefficients[k][1] = codec_extra_word(format, 3 + 2 * static_cast<int>(k));
    }
    return count;
}

uint32_t codec_samples_per_block(const CodecFormat* format) {
    switch (format->wave.format_tag) {
        case WAVE_FORMAT_ALAW:
        case WAVE_FORMAT_MULAW: return 1;
        // In TrueSpeech the first word is the revision, so samples per block sits in word 1 (240).
        case WAVE_FORMAT_DSPGROUP_TRUESPEECH: return static_cast<uint16_t>(codec_extra_word(format, 1));
        default: return static_cast<uint16_t>(codec_extra_word(format, 0));
    }
}

const char* codec_name(uint32_t codec) {
    static const char* const names[CODEC_BLOCK_KINDS] = {"alaw", "mulaw",      "ms-adpcm", "ima-adpcm",
                                                         "gsm",  "truespeech", "pcm"};
    // An index past the table yields "unknown" instead of reading past the array.
    return codec < CODEC_BLOCK_KINDS ? names[codec] : "unknown";
}

}  // namespace dravo
