#include <SDL.h>
#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "output/device.h"

namespace dravo {

namespace {

// 46 ms a callback: few wake-ups for SDL's thread and the render thread, which wakes about once
// a callback. After one callback the ring holds at least 4,420 frames ahead of the cursor, so a
// second callback right behind it (SDL's come in bursts when its thread was held up) still finds
// the song written.
constexpr int callback_frames = 2048;
// What an audio server (PulseAudio, or PipeWire's PulseAudio service) buffers of the stream: SDL
// asks for no more than a callback's worth, which a server or SDL thread held up for a callback's
// length lets run dry. 200 ms rides out long stalls, with the ring's 120 ms in front of it, and
// lets SDL's thread write several callbacks at each of the server's requests: about 13 wake-ups a
// second where 80 ms took 52, most of what playing costs (a wake-up, not the mixing, is the
// expense). The price is that a seek or a pause in push mode is heard that much later.
constexpr const char* server_latency_ms = "200";

uint64_t clock_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// Sleeps while *word still reads `expected`, for at most timeout_ns: until a futex_wake on it, the
// timeout, or at once where the word has already moved on.
void futex_wait(std::atomic<uint32_t>* word, uint32_t expected, uint64_t timeout_ns) {
    const timespec timeout{static_cast<time_t>(timeout_ns / 1'000'000'000), static_cast<long>(timeout_ns % 1'000'000'000)};
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

// When the callback last took frames and how far the count then stood, in a small ring of
// records: the callback fills the next record, then publishes its number; a reader takes the
// published one (it is overwritten only three callbacks later).
struct Take {
    std::atomic<uint64_t> ns;
    std::atomic<uint64_t> bytes;
};

// One open device.
struct SdlStream {
    SDL_AudioDeviceID device_id;
    // Frames the system holds after a callback, set at open: on PulseAudio the stream's server
    // buffering, which the callback's frames go into at once; on the disk and dummy drivers
    // nothing; elsewhere the callback's own buffer, played after it returns.
    uint32_t held_frames;
    int32_t rate;
    Take takes[4];
    std::atomic<uint64_t> take_count;
    // The number of the last take, low 32 bits, for the writer to sleep on (a futex word): each
    // take wakes it.
    std::atomic<uint32_t> take_word;
    const uint8_t* loop_buffer;  // set while the device is paused or locked
    uint32_t loop_bytes;
    // Bytes the callback has copied out of the buffer; only the callback writes it once playing.
    std::atomic<uint64_t> bytes_played;
    // How far the writer has marked the buffer written, in bytes since play began: released by
    // the writer after its writes, acquired by the callback before it copies, so that the
    // callback reads only what was written for this lap, and reads it after the writes.
    std::atomic<uint64_t> bytes_committed;
    // Moved on at each mark, for a callback waiting on the writer to sleep on (a futex word), and
    // whether one waits: the writer wakes it only then.
    std::atomic<uint32_t> commit_word;
    std::atomic<bool> callback_waiting;
    // SDL's audio thread raises itself at its first callback: SDL gives it a nice level at most,
    // and it must not be the one that stalls.
    std::atomic<bool> callback_raised;
    // Held: the callback takes nothing and hands out silence, its count standing.
    std::atomic<bool> paused;
};

SdlStream* sdl_stream(AudioStream* stream) { return reinterpret_cast<SdlStream*>(stream); }

// SDL's audio subsystem, its hints and the environment are the process's: players opening and
// closing devices on several threads take turns at them.
std::mutex sdl_lock;

// Raises the calling thread to real-time priority: itself where the process may, else through
// the desktop's real-time service (RealtimeKit, over D-Bus, as SDL offers it); where neither
// grants it, the thread stays as it was.
void sdl_raise_thread() {
    int policy = SCHED_OTHER;
    sched_param priority{};
    if (pthread_getschedparam(pthread_self(), &policy, &priority) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR))
        return;
    priority.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0) return;
    SDL_LinuxSetThreadPriorityAndPolicy(static_cast<Sint64>(syscall(SYS_gettid)), SDL_THREAD_PRIORITY_TIME_CRITICAL,
                                        SCHED_RR);
}

// The server plays nothing until it first holds what it buffers (PULSE_LATENCY_MSEC's worth):
// until then SDL calls back as fast as it is served, asking for more than the ring holds, and a
// writer that is not scheduled in between (unprivileged, under load) would leave a gap at the
// start. So until the callbacks have handed out that much, one that finds the mark short waits
// for the writer, up to a bound, rather than hand out silence. Returns the mark.
uint64_t await_writer(SdlStream* stream, uint64_t played, uint32_t length) {
    constexpr int64_t wait_limit_ns = 50'000'000;
    uint64_t committed = stream->bytes_committed.load(std::memory_order_acquire);
    if (committed >= played + length || played >= uint64_t{stream->held_frames} * 4 || stream->loop_buffer == nullptr ||
        stream->paused.load(std::memory_order_relaxed))
        return committed;
    const uint64_t deadline = clock_ns() + wait_limit_ns;
    for (;;) {
        const uint32_t word = stream->commit_word.load(std::memory_order_seq_cst);
        stream->callback_waiting.store(true, std::memory_order_seq_cst);
        committed = stream->bytes_committed.load(std::memory_order_seq_cst);
        const uint64_t now = clock_ns();
        if (committed >= played + length || now >= deadline) break;
        futex_wait(&stream->commit_word, word, deadline - now);
    }
    stream->callback_waiting.store(false, std::memory_order_relaxed);
    return committed;
}

// The callback copies from the loop at the byte counter as far as the writer's mark, and
// advances the counter by what it copied; the rest of its buffer is silence.
void copy_from_loop(void* user, Uint8* out, int length) {
    SdlStream* stream = static_cast<SdlStream*>(user);
    if (!stream->callback_raised.load(std::memory_order_relaxed)) {
        stream->callback_raised.store(true, std::memory_order_relaxed);
        sdl_raise_thread();
    }
    const uint64_t played = stream->bytes_played.load(std::memory_order_relaxed);
    const uint64_t committed = await_writer(stream, played, static_cast<uint32_t>(length));
    const uint8_t* loop_buffer = stream->loop_buffer;
    const uint32_t loop_bytes = stream->loop_bytes;
    uint32_t wanted = static_cast<uint32_t>(length);
    if (loop_buffer == nullptr || loop_bytes == 0 || committed <= played ||
        stream->paused.load(std::memory_order_relaxed))
        wanted = 0;
    else if (committed - played < wanted) wanted = static_cast<uint32_t>(committed - played);
    uint32_t offset = wanted == 0 ? 0 : static_cast<uint32_t>(played % loop_bytes);
    uint32_t remaining = wanted;
    while (remaining > 0) {
        uint32_t run = loop_bytes - offset;
        if (run > remaining) run = remaining;
        std::memcpy(out, loop_buffer + offset, run);
        out += run;
        remaining -= run;
        offset = 0;
    }
    std::memset(out, 0, static_cast<size_t>(length) - wanted);
    // held: nothing taken, and the last take stands for when the system last had frames from us
    if (stream->paused.load(std::memory_order_relaxed)) return;
    stream->bytes_played.store(played + wanted, std::memory_order_release);
    const uint64_t count = stream->take_count.load(std::memory_order_relaxed) + 1;
    stream->takes[count % 4].ns.store(clock_ns(), std::memory_order_relaxed);
    stream->takes[count % 4].bytes.store(played + wanted, std::memory_order_relaxed);
    stream->take_count.store(count, std::memory_order_release);
    if (wanted != 0) {
        stream->take_word.store(static_cast<uint32_t>(count), std::memory_order_release);
        futex_wake(&stream->take_word);
    }
}

// alsa-lib's own error handler, which writes an "ALSA lib ..." line on stderr for every step of a
// failed open; the failure reaches the user once, in our message with SDL's error text.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

// SDL loads alsa-lib itself when it tries the ALSA driver; loading it first by the same name gives
// the same library, whose handler is then ours. It stays loaded for SDL.
void silence_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    const auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) set_handler(alsa_quiet);
}

