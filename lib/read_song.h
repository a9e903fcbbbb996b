// A song file as dravo_open_file takes it on each system: on Linux an XM file (packed on the way
// in, with the packer's warnings) or a packed song (read_song_posix.cpp); on Windows a packed song
// only, since the packer serves the Linux tools (read_song_win.cpp); in the browser none, since a
// page has no file system (read_song_web.cpp).
#pragma once

#include <cstddef>

#include "song/song_file.h"

namespace dravo {

// A checked packed stream in *file, or false with error[error_size] saying why. warn, when not
// null, is called with each warning of the XM reader and the packer.
bool library_read_song(const char* path, SongFile* file, char* error, size_t error_size,
                       void (*warn)(const char* text));

}  // namespace dravo
