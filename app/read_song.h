// The song file named on dravo's command line, read as each system's player takes it: on Linux an
// XM file (packed on the way in, with the packer's warnings) or a packed song (read_song_posix.cpp);
// on Windows a packed song only, since the packer serves the Linux tools (read_song_win.cpp).
#pragma once

#include <cstddef>

#include "song/song_file.h"

// A checked packed stream in *file, or false with error[error_size] saying why. warn, when not
// null, is called with each warning of the packer.
bool app_read_song(const char* path, SongFile* file, char* error, size_t error_size,
                   void (*warn)(const char* text));
