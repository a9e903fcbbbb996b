#include <cstdio>

#include "app/key_wait.h"
#include "data/song_data.h"
#include "output/device.h"
#include "output/output.h"
#include "output/player.h"
#include "song/song.h"

int main() {
    std::fputs("dravo - bedre enn deg i hvertfall!!", stdout);
    std::fflush(stdout);
    key_wait_setup();
    audio_device = platform_audio_device;
    if (!output_open(44100)) {
        std::fprintf(stderr, "\ndravo: the audio device cannot be opened: %s\n", output_error);
        output_close();
        return 1;
    }
    Song* song = song_load(song_packed);
    if (song == nullptr) {
        std::fprintf(stderr, "\ndravo: the carried song cannot be decoded: %s\n", song_error);
        output_close();
        return 1;
    }
    player_start(song, 192);
    key_wait_escape();
    song_release(song);  // stops the render thread first
    output_close();      // the sound stops here
    return 0;
}