// One SDL_InitSubSystem for each open device, and one SDL_QuitSubSystem for each close: the
// last close shuts SDL down.
AudioStream* sdl_open(int32_t rate, char* error, size_t error_size) {
    const std::lock_guard<std::mutex> hold(sdl_lock);
    // The program handles SIGINT and SIGTERM itself, and prints nothing but its banner and its
    // own error messages (which carry SDL's error text).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // libpulse takes the stream's buffering from here, unless the user has chosen it
    setenv("PULSE_LATENCY_MSEC", server_latency_ms, 0);
    SDL_LogSetAllPriority(SDL_NUM_LOG_PRIORITIES);
    silence_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::snprintf(error, error_size, "%s", SDL_GetError());
        if (SDL_WasInit(0) == 0) SDL_Quit();
        return nullptr;
    }
    auto* stream = new (std::nothrow) SdlStream{};
    if (stream == nullptr) {
        std::snprintf(error, error_size, "not enough memory for the audio device");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = callback_frames;
    wanted.callback = copy_from_loop;
    wanted.userdata = stream;
    SDL_AudioSpec obtained{};
    stream->device_id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (stream->device_id == 0) {
        std::snprintf(error, error_size, "%s", SDL_GetError());
        delete stream;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_WasInit(0) == 0) SDL_Quit();
        return nullptr;
    }
    stream->held_frames = obtained.samples;
    stream->rate = obtained.freq;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver != nullptr && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0))
        stream->held_frames = 0;
    if (driver != nullptr && std::strcmp(driver, "pulseaudio") == 0) {
        const char* server_ms = std::getenv("PULSE_LATENCY_MSEC");
        const long ms = server_ms != nullptr ? std::strtol(server_ms, nullptr, 10) : 0;
        if (ms > 0 && ms < 10'000) stream->held_frames = static_cast<uint32_t>(ms * obtained.freq / 1000);
    }
    return reinterpret_cast<AudioStream*>(stream);
}

