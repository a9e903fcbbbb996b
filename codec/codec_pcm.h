// The samples kept whole: 8- or 16-bit PCM as the XM holds it, each value stored as its
// difference from the one before (mod 256 or 65536, the first from 0), as XM files store them,
// since the differences of a sound compress better than its values. The width is the block's
// own: codec data of n bytes decoding to 2n bytes is 8-bit, to n bytes 16-bit little-endian.
#pragma once

#include <cstdint>

namespace dravo {

// Decodes pcm codec data of source_bytes bytes into decoded_bytes bytes of 16-bit samples (8-bit
// values scaled by 256). False when decoded_bytes is neither twice source_bytes nor, for an even
// source_bytes, source_bytes itself.
bool pcm_decode(const uint8_t* source, uint32_t source_bytes, int16_t* destination, uint32_t decoded_bytes);
// Whether a block of source_bytes of pcm data may decode to decoded_bytes.
inline bool pcm_sizes_match(uint32_t source_bytes, uint32_t decoded_bytes) {
    return uint64_t{decoded_bytes} == 2 * uint64_t{source_bytes} ||
           (decoded_bytes == source_bytes && source_bytes % 2 == 0);
}

}  // namespace dravo
