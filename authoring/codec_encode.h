// Encoders for the packed song's codecs, TrueSpeech aside (it has none), used by the packer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dravo {

// Encodes count samples of 16-bit mono PCM into whole blocks of the codec (an index into
// codec_formats), the last block padded with silence. Sets *decoded_bytes to the byte length of
// the PCM that the blocks decode to (blocks x samples per block x 2). Returns false with a message
// in *error when the codec has no encoder (TrueSpeech) or encoding fails.
bool codec_encode(uint32_t codec, const int16_t* pcm, uint32_t count, std::vector<uint8_t>* out,
                  uint32_t* decoded_bytes, std::string* error);

// The samples kept whole (CODEC_PCM): count samples as 8-bit values (each sample divided by 256,
// which the caller vouches is exact) or 16-bit ones, each stored as its difference from the one
// before, as pcm_decode reads them. *decoded_bytes is twice count.
void pcm_encode(const int16_t* pcm, uint32_t count, bool eight_bit, std::vector<uint8_t>* out,
                uint32_t* decoded_bytes);
// Whether every sample is a multiple of 256, so that 8 bits hold it whole.
bool pcm_fits_eight_bits(const int16_t* pcm, uint32_t count);

}  // namespace dravo
