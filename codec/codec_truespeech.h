// DSP Group TrueSpeech decoding: 32-byte frames of 240 samples at 8,000 samples per second,
// equal bit for bit to FFmpeg's decoder. A frame codes eight reflection coefficients, and for each
// of its four 60-sample subframes a two-tap long-term predictor and seven pulses; the decoder
// rebuilds the excitation, runs the synthesis filter and a post filter.
#pragma once

#include <cstdint>

namespace dravo {

constexpr uint32_t TRUESPEECH_FRAME_BYTES = 32;
constexpr uint32_t TRUESPEECH_FRAME_SAMPLES = 240;
constexpr uint32_t TRUESPEECH_HISTORY = 146;  // past excitation the long-term predictor reaches

// What one frame leaves for the next. A zero-initialised record (TrueSpeechDecoder{}) is the
// state before the first frame of a stream.
struct TrueSpeechDecoder {
    int16_t excitation[TRUESPEECH_HISTORY];  // oldest first
    int16_t previous_lpc[8];                 // the last frame's filter, Q12
    int16_t synthesis_memory[8];             // newest first, as are the two below
    int16_t zero_memory[8];
    int16_t pole_memory[8];
};

// Decodes one frame of TRUESPEECH_FRAME_BYTES bytes into TRUESPEECH_FRAME_SAMPLES samples. Any
// bytes at all decode; none is read or written outside the two buffers.
void truespeech_decode_frame(TrueSpeechDecoder* decoder, const uint8_t* frame, int16_t* out);

// Decodes the whole frames in source with one decoder, so that its state carries from frame to
// frame, and writes at most destination_samples samples. Returns the number of samples written,
// or -1 when source_bytes is not a whole number of frames.
int64_t truespeech_decode(const uint8_t* source, uint32_t source_bytes, int16_t* destination,
                          uint32_t destination_samples);

}  // namespace dravo
