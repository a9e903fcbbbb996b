#include "song/song_file.h"

#include <cctype>

bool song_file_starts_as_xm(const uint8_t* bytes, size_t size) {
    static constexpr char id[] = "extended module: ";
    if (size < sizeof id - 1) return false;
    for (size_t k = 0; k + 1 < sizeof id; ++k)
        if (std::tolower(bytes[k]) != id[k]) return false;
    return true;
}
