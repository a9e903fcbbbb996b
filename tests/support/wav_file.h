// A tiny RIFF/WAV reader and writer for tests that hand audio to command-line tools and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavFile {
    uint16_t format_tag = 1;
    uint16_t channels = 1;
    uint32_t samples_per_second = 8000;
    uint32_t average_bytes_per_second = 16000;
    uint16_t block_align = 2;
    uint16_t bits_per_sample = 16;
    std::vector<uint8_t> extra;  // the bytes after the count of extra bytes in the fmt chunk
    std::vector<uint8_t> data;   // the data chunk
};

// Reads a WAV file's fmt and data chunks, skipping any other chunk. False with a message in
// *error when the file cannot be read or has no fmt or data chunk.
bool wav_read(const std::string& path, WavFile* wav, std::string* error);
// Writes a fmt chunk (with the count of extra bytes and the extra bytes whenever the format is
// not plain PCM) and a data chunk. False when the file cannot be written.
bool wav_write(const std::string& path, const WavFile& wav);
// A 16-bit mono PCM WAV around samples.
WavFile wav_pcm16(const std::vector<int16_t>& samples, uint32_t samples_per_second = 8000);
// The data chunk read as 16-bit little-endian samples.
std::vector<int16_t> wav_samples16(const WavFile& wav);
// Little-endian 16-bit value k of the extra bytes (0 past their end).
uint16_t wav_extra_word(const WavFile& wav, size_t k);
