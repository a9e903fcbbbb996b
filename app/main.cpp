// dravo, the program: a client of the library (include/dravo.h) like any other, playing the song
// it carries (song_packed, from dravo_add_song) or the one named on its command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/controls.h"
#include "app/key_wait.h"
#include "app/meters.h"
#include "app/standard_output.h"
#include "app/terminal.h"
#include "include/dravo.h"
#include "song_packed.h"

namespace {

constexpr char usage[] =
    "usage: dravo [SONG] [--loops N] [--meters]\n"
    "       dravo --help | --version\n"
    "\n"
    "Plays a song in an endless loop (or for --loops N passes) until Escape is pressed (or\n"
    "Ctrl-C, or SIGTERM).\n"
    "Without SONG it plays the song built into the program. SONG is a packed song (see\n"
    "dravo-pack) or an XM file, which is packed in memory as dravo-pack pack --codec pcm packs\n"
    "it, its samples kept whole: it sounds as the tracker played it. The packer's warnings go to\n"
    "stderr. With SONG, on a terminal, the line under the banner shows the order position, row\n"
    "and time of what is sounding, the volume, and whether it is paused and which channels are\n"
    "muted; these keys steer it:\n"
    "\n"
    "  Space        pause, resume\n"
    "  Left, Right  5 s back, forward (back no further than the start)\n"
    "  Up, Down     the start of the previous, next order position\n"
    "  +, -         volume up, down, in steps of 10% (from 100%)\n"
    "  1 .. 9, 0    mute or unmute channel 1 .. 9, 10\n"
    "  Escape, q    quit\n"
    "\n"
    "  --loops N  play N passes of the song, then exit with status 0; a pass runs until the song\n"
    "             starts over (the end of its order list, or a jump back to a row it has played).\n"
    "             0 plays endlessly, as without the option\n"
    "  --meters   with SONG, on a terminal: under that line, a bar per channel that a note\n"
    "             sets from its volume as it is heard and that falls off over 300 ms\n"
    "  --version  print the version and exit\n"
    "\n"
    "SDL_AUDIODRIVER chooses the audio driver (e.g. disk, with SDL_DISKAUDIOFILE).\n";

constexpr uint32_t rate = 44100;
// A few times a second: often enough to follow the rows, rarely enough to cost nothing. The
// meters move with the notes, so they are drawn more often.
constexpr int status_period_ms = 200;
constexpr int meters_period_ms = 40;

const char* song_path;  // null for the carried song
Meters meters;
Controls controls;

// Cut to one column less than the terminal is wide: a line that reaches the last column wraps on
// some terminals, and each redraw would then pile up a line below the last.
int line_length(int length) {
    const int columns = terminal_columns();
    return columns > 0 ? std::min(length, columns - 1) : length;
}

void print_status(DravoPlayer* player, bool with_meters) {
    DravoPosition now{};
    dravo_position(player, &now);
    const int32_t seconds = now.elapsed_ms / 1000;
    char line[160];
    int length = std::snprintf(line, sizeof line, "order %3d  row %3d  %d:%02d.%d", now.order, now.row,
                               seconds / 60, seconds % 60, now.elapsed_ms % 1000 / 100);
    length += controls_format(&controls, line + length, sizeof line - static_cast<size_t>(length));
    std::printf("\r%.*s\033[K", line_length(length), line);
    if (with_meters) {
        DravoEvent events[64];
        size_t count;
        do {
            count = dravo_events(player, events, 64);
            for (size_t k = 0; k < count; ++k) meters_take(&meters, events[k]);
        } while (count == 64);
        char bars[meter_channels_max * (meter_cells + 1) + 1];
        const int bars_length = meters_format(&meters, now.frame, bars, sizeof bars);
        // the bars on the line below, then back up to the status line for the next redraw
        std::printf("\n%.*s\033[K\r\033[A", line_length(bars_length), bars);
    }
    std::fflush(stdout);
}

void print_warning(const char* text) { std::fprintf(stderr, "dravo: %s: warning: %s\n", song_path, text); }

// A pass count for --loops: a whole number from 0 to what dravo_set_loops takes.
bool parse_loops(const char* text, int32_t* passes) {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || value > INT32_MAX) return false;
    *passes = static_cast<int32_t>(value);
    return true;
}

