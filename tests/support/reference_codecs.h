// Codec data for the reference codecs: WAV files with the song's own format records, sox's
// decoding of them, and pseudo-random codec bytes. Linux only (sox).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/wav_file.h"

// A WAV file of codec data in one of codec_formats, its format record as the song carries it.
WavFile coded_wav(uint32_t codec, const std::vector<uint8_t>& data);

// sox's 16-bit decoding of a coded WAV file; false with sox's or the reader's message in *error.
bool sox_decode(const WavFile& coded, std::vector<int16_t>* pcm, std::string* error);

// count bytes from a linear congruential generator started at seed.
std::vector<uint8_t> pseudo_random_bytes(size_t count, uint32_t seed);
