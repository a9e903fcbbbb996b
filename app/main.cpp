#include <cstdio>

#include "data/song_data.h"
#include "song/song.h"

int main() {
    std::fputs("dravo - bedre enn deg i hvertfall!!", stdout);
    std::fflush(stdout);
    Song* song = song_load(song_packed);
    if (song == nullptr) {
        std::fprintf(stderr, "\ndravo: the carried song cannot be decoded: %s\n", song_error);
        return 1;
    }
    song_release(song);
    return 0;
}
