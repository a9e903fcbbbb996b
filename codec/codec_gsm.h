// GSM 6.10 in the wave framing (65-byte blocks of two 160-sample frames) through libgsm, the
// reference implementation. Windows carries no libgsm: its decoder there always fails
// (codec_gsm_win.cpp), and the system's codec service decodes GSM 6.10.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/codec_format.h"

namespace dravo {

// Decodes the whole blocks of format in source with one decoder, so that its state carries from
// block to block, and writes at most destination_samples samples. Returns the number of samples
// written, or -1 when source is not a whole number of blocks or no decoder can be had.
int64_t gsm610_decode(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                      int16_t* destination, uint32_t destination_samples);

// Encodes blocks x 320 samples of pcm into blocks x 65 bytes at the end of out with one encoder.
// False when no encoder can be had.
bool gsm610_encode(const int16_t* pcm, uint32_t blocks, std::vector<uint8_t>* out);

}  // namespace dravo
