// Encoders for the packed song's codecs: our own for G.711 and the two ADPCMs, so that each
// predictor is its decoder's, step for step; libgsm's for GSM 6.10.
#include "authoring/codec_encode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "codec/codec_adpcm.h"
#include "codec/codec_format.h"
#include "codec/codec_g711.h"
#include "codec/codec_gsm.h"

namespace dravo {

namespace {

// Each sample becomes exactly one byte through compress, so out ends up the same length as pcm.
void encode_g711(uint8_t (*compress)(int16_t), const std::vector<int16_t>& pcm, std::vector<uint8_t>* out) {
    out->resize(pcm.size());
    std::transform(pcm.begin(), pcm.end(), out->begin(), compress);
}

void encode_ms_adpcm(const CodecFormat* format, const std::vector<int16_t>& pcm, uint32_t blocks,
                     std::vector<uint8_t>* out) {
    int16_t coefficients[7][2];
    // The pair count returned here goes with the table to every block, so the block encoder
    // chooses only among the pairs the format declares.
    const uint32_t count = codec_ms_adpcm_coefficients(format, coefficients);
    const uint32_t block_bytes = format->wave.block_align;
    const uint32_t block_samples = codec_samples_per_block(format);
    // Blocks are coded independently, block_samples samples into block_bytes bytes each, so pcm
    // must already hold blocks * block_samples samples; codec_encode pads it.
    out->assign(static_cast<size_t>(blocks) * block_bytes, 0);
    for (uint32_t b = 0; b < blocks; ++b)
        ms_adpcm_encode_block(pcm.data() + static_cast<size_t>(b) * block_samples, block_bytes, coefficients,
                              count, out->data() + static_cast<size_t>(b) * block_bytes);
}

// Each sample takes the code whose decoded value lies nearest to it (the lowest code on a tie);
// the step index carries over from block to block.
void encode_ima_adpcm(const int16_t* pcm, uint32_t blocks, uint32_t block_bytes, uint32_t block_samples,
                      std::vector<uint8_t>* out) {
    out->assign(static_cast<size_t>(blocks) * block_bytes, 0);
    int32_t step_index = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const int16_t* samples = pcm + static_cast<size_t>(b) * block_samples;
        uint8_t* block = out->data() + static_cast<size_t>(b) * block_bytes;
        // The header keeps the first sample whole, little-endian in bytes 0 and 1, the running
        // step index in byte 2 and a zero in byte 3, so coding starts at k = 1.
        block[0] = static_cast<uint8_t>(samples[0]);
        block[1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[0]) >> 8);
        block[2] = static_cast<uint8_t>(step_index);
        block[3] = 0;
        ImaState state{samples[0], step_index};
        for (uint32_t k = 1; k < block_samples; ++k) {
            uint8_t best_code = 0;
            ImaState best_state{};
            int32_t best_error = INT32_MAX;
            // Each of the 16 codes is tried on a copy of the state, because a step moves both the
            // predictor and the step index; only the winner's state is kept.
            for (uint8_t code = 0; code < 16; ++code) {
                ImaState trial = state;
                const int32_t error = std::abs(ima_adpcm_step(&trial, code) - samples[k]);
                if (error < best_error) {
                    best_error = error;
                    best_code = code;
                    best_state = trial;
                }
            }
            // Carrying the chosen trial's state forward keeps the encoder's predictor equal to
            // what the decoder rebuilds from the same codes. For example, k = 1 goes to the low
            // nibble of byte 4, k = 2 to its high nibble and k = 3 to byte 5.
            state = best_state;
            // sample k sits in byte 4 + (k - 1) / 2, the odd ones in the low nibble
            block[4 + (k - 1) / 2] |= static_cast<uint8_t>(k & 1 ? best_code : best_code << 4);
        }
        step_index = state.step_index;
    }
}

}  // namespace

// Checks the index, refuses TrueSpeech, then pads with zeros to whole blocks before dispatching.
// With 500-sample blocks, 1001 samples make 3 blocks, the last holding 499 zeros.
bool codec_encode(uint32_t codec, const int16_t* pcm, uint32_t count, std::vector<uint8_t>* out,
                  uint32_t* decoded_bytes, std::string* error) {
    out->clear();
    *decoded_bytes = 0;
    if (codec >= CODEC_COUNT) {
        *error =
            "codec index " + std::to_string(codec) + " is not one of 0.." + std::to_string(CODEC_COUNT - 1);
        return false;
    }
    if (codec == CODEC_TRUESPEECH) {
        *error = "TrueSpeech has no encoder: its samples can only be carried over from existing data";
        return false;
    }
    const CodecFormat* format = &codec_formats[codec];
    const uint32_t block_bytes = format->wave.block_align;
    const uint32_t block_samples = codec_samples_per_block(format);
    // The rounding up is done in 64 bits so that count + block_samples - 1 cannot wrap.
    const uint32_t blocks =
        static_cast<uint32_t>((static_cast<uint64_t>(count) + block_samples - 1) / block_samples);
    std::vector<int16_t> padded(static_cast<size_t>(blocks) * block_samples, 0);
    std::copy(pcm, pcm + count, padded.begin());
    // No samples means no blocks: success with out empty and *decoded_bytes left at 0.
    if (blocks == 0) return true;

    switch (codec) {
        case CODEC_ALAW: encode_g711(pcm_to_alaw, padded, out); break;
        case CODEC_MULAW: encode_g711(pcm_to_mulaw, padded, out); break;
        case CODEC_MS_ADPCM: encode_ms_adpcm(format, padded, blocks, out); break;
        case CODEC_IMA_ADPCM: encode_ima_adpcm(padded.data(), blocks, block_bytes, block_samples, out); break;
        case CODEC_GSM610:
            if (!gsm610_encode(padded.data(), blocks, out)) {
                *error = "cannot create a GSM 6.10 encoder";
                // Partial GSM output is dropped, so on this failure the caller sees an empty out.
                out->clear();
                return false;
            }
            break;
    }
    *decoded_bytes = blocks * block_samples * 2;
    return true;
}

// Differences wrap modulo 2^16, starting from 0, so the first value is stored as itself. 16-bit
// samples 100 then 90 store 100 and 65526, as bytes 64 00 then F6 FF. In 8-bit mode only the low
// byte of each difference is kept.
void pcm_encode(const int16_t* pcm, uint32_t count, bool eight_bit, std::vector<uint8_t>* out,
                uint32_t* decoded_bytes) {
    out->clear();
    // Reserves the exact output size: one byte per sample at 8 bits, two at 16.
    out->reserve(eight_bit ? count : 2 * size_t{count});
    uint16_t previous = 0;
    for (uint32_t k = 0; k < count; ++k) {
        // Integer division truncates toward zero, so the 8-bit value is exact only when
        // pcm_fits_eight_bits holds.
        const auto value = static_cast<uint16_t>(eight_bit ? pcm[k] / 256 : pcm[k]);
        const auto difference = static_cast<uint16_t>(value - previous);
        out->push_back(static_cast<uint8_t>(difference & 0xFF));
        if (!eight_bit) out->push_back(static_cast<uint8_t>(difference >> 8));
        previous = value;
    }
    *decoded_bytes = 2 * count;
}

// A negative multiple of 256 also leaves remainder 0, so -512 passes; an empty input passes too.
bool pcm_fits_eight_bits(const int16_t* pcm, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
        if (pcm[k] % 256 != 0) return false;
    return true;
}

}  // namespace dravo
