/*
 * Hands every read straight to xm_song_file_read, passing the caller's error buffer and warning
 * callback through unchanged.
 */
#include "authoring/xm_song_file.h"
#include "lib/read_song.h"

namespace dravo {

bool library_read_song(const char* path, SongFile* file, char* error, size_t error_size,
                       void (*warn)(const char* text)) {
    return xm_song_file_read(path, file, error, error_size, warn);
}

}  // namespace dravo
