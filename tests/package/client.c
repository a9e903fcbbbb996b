/* A program built against the installed library: it opens a song (the file named on its command
   line, or the one it carries through dravo_add_song) and pulls a second of audio from it; or,
   carrying its song, with --play, plays one pass of it on the library's own device. It defines
   variables and procedures of the names the engine uses inside: the library keeps its names to
   itself, so the program links, its variables are its own, and only it calls its procedures. */
#define _POSIX_C_SOURCE 199309L
#include <dravo.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#ifdef CLIENT_CARRIES_SONG
#include "client_song.h"
#endif

enum { rate = 44100 };
static int16_t frames[2 * rate];

int output_rate = 22050;
int16_t ring_buffer[16];
int voice_table[8];
int channel_table[8];

static int own_calls;
void* mem_alloc_zeroed(unsigned size) {
    ++own_calls;
    return size == 0 ? NULL : frames;
}
int song_load(const char* name) {
    ++own_calls;
    return name != NULL;
}
void mixer_mix_voices(void) { ++own_calls; }
void player_render_next(void) { ++own_calls; }
void sync_tick(void) { ++own_calls; }

int main(int argc, char** argv) {
    char error[256];
    if (mem_alloc_zeroed(4) != frames || !song_load("client")) return 1;
    mixer_mix_voices();
    player_render_next();
    sync_tick();
#ifdef CLIENT_CARRIES_SONG
    const int play = argc == 2 && strcmp(argv[1], "--play") == 0;
    const int usage = argc > 1 && !play;
    DravoPlayer* player =
        !usage ? dravo_open(client_song, client_song_size, rate, error, sizeof error) : NULL;
    if (player != NULL && play) {
        dravo_set_loops(player, 0);
        if (dravo_play(player, error, sizeof error) != 0) {
            fprintf(stderr, "client: %s\n", error);
            dravo_close(player);
            return 1;
        }
        const struct timespec wait = {0, 10 * 1000 * 1000};
        while (!dravo_ended(player)) nanosleep(&wait, NULL);
        dravo_close(player);
        return 0;
    }
#else
    const int usage = argc != 2;
    DravoPlayer* player = !usage ? dravo_open_file(argv[1], rate, NULL, error, sizeof error) : NULL;
#endif
    if (player == NULL) {
        fprintf(stderr, "client: %s\n", usage ? "usage: client [SONG | --play]" : error);
        return 1;
    }
    const size_t pulled = dravo_render(player, frames, rate);
    size_t sounding = 0;
    for (size_t k = 0; k < 2 * (size_t)rate; ++k) sounding += frames[k] != 0;
    DravoPosition position;
    const int asked = dravo_position(player, &position);
    dravo_close(player);
    if (output_rate != 22050 || ring_buffer[3] != 0 || voice_table[7] != 0 || channel_table[7] != 0) {
        fprintf(stderr, "client: the library wrote into the program's own variables\n");
        return 1;
    }
    if (own_calls != 5) {
        fprintf(stderr, "client: the library called the program's own procedures\n");
        return 1;
    }
    if (pulled != rate || sounding == 0 || asked != 0 || position.frame != rate - 1) {
        fprintf(stderr, "client: %zu frames pulled, %zu samples sounding, heard up to frame %llu\n", pulled,
                sounding, (unsigned long long)position.frame);
        return 1;
    }
    return 0;
}
