#include <cstdio>

#include "lib/read_song.h"

namespace dravo {

// A page has no file system to open a path in: it fetches the file (or reads a File the user
// chose) and gives the bytes to dravo_open; an .xm goes through dravo.pack first.
bool library_read_song(const char* path, SongFile* file, char* error, size_t error_size,
                       void (*warn)(const char* text)) {
    (void)file;
    (void)warn;
    std::snprintf(error, error_size,
                  "%s: the browser has no file system: fetch the file and open its bytes with dravo_open", path);
    return false;
}

}  // namespace dravo
