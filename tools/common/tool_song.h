// A song file as the tools take it, as dravo SONG does: on Linux an XM file, packed on the way in
// with its samples kept whole (as dravo-pack pack --codec pcm packs it), or a packed song
// (tool_song_posix.cpp); on Windows a packed song only, since the encoders serve Linux
// (tool_song_win.cpp).
#pragma once

#include <cstddef>

#include "song/song_file.h"

// A checked packed stream in *file, or false with error[error_size] saying why. warn, when not
// null, is called with each warning of the XM reader and the packer.
bool tool_read_song(const char* path, dravo::SongFile* file, char* error, size_t error_size,
                    void (*warn)(const char* text));
