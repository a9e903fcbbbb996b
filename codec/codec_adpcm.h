// Microsoft and IMA ADPCM, mono, one block at a time, following the reference algorithms
// bit for bit; and a Microsoft ADPCM encoder.
#pragma once

#include <cstdint>

namespace dravo {

// Decodes one Microsoft ADPCM block of block_bytes bytes (7-byte head, then two samples per byte)
// into 2 + 2 x (block_bytes - 7) samples. coefficients holds coefficient_count pairs; a block
// naming a pair past them uses pair 0. Returns the number of samples written, 0 when block_bytes
// is below 7.
uint32_t ms_adpcm_decode_block(const uint8_t* block, uint32_t block_bytes, const int16_t (*coefficients)[2],
                               uint32_t coefficient_count, int16_t* out);

// Encodes 2 + 2 x (block_bytes - 7) samples into one Microsoft ADPCM block of block_bytes bytes
// (at least 7). Tries every coefficient pair and a range of initial steps, codes each sample with
// the nibble whose decoded value lies nearest, and keeps the choice with the smallest squared
// error.
void ms_adpcm_encode_block(const int16_t* samples, uint32_t block_bytes, const int16_t (*coefficients)[2],
                           uint32_t coefficient_count, uint8_t* block);

// The Microsoft ADPCM predictor state carried from one sample to the next; shared by decoder
// and encoder.
struct MsAdpcmState {
    int32_t coefficient1;
    int32_t coefficient2;
    int32_t delta;
    int32_t sample1;  // the latest sample
    int32_t sample2;  // the one before it
};
// The prediction for the next sample.
int32_t ms_adpcm_predict(const MsAdpcmState* state);
// Applies one 4-bit code to the state and returns the new sample.
int16_t ms_adpcm_step(MsAdpcmState* state, uint8_t code);

// Decodes one IMA ADPCM block of block_bytes bytes (4-byte head, then two samples per byte, low
// nibble first) into 1 + 2 x (block_bytes - 4) samples. Returns the number of samples written, 0
// when block_bytes is below 4.
uint32_t ima_adpcm_decode_block(const uint8_t* block, uint32_t block_bytes, int16_t* out);

// The IMA predictor state carried from one sample to the next; shared by decoder and encoder so
// that the two never drift apart.
struct ImaState {
    int32_t value;
    int32_t step_index;  // 0..88
};
// Applies one 4-bit code to the state and returns the new value.
int16_t ima_adpcm_step(ImaState* state, uint8_t code);

}  // namespace dravo
