/*
 * Reads the path only with song_file_read_packed; warn is never passed on, since that reader takes
 * no callback.
 */
#include "lib/read_song.h"

namespace dravo {

bool library_read_song(const char* path, SongFile* file, char* error, size_t error_size,
                       void (*warn)(const char* text)) {
    (void)warn;
    return song_file_read_packed(path, file, error, error_size);
}

}  // namespace dravo
