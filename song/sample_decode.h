// Turns one packed sample block into playable PCM: decode, gain, loop cross-fade.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravo {

// Zero bytes after every decoded sample: 512 samples of slack for the mixer's look-ahead.
constexpr uint32_t sample_spare_bytes = 1024;

struct SampleDecodeRequest {
    uint32_t loop_start;         // in: first sample of the loop
    uint32_t loop_end;           // in: first sample after the loop
    uint32_t loop_type;          // in: loop bits AND 3; 0 means no loop
    uint32_t sample_count;       // out: decoded_bytes / 2
    int16_t* data;               // out: sample_count samples and 512 zero spare samples
    const uint8_t* source;       // in: the codec data
    uint32_t decoded_bytes;      // in
    uint32_t source_bytes;       // in
    uint32_t codec;              // in: index into codec_formats
    uint32_t crossfade_percent;  // in: 0..255, above 100 counts as 100
    uint32_t gain;               // in: factor (gain + 16) / 16
};

// The request for a stored sample: its codec block (the 11-byte head of decoded bytes, source
// bytes, codec, cross-fade and gain, then the codec data) and its stored loop fields.
SampleDecodeRequest sample_decode_request(const uint8_t* block, uint32_t loop_start, uint32_t loop_end,
                                          uint8_t loop_bits);

// Fills data and sample_count. Returns false, with error naming the fault, when the codec
// index is unknown, the codec data is not a whole number of blocks, or the conversion fails;
// data is then still a valid zero-filled buffer owned by the caller; or when there is no memory
// for the decoded samples, data then being null.
bool sample_decode(SampleDecodeRequest* request, char* error, size_t error_size);

// The gain pass alone: each sample times (gain + 16) / 16, clipped, ties to even.
void sample_apply_gain(int16_t* data, uint32_t count, uint32_t gain);
// The loop cross-fade alone (no-op when loop_type or crossfade_percent is 0).
void sample_crossfade(int16_t* data, uint32_t count, uint32_t loop_start, uint32_t loop_end,
                      uint32_t loop_type, uint32_t crossfade_percent);

}  // namespace dravo
