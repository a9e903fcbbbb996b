// Encoders for the packed song's codecs, TrueSpeech aside (it has none), used by the packer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encodes count samples of 16-bit mono PCM into whole blocks of the codec (an index into
// codec_formats), the last block padded with silence. Sets *decoded_bytes to the byte length of
// the PCM that the blocks decode to (blocks x samples per block x 2). Returns false with a message
// in *error when the codec has no encoder (TrueSpeech) or encoding fails.
bool codec_encode(uint32_t codec, const int16_t* pcm, uint32_t count, std::vector<uint8_t>* out,
                  uint32_t* decoded_bytes, std::string* error);
