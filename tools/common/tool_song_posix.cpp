/*
 * Passes the path, the output, the error buffer and warn straight to xm_song_file_read.
 */
#include "tools/common/tool_song.h"

#include "authoring/xm_song_file.h"

using namespace dravo;

bool tool_read_song(const char* path, SongFile* file, char* error, size_t error_size,
                    void (*warn)(const char* text)) {
    return xm_song_file_read(path, file, error, error_size, warn);
}
