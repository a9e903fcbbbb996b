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
#include "base/timing.h"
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
    const AudioDevice* device;     // the system's, unless dravo_use_device chose another
    // The host sets playing before it touches the engine for dravo_play and waits while pulling
    // is set; dravo_render sets pulling, then renders only when playing is clear.
    std::atomic<uint8_t> playing;
    std::atomic<uint8_t> pulling;
    std::atomic<uint8_t> paused;
    // pull: the next dravo_render starts the song from its start (unless a seek chose where); set
    // at the start and by dravo_play and dravo_stop
    std::atomic<uint8_t> restart;
    // pull: the output frames heard, as the last dravo_render leaves them: those handed out less
    // what the host's latency still holds of them. Silence handed out (paused, after the end)
    // pushes them through: the latency holds only what followed the last frame of the song.
    std::atomic<uint64_t> heard_pulled;
    uint64_t silence_tail;  // silence handed out since the last frame of the song: the puller's
    std::atomic<uint32_t> latency; // pull: the host's, in frames
    // push: what the reading thread may ask of the device while it plays: published by dravo_play
    // once the device plays, taken back by dravo_stop before the device closes, which waits for
    // the readers under way
    std::atomic<AudioStream*> heard_stream;
    std::atomic<uint64_t> heard_first_frame;
    std::atomic<int32_t> readers;
    // the reading thread's own: how far it read the events, and the last output frame it heard
    // (it never goes back), as of the records' generation it last saw
    SyncReader reader;
    uint64_t heard;
    uint32_t generation_seen;
    // the control thread's: the first pass's frames, once asked for
    uint64_t duration;
    bool duration_known;
};

namespace {

__attribute__((format(printf, 3, 4))) void put_error(char* error, size_t error_size, const char* format, ...) {
    if (error == nullptr || error_size == 0) return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error, error_size, format, arguments);
    va_end(arguments);
}

// The song starts again: nothing put out, nothing recorded (the reading thread starts its own
// reading again when it sees the records' new generation).
void forget_heard(DravoPlayer* player) {
    sync_reset(&player->sync);
    player->heard_pulled.store(0, std::memory_order_release);
    player->silence_tail = 0;
}

// Pull: what a dravo_render handed out, song frames and then silence, counted into what is heard.
void hand_out(DravoPlayer* player, size_t song_frames, size_t silence) {
    if (song_frames > 0) player->silence_tail = 0;
    player->silence_tail += silence;
    const uint64_t latency = player->latency.load(std::memory_order_relaxed);
    const uint64_t held = latency > player->silence_tail ? latency - player->silence_tail : 0;
    const uint64_t handed = player->engine.output_frames;
    player->heard_pulled.store(handed > held ? handed - held : 0, std::memory_order_release);
}

