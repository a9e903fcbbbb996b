// A song from a file, as the player takes it: a packed song, or an XM file packed on the way in.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest file taken: every size in both formats and in the player is 32 bits.
constexpr uint64_t song_file_max = uint64_t{1} << 31;

// A checked packed stream in a block of mem_alloc_zeroed, which its reader gives back (mem_free).
struct SongFile {
    uint8_t* stream;
    uint32_t size;
};

// Reads the regular file at path and turns it into a checked packed stream: a file that begins as
// an XM file does is packed with the packer's defaults (so it sounds as its packed form will), any
// other is taken as a packed song. False with error[error_size] saying why, cut to fit (cannot be
// read, not a regular file, a fault the XM reader, the packer or the stream check names). For an
// XM file warn, when not null, is called with each thing the reader and the packer warn of, and
// where the song plays differently from a tracker (dravo-pack check tells that of a packed file).
bool song_file_read(const char* path, SongFile* file, char* error, size_t error_size,
                    void (*warn)(const char* text));

// Whether bytes begin as an XM file does ("Extended Module: ", in any case).
bool song_file_starts_as_xm(const uint8_t* bytes, size_t size);
