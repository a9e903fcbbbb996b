// The packed song carried in the program.
#pragma once

#include <cstdint>

extern const uint8_t song_packed[];
extern const uint32_t song_packed_size;
