/* The library's header as a C99 program sees it: every entry point called, on a song that is not
   one, so that the program also checks the C linkage and the refusals without a device. */
#include <dravo.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const unsigned char junk[4] = {1, 2, 3, 4};
    char error[256];
    DravoPosition position;
    DravoEvent events[4];
    int16_t frames[8];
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
    return 0;
}
