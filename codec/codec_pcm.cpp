/*
 * Rebuilds PCM samples from delta-coded data: a running sum, wrapping at 8 or 16 bits, restores
 * each value, with the width chosen by the ratio of decoded to source bytes.
 */
#include "codec/codec_pcm.h"

namespace dravo {

bool pcm_decode(const uint8_t* source, uint32_t source_bytes, int16_t* destination, uint32_t decoded_bytes) {
    if (!pcm_sizes_match(source_bytes, decoded_bytes)) return false;
    if (decoded_bytes == 2 * uint64_t{source_bytes}) {
        uint8_t value = 0;
        for (uint32_t k = 0; k < source_bytes; ++k) {
            value = static_cast<uint8_t>(value + source[k]);
            // The 8-bit sum is read as signed, then scaled by 256: for example, a running value of
            // 0x80 becomes -32768.
            destination[k] = static_cast<int16_t>(static_cast<int8_t>(value) * 256);
        }
        return true;
    }
    uint16_t value = 0;
    for (uint32_t k = 0; k < source_bytes / 2; ++k) {
        value = static_cast<uint16_t>(value + (source[2 * k] | source[2 * k + 1] << 8));
        destination[k] = static_cast<int16_t>(value);
    }
    return true;
}

}  // namespace dravo
