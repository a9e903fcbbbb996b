/*
 * Reads the path only as a packed song; warn is accepted but never called.
 */
#include "tools/common/tool_song.h"

using namespace dravo;

bool tool_read_song(const char* path, SongFile* file, char* error, size_t error_size,
                    void (*warn)(const char* text)) {
    (void)warn;
    return song_file_read_packed(path, file, error, error_size);
}
