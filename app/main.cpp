#include <cstdio>
#include <exception>

#include "app/key_wait.h"
#include "data/song_data.h"
#include "output/device.h"
#include "output/output.h"
#include "output/player.h"
#include "song/song.h"

namespace {

int play() {
    // before the banner: a signal that ends the program once it is visible ends it cleanly
    key_wait_setup();
    std::fputs("dravo - bedre enn deg i hvertfall!!", stdout);
    std::fflush(stdout);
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

}  // namespace

int main() {
    try {
        return play();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\ndravo: %s\n", e.what());
        return 1;
    }
}
