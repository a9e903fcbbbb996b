#include "codec/codec_gsm.h"

#include <algorithm>

#include <gsm.h>

#ifdef DRAVO_GSM_FROM_SOURCE
extern "C" {
#include <private.h>
}
#endif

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

#ifdef DRAVO_GSM_FROM_SOURCE
// The libgsm built from its source (the browser's) decodes a frame from its parameters: they are
// read here, in the wave framing's order, so that the module carries one unpacking of a frame
// instead of libgsm's three (the wave framing's two halves and the plain frame).
struct FrameReader {
    const uint8_t* bytes;
    uint32_t bit;
    word take(uint32_t width) {
        uint32_t value = 0;
        for (uint32_t k = 0; k < width; ++k, ++bit)
            value |= static_cast<uint32_t>(bytes[bit >> 3] >> (bit & 7) & 1) << k;
        return static_cast<word>(value);
    }
};

void decode_frame(gsm state, FrameReader* reader, gsm_signal* samples) {
    static constexpr uint8_t lar_widths[8] = {6, 6, 5, 5, 4, 4, 3, 3};
    word lar[8], lag[4], gain[4], grid[4], peak[4], pulses[13 * 4];
    for (int k = 0; k < 8; ++k) lar[k] = reader->take(lar_widths[k]);
    for (int sub = 0; sub < 4; ++sub) {
        lag[sub] = reader->take(7);
        gain[sub] = reader->take(2);
        grid[sub] = reader->take(2);
        peak[sub] = reader->take(6);
        for (int k = 0; k < 13; ++k) pulses[13 * sub + k] = reader->take(3);
    }
    Gsm_Decoder(state, lar, lag, gain, grid, peak, pulses, samples);
}
#endif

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
#ifdef DRAVO_GSM_FROM_SOURCE
        FrameReader reader{block, 0};
        decode_frame(state, &reader, samples);
        decode_frame(state, &reader, samples + frame_samples);
#else
        gsm_decode(state, block, samples);
        gsm_decode(state, block + 33, samples + frame_samples);
#endif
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
