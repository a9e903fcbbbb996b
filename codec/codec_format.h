// The audio formats of the packed samples: six telephony codecs, all mono at 8,000 samples per
// second, and the 16-bit PCM that every one of them decodes to. Each record is laid out byte for
// byte as the standard 18-byte wave-format record followed by its extra bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravo {

#pragma pack(push, 1)
struct WaveFormat {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t samples_per_second;
    uint32_t average_bytes_per_second;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint16_t extra_size;  // count of the extra bytes that follow
};

// A wave-format record with room for up to 32 extra bytes after it.
struct CodecFormat {
    WaveFormat wave;
    uint8_t extra[32];
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);
static_assert(offsetof(CodecFormat, extra) == 18);

enum : uint16_t {
    WAVE_FORMAT_PCM = 0x0001,
    WAVE_FORMAT_ADPCM = 0x0002,
    WAVE_FORMAT_ALAW = 0x0006,
    WAVE_FORMAT_MULAW = 0x0007,
    WAVE_FORMAT_IMA_ADPCM = 0x0011,
    WAVE_FORMAT_DSPGROUP_TRUESPEECH = 0x0022,
    WAVE_FORMAT_GSM610 = 0x0031,
};

enum : uint8_t {
    CODEC_ALAW = 0,
    CODEC_MULAW = 1,
    CODEC_MS_ADPCM = 2,
    CODEC_IMA_ADPCM = 3,
    CODEC_GSM610 = 4,
    CODEC_TRUESPEECH = 5,
    CODEC_COUNT = 6,  // the telephony codecs, each a format of codec_formats
    // The samples kept whole, as the XM holds them (codec_pcm.h): not a format of the codec
    // service, decoded by dravo's own code on every system.
    CODEC_PCM = 6,
    CODEC_BLOCK_KINDS = 7,  // every codec index a sample block may name
};

extern const CodecFormat codec_formats[CODEC_COUNT];
extern const WaveFormat pcm_format;

// Little-endian 16-bit value k of a record's extra bytes.
int16_t codec_extra_word(const CodecFormat* format, int k);
// Reads a Microsoft ADPCM record's coefficient pairs (at most 7) into coefficients; returns
// how many there are.
uint32_t codec_ms_adpcm_coefficients(const CodecFormat* format, int16_t (*coefficients)[2]);
// Decoded samples per codec block (1 for the two G.711 codecs).
uint32_t codec_samples_per_block(const CodecFormat* format);
// Name used in messages and on the command line: "alaw", "mulaw", "ms-adpcm", "ima-adpcm",
// "gsm", "truespeech", "pcm".
const char* codec_name(uint32_t codec);

}  // namespace dravo
