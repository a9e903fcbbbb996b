#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "output/device.h"
#include "output/output.h"

namespace {

// 46 ms a callback: few wakeups (the render thread wakes about once a callback too), and less
// than half of the 100 ms the ring holds ahead of the cursor
constexpr int callback_frames = 2048;

SDL_AudioDeviceID device_id;
const uint8_t* loop_buffer;  // set while the device is paused or locked
uint32_t loop_bytes;
bool playing;
// Bytes the callback has copied out of the buffer; only the callback writes it.
std::atomic<uint64_t> bytes_played;
// Released by every writer of the buffer (play, position), acquired by the callback before it
// copies: the callback's reads of the buffer are ordered after the writes that came before.
std::atomic<uint32_t> buffer_handoff;

// The callback only copies from the loop at the byte counter and advances it.
void copy_from_loop(void*, Uint8* stream, int length) {
    buffer_handoff.load(std::memory_order_acquire);
    uint64_t played = bytes_played.load(std::memory_order_relaxed);
    if (loop_buffer == nullptr || loop_bytes == 0) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    uint32_t offset = static_cast<uint32_t>(played % loop_bytes);
    uint32_t remaining = static_cast<uint32_t>(length);
    while (remaining > 0) {
        uint32_t run = loop_bytes - offset;
        if (run > remaining) run = remaining;
        std::memcpy(stream, loop_buffer + offset, run);
        stream += run;
        remaining -= run;
        offset = 0;
    }
    bytes_played.store(played + static_cast<uint64_t>(length), std::memory_order_release);
}

// alsa-lib's own error handler, which writes an "ALSA lib ..." line on stderr for every step of a
// failed open; the failure reaches the user once, in our message with SDL's error text.
extern "C" void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

// SDL loads alsa-lib itself when it tries the ALSA driver; loading it first by the same name gives
// the same library, whose handler is then ours. It stays loaded for SDL.
void silence_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    const auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) set_handler(alsa_quiet);
}

bool sdl_open(int32_t rate) {
    // The program handles SIGINT and SIGTERM itself, and prints nothing but its banner and its
    // own error messages (which carry SDL's error text).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_LogSetAllPriority(SDL_NUM_LOG_PRIORITIES);
    silence_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::snprintf(output_error, sizeof output_error, "%s", SDL_GetError());
        SDL_Quit();
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = callback_frames;
    wanted.callback = copy_from_loop;
    SDL_AudioSpec obtained{};
    device_id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_id == 0) {
        std::snprintf(output_error, sizeof output_error, "%s", SDL_GetError());
        SDL_Quit();
        return false;
    }
    bytes_played.store(0, std::memory_order_relaxed);
    return true;
}

void sdl_prepare(const int16_t* buffer, uint32_t bytes) {
    if (device_id == 0) return;
    SDL_LockAudioDevice(device_id);
    loop_buffer = reinterpret_cast<const uint8_t*>(buffer);
    loop_bytes = bytes & ~3u;
    SDL_UnlockAudioDevice(device_id);
}

void sdl_play() {
    if (device_id == 0) return;
    SDL_LockAudioDevice(device_id);
    bytes_played.store(0, std::memory_order_relaxed);
    playing = true;
    SDL_UnlockAudioDevice(device_id);
    buffer_handoff.fetch_add(1, std::memory_order_release);
    SDL_PauseAudioDevice(device_id, 0);
}

uint64_t sdl_position() {
    buffer_handoff.fetch_add(1, std::memory_order_release);
    return bytes_played.load(std::memory_order_acquire);
}

void sdl_unprepare() {
    if (device_id == 0 || playing) return;
    SDL_LockAudioDevice(device_id);
    loop_buffer = nullptr;
    loop_bytes = 0;
    SDL_UnlockAudioDevice(device_id);
}

void sdl_reset() {
    if (device_id == 0) return;
    // Pausing takes the device lock: once it returns the callback has finished and is not
    // called again.
    SDL_PauseAudioDevice(device_id, 1);
    SDL_LockAudioDevice(device_id);
    loop_buffer = nullptr;
    loop_bytes = 0;
    playing = false;
    SDL_UnlockAudioDevice(device_id);
}

void sdl_close() {
    if (device_id == 0) return;
    SDL_CloseAudioDevice(device_id);
    device_id = 0;
    loop_buffer = nullptr;
    loop_bytes = 0;
    playing = false;
    SDL_Quit();
}

}  // namespace

const AudioDevice sdl_audio_device = {sdl_open,      sdl_prepare, sdl_play, sdl_position,
                                      sdl_unprepare, sdl_reset,   sdl_close};

const AudioDevice* const platform_audio_device = &sdl_audio_device;
