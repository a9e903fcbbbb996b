// The library's entry points: one player per process, over the engine's process-wide song, ring
// and device. Pull mode hands out the ring segment by segment, rendering each when the one before
// it is used up, exactly as dravo-render writes it; push mode is the engine's own render thread.
#include "include/dravo.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/timing.h"
#include "lib/read_song.h"
#include "lib/sync.h"
#include "mixer/voice.h"
#include "output/device.h"
#include "output/output.h"
#include "output/player.h"
#include "output/render.h"
#include "output/thread.h"
#include "song/song.h"
#include "song/song_check.h"
#include "song/song_file.h"

struct DravoPlayer {
    Song* song;
    int32_t rate;
    // The host sets playing before it touches the engine for dravo_play and waits while pulling
    // is set; dravo_render sets pulling, then renders only when playing is clear.
    std::atomic<uint8_t> playing;
    std::atomic<uint8_t> pulling;
    bool primed;                   // pull: the ring is rendered from the song's start
    std::atomic<uint64_t> handed;  // pull: frames handed out since the song started
    std::atomic<uint32_t> latency; // pull: the host's, in frames
    uint64_t first_frame;          // push: the device's count at the song's first frame
    uint64_t heard;                // the last heard frame reported: it never goes back
    SyncReader reader;
};

namespace {

// The rate range of the engine's timing values, as dravo-render takes it.
constexpr uint32_t rate_min = 8000;
constexpr uint32_t rate_max = 192000;

DravoPlayer the_player;
std::atomic<uint8_t> player_open{0};

__attribute__((format(printf, 3, 4))) void put_error(char* error, size_t error_size, const char* format, ...) {
    if (error == nullptr || error_size == 0) return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error, error_size, format, arguments);
    va_end(arguments);
}

// Gives back what pull mode rendered with: the sync table, the mix buffer, the ring.
void end_pull(DravoPlayer* player) {
    if (!player->primed) return;
    player_stop();
    output_close();
    player->primed = false;
}

// The song starts again: nothing heard, nothing recorded.
void forget_heard(DravoPlayer* player) {
    sync_reset(&player->reader);
    player->heard = 0;
    player->handed.store(0, std::memory_order_relaxed);
}

// What the listener hears now, in frames since the song started; never less than last time.
uint64_t heard_frame(DravoPlayer* player) {
    uint64_t frame = 0;
    if (player->playing.load(std::memory_order_acquire)) {
        if (audio_device->heard != nullptr) {
            const uint64_t heard = audio_device->heard();
            if (heard > player->first_frame) frame = heard - player->first_frame;
        } else {
            const uint64_t device = audio_device->position() / 4;
            const uint64_t held = audio_device->latency_frames != nullptr ? audio_device->latency_frames() : 0;
            if (device > player->first_frame + held) frame = device - player->first_frame - held;
        }
    } else {
        const uint64_t handed = player->handed.load(std::memory_order_acquire);
        const uint64_t latency = player->latency.load(std::memory_order_relaxed);
        if (handed > latency) frame = handed - latency;
    }
    if (frame < player->heard) frame = player->heard;
    player->heard = frame;
    return frame;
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
    if (player_open.exchange(1) != 0) {
        put_error(error, error_size, "a player is already open (one per process)");
        return nullptr;
    }
    DravoPlayer* player = &the_player;
    output_derive_timing(static_cast<int32_t>(rate));
    // the loader keeps nothing of the stream: the caller's bytes may go once this returns
    Song* song = song_load(bytes);
    if (song == nullptr) {
        put_error(error, error_size, "the song cannot be decoded: %s", song_error);
        player_open.store(0);
        return nullptr;
    }
    song->tick_handler = sync_tick;
    player->song = song;
    player->rate = static_cast<int32_t>(rate);
    player->playing.store(0);
    player->pulling.store(0);
    player->primed = false;
    player->latency.store(0);
    player->first_frame = 0;
    sync_allocate(song->channel_count, player->rate);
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
        put_error(error, error_size, "%s", reason);
        return nullptr;
    }
    DravoPlayer* player = dravo_open(file.stream, file.size, rate, error, error_size);
    mem_free(file.stream);
    return player;
}

void dravo_close(DravoPlayer* player) {
    if (player == nullptr || player->song == nullptr) return;  // a closed player: nothing
    dravo_stop(player);
    end_pull(player);
    song_free(player->song);
    player->song = nullptr;
    sync_free();
    player_open.store(0);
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
    end_pull(player);
    forget_heard(player);
    // the device the program chose (a test's simulated one), else the system's own
    if (audio_device == &no_audio_device) audio_device = platform_audio_device;
    if (!output_open(player->rate)) {
        put_error(error, error_size, "the audio device cannot be opened: %s", output_error);
        output_close();
        player->playing.store(0);
        return -1;
    }
    player_start(player->song, initial_global_volume);
    player->first_frame = player_first_frame;
    return 0;
}

void dravo_stop(DravoPlayer* player) {
    if (player == nullptr || !player->playing.load()) return;
    player_stop();
    output_close();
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
    if (!player->primed) {
        mixer_reset_voices();
        player_prepare(player->song, initial_global_volume);
        player->primed = true;
    }
    uint64_t handed = player->handed.load(std::memory_order_relaxed);
    const auto segment = static_cast<uint64_t>(segment_frames);
    size_t done = 0;
    while (done < frames) {
        const uint64_t into_segment = handed % segment;
        // the priming rendered the first lap of the ring; after it each segment is rendered anew
        // when the hand-out reaches it
        if (into_segment == 0 && handed >= static_cast<uint64_t>(ring_frames)) render_segment();
        uint64_t count = segment - into_segment;
        if (count > frames - done) count = frames - done;
        const uint64_t at = handed % static_cast<uint64_t>(ring_frames);
        std::memcpy(out + 2 * done, ring_buffer + 2 * at, static_cast<size_t>(count) * 4);
        done += static_cast<size_t>(count);
        handed += count;
    }
    player->handed.store(handed, std::memory_order_release);
    player->pulling.store(0, std::memory_order_release);
    return frames;
}

int dravo_position(DravoPlayer* player, DravoPosition* position) {
    if (player == nullptr || position == nullptr) return -1;
    sync_position(player->song, heard_frame(player), player->rate, position);
    return 0;
}

void dravo_set_latency(DravoPlayer* player, uint32_t frames) {
    if (player != nullptr) player->latency.store(frames, std::memory_order_relaxed);
}

size_t dravo_events(DravoPlayer* player, DravoEvent* events, size_t capacity) {
    if (player == nullptr || events == nullptr) return 0;
    return sync_events(&player->reader, heard_frame(player), events, capacity);
}

uint64_t dravo_events_lost(DravoPlayer* player) {
    if (player == nullptr) return 0;
    sync_skip_overwritten(&player->reader);
    const uint64_t lost = player->reader.lost;
    player->reader.lost = 0;
    return lost;
}

int32_t dravo_channels(const DravoPlayer* player) { return player != nullptr ? player->song->channel_count : 0; }
