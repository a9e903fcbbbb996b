// The library's entry points: each player an engine of its own, with its records of what it
// played. Pull mode renders a segment whenever the hand-out reaches one, exactly as dravo-render
// writes it; push mode is the engine's own device and render thread.
#include "include/dravo.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <new>

#include "base/memory.h"
#include "lib/library_device.h"
#include "lib/read_song.h"
#include "lib/sync.h"
#include "output/device.h"
#include "output/player.h"
#include "output/render.h"
#include "output/thread.h"
#include "song/song.h"
#include "song/song_check.h"
#include "song/song_file.h"

struct DravoPlayer {
    Player engine;
    Sync sync;
    SyncReader reader;
    const AudioDevice* device;     // the system's, unless dravo_use_device chose another
    // The host sets playing before it touches the engine for dravo_play and waits while pulling
    // is set; dravo_render sets pulling, then renders only when playing is clear.
    std::atomic<uint8_t> playing;
    std::atomic<uint8_t> pulling;
    bool primed;                   // pull: the song is at its start, its frames counted in handed
    std::atomic<uint64_t> handed;  // pull: frames handed out since the song started
    std::atomic<uint32_t> latency; // pull: the host's, in frames
    uint64_t heard;                // the last heard frame reported: it never goes back
};

namespace {

// The rate range of the engine's timing values, as dravo-render takes it.
constexpr uint32_t rate_min = 8000;
constexpr uint32_t rate_max = 192000;

__attribute__((format(printf, 3, 4))) void put_error(char* error, size_t error_size, const char* format, ...) {
    if (error == nullptr || error_size == 0) return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error, error_size, format, arguments);
    va_end(arguments);
}

// The song starts again: nothing heard, nothing recorded.
void forget_heard(DravoPlayer* player) {
    sync_reset(&player->sync, &player->reader);
    player->heard = 0;
    player->handed.store(0, std::memory_order_relaxed);
}

// What the listener hears now, in frames since the song started; never less than last time.
uint64_t heard_frame(DravoPlayer* player) {
    uint64_t frame = 0;
    if (player->playing.load(std::memory_order_acquire)) {
        const Player& engine = player->engine;
        const uint64_t heard = engine.device->heard(engine.stream);
        if (heard > engine.first_frame) frame = heard - engine.first_frame;
    } else {
        const uint64_t handed = player->handed.load(std::memory_order_acquire);
        const uint64_t latency = player->latency.load(std::memory_order_relaxed);
        if (handed > latency) frame = handed - latency;
    }
    if (frame < player->heard) frame = player->heard;
    player->heard = frame;
    return frame;
}

void free_player(DravoPlayer* player) {
    player_close(&player->engine);
    sync_free(&player->sync);
    player->~DravoPlayer();
    mem_free(player);
}

}  // namespace

DravoPlayer* dravo_open(const void* packed, size_t size, uint32_t rate, char* error, size_t error_size) {
    put_error(error, error_size, "%s", "");
    if (rate < rate_min || rate > rate_max) {
        put_error(error, error_size, "the rate must be from %u to %u frames per second, not %u", rate_min, rate_max,
                  rate);
        return nullptr;
    }
    if (packed == nullptr) {
        put_error(error, error_size, "no song was given");
        return nullptr;
    }
    const auto* bytes = static_cast<const uint8_t*>(packed);
    char fault[song_check_fault_size];
    if (size > song_file_max) {
        put_error(error, error_size, "a song of %llu bytes is larger than any packed song",
                  static_cast<unsigned long long>(size));
        return nullptr;
    }
    if (!song_check_text(bytes, size, fault, sizeof fault)) {
        put_error(error, error_size, "not a well-formed packed song: %s", fault);
        return nullptr;
    }
    void* memory = mem_alloc_zeroed(sizeof(DravoPlayer));
    if (memory == nullptr) {
        put_error(error, error_size, "not enough memory for a player");
        return nullptr;
    }
    auto* player = new (memory) DravoPlayer{};
    player->device = platform_audio_device;
    // the loader keeps nothing of the stream: the caller's bytes may go once this returns
    char reason[song_error_size] = "";
    if (!player_open(&player->engine, bytes, static_cast<int32_t>(rate), reason, sizeof reason)) {
        put_error(error, error_size, "the song cannot be decoded: %s", reason);
        free_player(player);
        return nullptr;
    }
    if (!sync_allocate(&player->sync, player->engine.song->channel_count, static_cast<int32_t>(rate))) {
        put_error(error, error_size, "not enough memory for a player");
        free_player(player);
        return nullptr;
    }
    player->engine.tick_handler = sync_tick;
    player->engine.tick_user = &player->sync;
    forget_heard(player);
    return player;
}