// Between callbacks what is heard moves on with the clock, as far as all the system held at the
// last take at most: the server plays on while SDL's thread waits, and SDL's thread takes in bursts
// (two callbacks at one of the server's requests, then none for 80 ms). Where the driver holds
// nothing of its own (disk, dummy) the position is what is heard.
uint64_t sdl_heard(AudioStream* handle) {
    const SdlStream* stream = sdl_stream(handle);
    if (stream->held_frames == 0) return stream->bytes_played.load(std::memory_order_acquire) / 4;
    const uint64_t count = stream->take_count.load(std::memory_order_acquire);
    if (count == 0) return 0;
    const uint64_t ns = stream->takes[count % 4].ns.load(std::memory_order_relaxed);
    const uint64_t frames = stream->takes[count % 4].bytes.load(std::memory_order_relaxed) / 4;
    // until the server has been given all it holds it may not have started
    if (frames <= stream->held_frames) return 0;
    const uint64_t now = clock_ns();
    uint64_t moved = now > ns ? (now - ns) * static_cast<uint64_t>(stream->rate) / 1'000'000'000u : 0;
    if (moved > stream->held_frames) moved = stream->held_frames;
    return frames - stream->held_frames + moved;
}

void sdl_prepare(AudioStream* handle, const int16_t* buffer, uint32_t bytes) {
    SdlStream* stream = sdl_stream(handle);
    SDL_LockAudioDevice(stream->device_id);
    stream->loop_buffer = reinterpret_cast<const uint8_t*>(buffer);
    stream->loop_bytes = bytes & ~3u;
    stream->bytes_played.store(0, std::memory_order_relaxed);
    stream->bytes_committed.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(stream->device_id);
}

void sdl_commit(AudioStream* handle, uint64_t bytes) {
    SdlStream* stream = sdl_stream(handle);
    stream->bytes_committed.store(bytes & ~uint64_t{3}, std::memory_order_seq_cst);
    stream->commit_word.fetch_add(1, std::memory_order_seq_cst);
    if (stream->callback_waiting.load(std::memory_order_seq_cst))
        futex_wake(&stream->commit_word);
}

void sdl_play(AudioStream* handle) { SDL_PauseAudioDevice(sdl_stream(handle)->device_id, 0); }

void sdl_pause(AudioStream* handle, bool paused) {
    SdlStream* stream = sdl_stream(handle);
    // the callback under way finishes first: from the next one on it holds
    SDL_LockAudioDevice(stream->device_id);
    stream->paused.store(paused, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(stream->device_id);
}

uint64_t sdl_discard(AudioStream* handle) {
    SdlStream* stream = sdl_stream(handle);
    SDL_LockAudioDevice(stream->device_id);
    const uint64_t played = stream->bytes_played.load(std::memory_order_relaxed);
    stream->bytes_committed.store(played, std::memory_order_release);
    SDL_UnlockAudioDevice(stream->device_id);
    return played;
}

void sdl_wait(AudioStream* handle, uint64_t bytes, int64_t timeout_ns) {
    SdlStream* stream = sdl_stream(handle);
    const uint32_t word = stream->take_word.load(std::memory_order_acquire);
    // a take after the position was read has already moved it: no sleep
    if (stream->bytes_played.load(std::memory_order_acquire) != bytes || timeout_ns <= 0) return;
    // returns at the next take, at the timeout, or at once when a take came between the two reads
    futex_wait(&stream->take_word, word, static_cast<uint64_t>(timeout_ns));
}

uint64_t sdl_position(AudioStream* handle) {
    return sdl_stream(handle)->bytes_played.load(std::memory_order_acquire);
}

void sdl_close(AudioStream* handle) {
    SdlStream* stream = sdl_stream(handle);
    if (stream == nullptr) return;
    const std::lock_guard<std::mutex> hold(sdl_lock);
    // closing waits for the callback to finish and calls it no more
    SDL_CloseAudioDevice(stream->device_id);
    delete stream;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(0) == 0) SDL_Quit();
}

}  // namespace

const AudioDevice sdl_audio_device = {sdl_open,  sdl_prepare,      sdl_commit, sdl_play,
                                      sdl_position, sdl_close, sdl_raise_thread, sdl_heard, sdl_wait,
                                      sdl_pause,    sdl_discard};

const AudioDevice* const platform_audio_device = &sdl_audio_device;

}  // namespace dravo
