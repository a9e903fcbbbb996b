/* A host with its own audio callback: SDL asks for sound, dravo_render fills the buffer with the
   song the program carries (dravo_add_song made example_song.h), and the main thread prints each
   cue (an EFy in the song) as it is heard.

   usage: pull_sdl [SECONDS]    (without SECONDS, until Ctrl+C) */
#include <SDL.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "dravo.h"
#include "example_song.h"

static volatile sig_atomic_t stop_asked;

static void ask_stop(int signal_number) {
    (void)signal_number;
    stop_asked = 1;
}

/* SDL's audio thread: the buffer holds len bytes of interleaved stereo 16-bit frames. */
static void fill(void* userdata, Uint8* stream, int len) {
    dravo_render((DravoPlayer*)userdata, (int16_t*)(void*)stream, (size_t)len / 4);
}

static void print_cues(DravoPlayer* player, uint32_t rate) {
    DravoEvent events[64];
    size_t count;
    do {
        count = dravo_events(player, events, 64);
        for (size_t k = 0; k < count; ++k) {
            const DravoEvent* e = &events[k];
            if (e->kind == DRAVO_EVENT_CUE)
                printf("%8.3f s  cue %d  channel %d  order %d  row %d\n", (double)e->frame / rate, e->value,
                       e->channel + 1, e->order, e->row);
        }
    } while (count == 64);
    const uint64_t lost = dravo_events_lost(player);
    if (lost > 0) printf("(%llu events lost)\n", (unsigned long long)lost);
    fflush(stdout);
}

int main(int argc, char** argv) {
    double seconds = -1.0;
    if (argc > 2 || (argc == 2 && (seconds = atof(argv[1])) <= 0.0)) {
        fprintf(stderr, "usage: pull_sdl [SECONDS]\n");
        return 2;
    }
    const uint32_t rate = 44100;
    char error[256];
    DravoPlayer* player = dravo_open(example_song, example_song_size, rate, error, sizeof error);
    if (player == NULL) {
        fprintf(stderr, "pull_sdl: %s\n", error);
        return 1;
    }

    /* Ctrl+C ends the program here, not in SDL */
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    signal(SIGINT, ask_stop);
    signal(SIGTERM, ask_stop);
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "pull_sdl: %s\n", SDL_GetError());
        dravo_close(player);
        return 1;
    }
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    SDL_zero(want);
    want.freq = (int)rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fill;
    want.userdata = player;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
    if (device == 0) {
        fprintf(stderr, "pull_sdl: %s\n", SDL_GetError());
        SDL_Quit();
        dravo_close(player);
        return 1;
    }
    /* what the device holds beyond the frames handed out: the position and events then follow
       what is heard */
    dravo_set_latency(player, have.samples);
    SDL_PauseAudioDevice(device, 0);

    const Uint32 start = SDL_GetTicks();
    while (!stop_asked && (seconds < 0.0 || SDL_GetTicks() - start < (Uint32)(seconds * 1000.0))) {
        print_cues(player, rate);
        SDL_Delay(10);
    }
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    dravo_close(player);
    return 0;
}
