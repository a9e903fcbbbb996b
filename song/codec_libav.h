// GSM 6.10 (the 65-byte, 320-sample wave variant) decoding through libavcodec.
#pragma once

#include <cstdint>

#include "song/codec_format.h"

// Decodes the whole blocks of format (block_align bytes, codec_samples_per_block samples)
// in source with one decoder, so that its state carries from block to block, and writes at most
// destination_samples samples. Returns the number of samples written, or -1 when source is not a
// whole number of blocks, the decoder cannot be opened, or a block does not decode to exactly
// its samples.
int64_t libav_decode_gsm610(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                            int16_t* destination, uint32_t destination_samples);

// Silences libav's own log for the whole process: every failure reaches the caller as a result.
void libav_quiet();

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// A codec context with the packet and the frame that pass through it, freed together.
struct LibavCoder {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~LibavCoder();
    // Allocates all three for codec; false when any of them could not be had.
    bool allocate(const AVCodec* codec);
};

// Reads sample k of channel 0 of a decoded frame in any of libav's sample formats as 16-bit
// PCM: floats are scaled by 32768, rounded to nearest (ties to even) and clipped, wider integers
// keep their top 16 bits.
int16_t libav_frame_sample(const AVFrame* frame, int k);
