/* The library's header as a C99 program sees it: every entry point called, on a song that is not
   one, so that the program also checks the C linkage and the refusals without a device. It has
   procedures of the names the engine uses inside, which must link beside the library's. */
#include <dravo.h>
#include <stdio.h>
#include <string.h>

static int own_calls;
void* mem_alloc_zeroed(unsigned size) {
    own_calls += size != 0;
    return NULL;
}
void song_free(void) { ++own_calls; }
void player_open(void) { ++own_calls; }

int main(void) {
    const unsigned char junk[4] = {1, 2, 3, 4};
    char error[256];
    DravoPosition position;
    DravoEvent events[4];
    int16_t frames[8];
    mem_alloc_zeroed(1);
    song_free();
    player_open();
    DravoPlayer* player = dravo_open(junk, sizeof junk, 44100, error, sizeof error);
    if (player != NULL || strstr(error, "not a well-formed packed song") == NULL) {
        fprintf(stderr, "dravo_open took a junk song: %s\n", error);
        return 1;
    }
    player = dravo_open_file("/nonexistent/song.xm", 44100, NULL, error, sizeof error);
    if (player != NULL || error[0] == '\0') {
        fprintf(stderr, "dravo_open_file took a missing file\n");
        return 1;
    }
    dravo_set_latency(player, 0);
    if (dravo_play(player, error, sizeof error) == 0 || dravo_render(player, frames, 4) != 0 ||
        dravo_position(player, &position) == 0 || dravo_events(player, events, 4) != 0 ||
        dravo_events_lost(player) != 0 || dravo_channels(player) != 0) {
        fprintf(stderr, "a call on no player did something\n");
        return 1;
    }
    dravo_stop(player);
    dravo_close(player);
    if (own_calls != 3) {
        fprintf(stderr, "the library called the program's own procedures\n");
        return 1;
    }
    return 0;
}
