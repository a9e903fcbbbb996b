#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/key_wait.h"
#include "app/read_song.h"
#include "app/terminal.h"
#include "base/terminal.h"
#include "data/song_data.h"
#include "output/device.h"
#include "output/output.h"
#include "output/player.h"
#include "song/song.h"
#include "base/standard_output.h"

namespace {

constexpr char usage[] =
    "usage: dravo [SONG]\n"
    "\n"
    "Plays a song in an endless loop until Escape is pressed (or Ctrl-C, or SIGTERM).\n"
    "Without SONG it plays the song built into the program. SONG is a packed song (see\n"
    "dravo-pack) or an XM file, which is packed in memory with dravo-pack pack's defaults, so\n"
    "it sounds as its packed form will; the packer's warnings, among them where dravo plays the\n"
    "song differently from a tracker, go to stderr. With SONG, on a terminal, the line under\n"
    "the banner shows the order position, row and time of what is sounding.\n"
    "\n"
    "SDL_AUDIODRIVER chooses the audio driver (e.g. disk, with SDL_DISKAUDIOFILE).\n";

// A few times a second: often enough to follow the rows, rarely enough to cost nothing.
constexpr int status_period_ms = 200;

// Cut to one column less than the terminal is wide: a line that reaches the last column wraps on
// some terminals, and each redraw would then pile up a line below the last.
void print_status() {
    const SyncEntry now = player_sounding();
    const int32_t seconds = now.elapsed_ms / 1000;
    char line[64];
    int length = std::snprintf(line, sizeof line, "order %3u  row %3u  %d:%02d.%d", now.order_position,
                               now.row, seconds / 60, seconds % 60, now.elapsed_ms % 1000 / 100);
    const int columns = terminal_columns();
    if (columns > 0) length = std::min(length, columns - 1);
    std::printf("\r%.*s\033[K", length, line);
    std::fflush(stdout);
}

const char* song_path;  // null for the carried song

void print_warning(const char* text) { std::fprintf(stderr, "dravo: %s: warning: %s\n", song_path, text); }

int play(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(usage, stdout);
            return stdout_finish("dravo", 0);
        }
        if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "dravo: unknown option %s (see dravo --help)\n", arg);
            return 2;
        }
        if (song_path != nullptr && song_path[0] != '\0') {
            std::fprintf(stderr, "dravo: one song at a time (see dravo --help)\n");
            return 2;
        }
        song_path = arg;
    }
    if (song_path != nullptr && song_path[0] == '\0') song_path = nullptr;
    SongFile file{};
    if (song_path != nullptr) {
        char error[1024];
        if (!app_read_song(song_path, &file, error, sizeof error, print_warning)) {
            std::fprintf(stderr, "dravo: %s: %s\n", song_path, error);
            return 1;
        }
    }
    const bool status = song_path != nullptr && terminal_on_stdout();

    // before the banner: a signal that ends the program once it is visible ends it cleanly
    key_wait_setup();
    // The banner and the status line are for a person watching; the sound is what the program
    // is for, so a write to standard output that fails (closed, a full disk) never stops it and
    // leaves the exit status to the playback.
    std::fputs("dravo - bedre enn deg i hvertfall!!", stdout);
    std::fflush(stdout);
    audio_device = platform_audio_device;
    if (!output_open(44100)) {
        std::fprintf(stderr, "\ndravo: the audio device cannot be opened: %s\n", output_error);
        output_close();
        return 1;
    }
    Song* song = song_load(file.stream == nullptr ? song_packed : file.stream);
    if (song == nullptr) {
        std::fprintf(stderr, "\ndravo: the %s cannot be decoded: %s\n",
                     file.stream == nullptr ? "carried song" : "song", song_error);
        output_close();
        mem_free(file.stream);
        return 1;
    }
    player_start(song, initial_global_volume);
    if (status) {
        std::fputs("\n", stdout);
        key_wait_open();
        do print_status();
        while (!key_wait_for(status_period_ms));
        key_wait_close();
        std::fputs("\n", stdout);
    } else {
        key_wait_escape();
    }
    song_release(song);  // stops the render thread first
    output_close();      // the sound stops here
    mem_free(file.stream);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return play(argc, argv); }