// What the listener hears now, in output frames since the song started; never less than last
// time. The reading thread's.
uint64_t heard_output(DravoPlayer* player) {
    const uint32_t generation = player->sync.generation.load(std::memory_order_acquire);
    if (generation != player->generation_seen) {
        player->generation_seen = generation;
        player->reader = SyncReader{};
        player->heard = 0;
    }
    uint64_t frame = 0;
    player->readers.fetch_add(1, std::memory_order_seq_cst);
    AudioStream* stream = player->heard_stream.load(std::memory_order_seq_cst);
    if (stream != nullptr) {
        const uint64_t heard = player->device->heard(stream);
        const uint64_t first = player->heard_first_frame.load(std::memory_order_relaxed);
        if (heard > first) frame = heard - first;
    } else if (!player->playing.load(std::memory_order_acquire)) {
        frame = player->heard_pulled.load(std::memory_order_acquire);
    }
    player->readers.fetch_sub(1, std::memory_order_seq_cst);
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
    const Timing timing = timing_derive(rate);
    if (timing.rate == 0) {
        put_error(error, error_size, "the rate must be from %d to %d frames per second, not %u", timing_rate_min,
                  timing_rate_max, rate);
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
    player->restart.store(1, std::memory_order_relaxed);
    // the loader keeps nothing of the stream: the caller's bytes may go once this returns
    char reason[song_error_size] = "";
    if (!player_open(&player->engine, bytes, timing, reason, sizeof reason)) {
        put_error(error, error_size, "the song cannot be decoded: %s", reason);
        free_player(player);
        return nullptr;
    }
    if (!sync_allocate(&player->sync, player->engine.song->channel_count, timing.rate)) {
        put_error(error, error_size, "not enough memory for a player");
        free_player(player);
        return nullptr;
    }
    player->engine.tick_handler = sync_tick;
    player->engine.seek_handler = sync_seek;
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
    Player* engine = &player->engine;
    // from the start, unless a seek chose where
    if (!player_seek_pending(engine)) {
        player_rewind(engine);
        forget_heard(player);
    }
    player->restart.store(1, std::memory_order_release);
    char reason[256] = "";
    if (!player_start(engine, player->device, reason, sizeof reason)) {
        put_error(error, error_size, "the audio device cannot be opened: %s", reason);
        player->playing.store(0);
        return -1;
    }
    player->heard_first_frame.store(engine->first_frame, std::memory_order_relaxed);
    player->heard_stream.store(engine->stream, std::memory_order_seq_cst);
    return 0;
}

void dravo_stop(DravoPlayer* player) {
    if (player == nullptr) return;
    // pulling: the next dravo_render starts again
    player->restart.store(1, std::memory_order_release);
    if (!player->playing.load()) return;
    // the reading thread leaves the device alone from here: those under way first finish
    player->heard_stream.store(nullptr, std::memory_order_seq_cst);
    while (player->readers.load(std::memory_order_seq_cst) != 0) thread_sleep_ms(0);
    player_stop(&player->engine);
    player_rewind(&player->engine);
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
    if (player->restart.exchange(0, std::memory_order_acq_rel) != 0) {
        if (!player_seek_pending(engine)) {
            player_rewind(engine);
            forget_heard(player);
        }
    }
    // what is left of the segment in hand is of no use once a seek waits
    if (player_seek_pending(engine)) engine->pcm_taken = engine->pcm_frames;
    const bool paused = player->paused.load(std::memory_order_acquire) != 0;
    // paused, a seek is still taken up, for the position to read it: nothing of it is handed out
    if (paused && player_seek_pending(engine)) player_render_next(engine);
    size_t done = 0;
    while (!paused && done < frames) {
        if (engine->pcm_taken == engine->pcm_frames) {
            if (engine->replayer.ended && !player_seek_pending(engine)) break;
            player_render_next(engine);
            // the song ended where a seek put it: no frame to hand out
            if (engine->pcm_after_end) {
                engine->pcm_taken = engine->pcm_frames;
                break;
            }
            if (engine->pcm_taken == engine->pcm_frames) continue;
        }
        size_t count = static_cast<size_t>(engine->pcm_frames - engine->pcm_taken);
        if (count > frames - done) count = frames - done;
        std::memcpy(out + 2 * done, engine->pcm + 2 * engine->pcm_taken, count * 4);
        engine->pcm_taken += static_cast<int32_t>(count);
        engine->output_frames += count;
        done += count;
    }
    // the rest is silence: paused, or after the end
    std::memset(out + 2 * done, 0, (frames - done) * 4);
    hand_out(player, done, frames - done);
    player->pulling.store(0, std::memory_order_release);
    return paused ? frames : done;
}

int dravo_pause(DravoPlayer* player, int paused) {
    if (player == nullptr || (paused != 0 && paused != 1)) return -1;
    player->paused.store(paused != 0 ? 1 : 0, std::memory_order_release);
    player_pause(&player->engine, paused != 0);
    return 0;
}

int dravo_paused(const DravoPlayer* player) { return player != nullptr && player->paused.load() ? 1 : 0; }

int dravo_seek(DravoPlayer* player, uint64_t frame) {
    if (player == nullptr) return -1;
    bool refused = false;
    return player_seek(&player->engine, frame, &refused) ? 0 : -1;
}

int64_t dravo_frame_of(DravoPlayer* player, int32_t order, int32_t row) {
    if (player == nullptr || order < 0 || row < 0 || order >= player->engine.song->song_length || row > 255) return -1;
    return player_frame_of(&player->engine, order, row);
}

uint64_t dravo_duration(DravoPlayer* player) {
    if (player == nullptr) return 0;
    if (!player->duration_known) player->duration_known = player_pass_end(&player->engine, 0, &player->duration);
    return player->duration;
}

uint64_t dravo_pass_end(DravoPlayer* player, int32_t pass) {
    if (player == nullptr || pass < 0) return 0;
    uint64_t frame = 0;
    player_pass_end(&player->engine, pass, &frame);
    return frame;
}

int dravo_set_loops(DravoPlayer* player, int32_t loops) {
    if (player == nullptr || loops < -1) return -1;
    player_set_loops(&player->engine, loops);
    return 0;
}

int dravo_ended(DravoPlayer* player) {
    if (player == nullptr) return 0;
    return heard_output(player) >= player->sync.end_key.load(std::memory_order_acquire) ? 1 : 0;
}

int dravo_set_volume(DravoPlayer* player, float volume, uint32_t frames) {
    if (player == nullptr || volume != volume) return -1;  // NaN
    player_set_volume(&player->engine, volume, frames);
    return 0;
}

void dravo_mute(DravoPlayer* player, int32_t channel, int muted) {
    if (player == nullptr || channel < 0 || channel >= player->engine.song->channel_count) return;
    player_mute(&player->engine, channel, muted != 0);
}

int dravo_jump(DravoPlayer* player, int32_t order, int32_t row, int32_t every) {
    if (player == nullptr || order < 0 || order >= player->engine.song->song_length || row < 0 || every < 0 ||
        every > 0xFFFF)
        return -1;
    const Song* song = player->engine.song;
    const uint8_t pattern = song->order_table[order];
    const int32_t rows = pattern < song->pattern_count ? song->patterns[pattern].row_count : 64;
    if (row >= rows) return -1;
    player_jump(&player->engine, order, row, every);
    return 0;
}

int dravo_position(DravoPlayer* player, DravoPosition* position) {
    if (player == nullptr || position == nullptr) return -1;
    sync_position(&player->sync, player->engine.song, heard_output(player), player->engine.timing.rate, position);
    return 0;
}

void dravo_set_latency(DravoPlayer* player, uint32_t frames) {
    if (player != nullptr) player->latency.store(frames, std::memory_order_relaxed);
}

size_t dravo_events(DravoPlayer* player, DravoEvent* events, size_t capacity) {
    if (player == nullptr || events == nullptr) return 0;
    const uint64_t heard = heard_output(player);
    return sync_events(&player->sync, &player->reader, heard, events, capacity);
}

uint64_t dravo_events_lost(DravoPlayer* player) {
    if (player == nullptr) return 0;
    heard_output(player);  // the records' generation as it stands
    sync_skip_overwritten(&player->sync, &player->reader);
    const uint64_t lost = player->reader.lost;
    player->reader.lost = 0;
    return lost;
}

int32_t dravo_channels(const DravoPlayer* player) { return player != nullptr ? player->engine.song->channel_count : 0; }

uint32_t dravo_rate(const DravoPlayer* player) {
    return player != nullptr ? static_cast<uint32_t>(player->engine.timing.rate) : 0;
}

const char* dravo_version(void) { return DRAVO_VERSION; }
