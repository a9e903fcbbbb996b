#include "codec/codec_gsm.h"

#include <algorithm>

#include <gsm.h>

namespace dravo {

namespace {

constexpr uint32_t frame_samples = 160;
constexpr uint32_t block_bytes = 65;
constexpr uint32_t block_samples = 2 * frame_samples;

// A libgsm state in the wave framing: its frames alternate between the two halves of a block,
// the first 32 bytes and a nibble, then the nibble's other half and 32 bytes.
gsm create_wave_state() {
    gsm state = gsm_create();
    int one = 1;
    if (state != nullptr) gsm_option(state, GSM_OPT_WAV49, &one);
    return state;
}

}  // namespace

int64_t gsm610_decode(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                      int16_t* destination, uint32_t destination_samples) {
    if (format->wave.block_align != block_bytes || codec_samples_per_block(format) != block_samples ||
        source_bytes % block_bytes != 0)
        return -1;
    gsm state = create_wave_state();
    if (state == nullptr) return -1;
    uint32_t written = 0;
    for (uint32_t offset = 0; offset < source_bytes && written < destination_samples; offset += block_bytes) {
        // libgsm takes no const input, but only reads it
        auto* block = const_cast<gsm_byte*>(source + offset);
        gsm_signal samples[block_samples];
        // in the wave framing every bit pattern is a frame: decoding cannot fail
        gsm_decode(state, block, samples);
        gsm_decode(state, block + 33, samples + frame_samples);
        const uint32_t count = std::min(block_samples, destination_samples - written);
        std::copy(samples, samples + count, destination + written);
        written += count;
    }
    gsm_destroy(state);
    return written;
}

bool gsm610_encode(const int16_t* pcm, uint32_t blocks, std::vector<uint8_t>* out) {
    gsm state = create_wave_state();
    if (state == nullptr) return false;
    for (uint32_t b = 0; b < blocks; ++b) {
        gsm_signal samples[block_samples];  // libgsm takes no const input
        std::copy(pcm + static_cast<size_t>(b) * block_samples,
                  pcm + static_cast<size_t>(b + 1) * block_samples, samples);
        gsm_byte block[block_bytes] = {};
        gsm_encode(state, samples, block);
        gsm_encode(state, samples + frame_samples, block + 32);
        out->insert(out->end(), block, block + block_bytes);
    }
    gsm_destroy(state);
    return true;
}

}  // namespace dravo
