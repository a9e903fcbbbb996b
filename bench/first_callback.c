/* Loaded into dravo with LD_PRELOAD by startup.sh: passes every call through to SDL, and writes
   the wall-clock time of the first audio callback, and the processor time the process has taken
   by then (all threads), to the file named by DRAVO_FIRST_CALLBACK_FILE, so that the time to
   first sound is counted from the exec with the program itself unchanged. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static SDL_AudioCallback program_callback;
static int called;

static void first_callback(void* userdata, Uint8* stream, int len) {
    if (!called) {
        called = 1;
        struct timespec now, processor;
        clock_gettime(CLOCK_REALTIME, &now);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &processor);
        const char* path = getenv("DRAVO_FIRST_CALLBACK_FILE");
        FILE* file = path ? fopen(path, "w") : NULL;
        if (file) {
            fprintf(file, "%lld.%06ld %.3f\n", (long long)now.tv_sec, now.tv_nsec / 1000,
                    processor.tv_sec * 1e3 + processor.tv_nsec / 1e6);
            fclose(file);
        }
    }
    program_callback(userdata, stream, len);
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
    SDL_AudioDeviceID (*open_device)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int) =
        (SDL_AudioDeviceID(*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int))dlsym(
            RTLD_NEXT, "SDL_OpenAudioDevice");
    SDL_AudioSpec wanted = *desired;
    program_callback = wanted.callback;
    wanted.callback = first_callback;
    return open_device(device, iscapture, &wanted, obtained, allowed_changes);
}
