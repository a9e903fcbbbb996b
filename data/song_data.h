// The packed song carried in the program, as dravo_add_song defines it (cmake/dravo_song.cmake).
#pragma once

#include <cstddef>

extern "C" {
extern const unsigned char song_packed[];
extern const size_t song_packed_size;
}