DravoPlayer* dravo_open_file(const char* path, uint32_t rate, void (*warn)(const char* text), char* error,
                             size_t error_size) {
    if (path == nullptr) {
        put_error(error, error_size, "no file was given");
        return nullptr;
    }
    SongFile file{};
    char reason[1024];
    if (!library_read_song(path, &file, reason, sizeof reason, warn)) {
        put_error(error, error_size, "%s: %s", path, reason);
        return nullptr;
    }
    DravoPlayer* player = dravo_open(file.stream, file.size, rate, reason, sizeof reason);
    mem_free(file.stream);
    if (player == nullptr) put_error(error, error_size, "%s: %s", path, reason);
    return player;
}

void dravo_close(DravoPlayer* player) {
    if (player == nullptr) return;
    dravo_stop(player);
    free_player(player);
}

void dravo_use_device(DravoPlayer* player, const AudioDevice* device) {
    if (player != nullptr) player->device = device;
}

int dravo_play(DravoPlayer* player, char* error, size_t error_size) {
    put_error(error, error_size, "%s", "");
    if (player == nullptr) {
        put_error(error, error_size, "no player");
        return -1;
    }
    if (player->playing.load()) return 0;
    player->playing.store(1);
    while (player->pulling.load() != 0) thread_sleep_ms(1);
    player->primed = false;
    forget_heard(player);
    char reason[256] = "";
    if (!player_start(&player->engine, player->device, reason, sizeof reason)) {
        put_error(error, error_size, "the audio device cannot be opened: %s", reason);
        player->playing.store(0);
        return -1;
    }
    return 0;
}

void dravo_stop(DravoPlayer* player) {
    if (player == nullptr || !player->playing.load()) return;
    player_stop(&player->engine);
    forget_heard(player);
    player->playing.store(0);
}

size_t dravo_render(DravoPlayer* player, int16_t* out, size_t frames) {
    if (player == nullptr || out == nullptr) return 0;
    player->pulling.store(1);
    if (player->playing.load() != 0) {
        player->pulling.store(0);
        return 0;
    }
    Player* engine = &player->engine;
    if (!player->primed) {
        player_rewind(engine);
        player->primed = true;
    }
    uint64_t handed = player->handed.load(std::memory_order_relaxed);
    const auto segment = static_cast<uint64_t>(engine->timing.segment_frames);
    const auto ring = static_cast<uint64_t>(engine->timing.ring_frames);
    size_t done = 0;
    while (done < frames) {
        const uint64_t into_segment = handed % segment;
        // each segment is rendered when the hand-out reaches it, into the ring's next slot
        if (into_segment == 0) render_segment(engine);
        uint64_t count = segment - into_segment;
        if (count > frames - done) count = frames - done;
        const uint64_t at = handed % ring;
        std::memcpy(out + 2 * done, engine->ring + 2 * at, static_cast<size_t>(count) * 4);
        done += static_cast<size_t>(count);
        handed += count;
    }
    player->handed.store(handed, std::memory_order_release);
    player->pulling.store(0, std::memory_order_release);
    return frames;
}

int dravo_position(DravoPlayer* player, DravoPosition* position) {
    if (player == nullptr || position == nullptr) return -1;
    sync_position(&player->sync, player->engine.song, heard_frame(player), player->engine.timing.rate, position);
    return 0;
}

void dravo_set_latency(DravoPlayer* player, uint32_t frames) {
    if (player != nullptr) player->latency.store(frames, std::memory_order_relaxed);
}

size_t dravo_events(DravoPlayer* player, DravoEvent* events, size_t capacity) {
    if (player == nullptr || events == nullptr) return 0;
    return sync_events(&player->sync, &player->reader, heard_frame(player), events, capacity);
}

uint64_t dravo_events_lost(DravoPlayer* player) {
    if (player == nullptr) return 0;
    sync_skip_overwritten(&player->sync, &player->reader);
    const uint64_t lost = player->reader.lost;
    player->reader.lost = 0;
    return lost;
}

int32_t dravo_channels(const DravoPlayer* player) { return player != nullptr ? player->engine.song->channel_count : 0; }