int play(int argc, char** argv) {
    bool meters_asked = false;
    int32_t passes = 0;  // 0: endless
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(usage, stdout);
            return app_stdout_finish("dravo", 0);
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("dravo %s\n", dravo_version());
            return app_stdout_finish("dravo", 0);
        }
        if (std::strcmp(arg, "--meters") == 0) {
            meters_asked = true;
            continue;
        }
        if (std::strcmp(arg, "--loops") == 0) {
            if (k + 1 >= argc) {
                std::fprintf(stderr, "dravo: --loops needs a number of passes (see dravo --help)\n");
                return 2;
            }
            if (!parse_loops(argv[k + 1], &passes)) {
                std::fprintf(stderr, "dravo: --loops wants a number of passes, 0 or more, not '%s'\n",
                             argv[k + 1]);
                return 2;
            }
            ++k;
            continue;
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
    char error[1024];
    DravoPlayer* player = nullptr;
    if (song_path != nullptr) {
        player = dravo_open_file(song_path, rate, print_warning, error, sizeof error);
        if (player == nullptr) {
            std::fprintf(stderr, "dravo: %s\n", error);  // the library's reason names the file
            return 1;
        }
    }
    const bool status = song_path != nullptr && terminal_on_stdout();
    const bool with_meters = status && meters_asked;

    // before the banner: a signal that ends the program once it is visible ends it cleanly
    key_wait_setup();
    // The banner and the status line are for a person watching; the sound is what the program
    // is for, so a write to standard output that fails (closed, a full disk) never stops it and
    // leaves the exit status to the playback.
    std::fputs("dravo - bedre enn deg i hvertfall!!", stdout);
    std::fflush(stdout);
    if (player == nullptr) {
        player = dravo_open(song_packed, song_packed_size, rate, error, sizeof error);
        if (player == nullptr) {
            // the library speaks of "the song"; here it is the one the program carries
            constexpr char the_song[] = "the song ";
            const bool named = std::strncmp(error, the_song, sizeof the_song - 1) == 0;
            std::fprintf(stderr, "\ndravo: the carried song%s%s\n", named ? " " : ": ",
                         named ? error + sizeof the_song - 1 : error);
            return 1;
        }
    }
    if (passes > 0) dravo_set_loops(player, passes - 1);
    if (dravo_play(player, error, sizeof error) != 0) {
        std::fprintf(stderr, "\ndravo: %s\n", error);
        dravo_close(player);
        return 1;
    }
    // With --loops the program ends by itself once the last pass has been heard.
    const auto heard_to_the_end = [&] { return passes > 0 && dravo_ended(player) != 0; };
    if (song_path != nullptr) {
        // the keys, from the terminal whether or not standard output shows the status line
        controls_reset(&controls, player);
        if (status) {
            meters_reset(&meters, dravo_channels(player), rate);
            std::fputs(with_meters ? "\n\n\033[A" : "\n", stdout);
        }
        key_wait_open();
        const int period_ms = with_meters ? meters_period_ms : status_period_ms;
        for (;;) {
            controls_follow(&controls);
            if (status) print_status(player, with_meters);
            if (heard_to_the_end()) break;
            const int key = key_wait_key(period_ms);
            if (key == key_stop || !controls_take(&controls, key)) break;
        }
        key_wait_close();
        if (status) std::fputs(with_meters ? "\n\n" : "\n", stdout);
    } else if (passes > 0) {
        key_wait_open();
        while (!key_wait_for(status_period_ms) && !heard_to_the_end()) {}
        key_wait_close();
    } else {
        key_wait_escape();
    }
    dravo_close(player);  // the sound stops here
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return play(argc, argv); }
