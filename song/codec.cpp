// Placeholder dispatch until the remaining decoders land: G.711 only.
#include "song/codec.h"

#include "song/codec_g711.h"

int64_t codec_convert(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                      int16_t* destination, uint32_t destination_bytes) {
    const uint16_t tag = format->wave.format_tag;
    if (tag != WAVE_FORMAT_ALAW && tag != WAVE_FORMAT_MULAW) return -1;
    uint32_t count = source_bytes;
    if (count > destination_bytes / 2) count = destination_bytes / 2;
    for (uint32_t k = 0; k < count; ++k)
        destination[k] = tag == WAVE_FORMAT_ALAW ? alaw_to_pcm(source[k]) : mulaw_to_pcm(source[k]);
    return static_cast<int64_t>(count) * 2;
}
