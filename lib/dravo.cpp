// The library's entry points: each player an engine of its own, with its records of what it
// played. Pull mode renders a segment whenever the hand-out reaches one, exactly as dravo-render
// writes it; push mode is the engine's own device and render thread.
#include "include/dravo.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/memory.h"
#include "base/timing.h"
#include "lib/library_device.h"
#include "lib/read_song.h"
#include "lib/sync.h"
#include "output/device.h"
#include "replay/replayer_check.h"
#include "output/player.h"
#include "output/render.h"
#include "output/thread.h"
#include "song/song.h"
#include "song/song_check.h"
#include "song/song_file.h"

using namespace dravo;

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
    // a hash of the packed song, which a saved state names
    uint64_t song_hash;
    // dravo_save and dravo_restore hold dravo_render off the state while they read or set it
    std::atomic<uint8_t> saving;
    // a state was restored: dravo_play and dravo_render go on from it, not from the start
    bool restored;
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
    player->song_hash = bytes_hash(bytes, size, 0x64726176u);
    player->restart.store(1, std::memory_order_relaxed);
    // the loader keeps nothing of the stream: the caller's bytes may go once this returns
    char reason[song_error_size] = "";
    if (!player_open(&player->engine, bytes, timing, reason, sizeof reason)) {
        put_error(error, error_size, "the song cannot be decoded: %s", reason);
        free_player(player);
        return nullptr;
    }
    if (!sync_allocate(&player->sync, player->engine.song, timing.rate)) {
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
    // from the start, unless a seek or a restored state chose where
    if (!player_seek_pending(engine) && !player->restored) {
        player_rewind(engine);
        forget_heard(player);
    }
    player->restored = false;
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
    player->restored = false;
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
    // a save or a restore under way on the control thread takes microseconds
    for (;;) {
        player->pulling.store(1);
        if (player->saving.load() == 0) break;
        player->pulling.store(0);
        while (player->saving.load() != 0) thread_sleep_ms(0);
    }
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
        const int16_t* from = nullptr;
        const size_t left = frames - done;
        const int32_t most = left < INT32_MAX ? static_cast<int32_t>(left) : INT32_MAX;
        const auto count = static_cast<size_t>(player_hand_out(engine, most, HAND_OUT_PULLED, &from));
        if (count == 0) break;
        std::memcpy(out + 2 * done, from, count * 4);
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

// A saved state: a header, then what the player and the replayer hold, the channels' and their
// voices' for the song's channels only, then the segment in hand not yet handed out, with the
// records of where the song stands and the events of that audio. Native byte order, no padding.
namespace {

constexpr uint8_t state_magic[8] = {'d', 'r', 'a', 'v', 'o', 's', 't', 0};
constexpr uint32_t state_version = 1;
constexpr size_t state_header_size = 64;
constexpr uint32_t state_paused = 1, state_volume_pending = 2, state_jump_pending = 4, state_ended = 8;
// a tick record and an event as a state keeps them
constexpr size_t state_record_size = 48, state_event_size = 44;
// the records and events of a segment's ticks at most (a tick lasts 9.8 ms at least: 255 BPM)
constexpr uint32_t state_records_max = 8;
uint32_t state_events_max(int32_t channels) { return state_records_max * (2 + 2 * static_cast<uint32_t>(channels)) + 2; }

// What makes a state of this build: the library's version, the state's and the block's layout.
uint64_t layout_fingerprint() {
    const size_t layout[] = {state_version, sizeof(Replayer), sizeof(Channel), sizeof(Voice), sizeof(EnvelopeState),
                             offsetof(Replayer, channels), offsetof(Replayer, mixer), offsetof(Replayer, finetunes),
                             offsetof(Replayer, played_rows), offsetof(Replayer, break_row), offsetof(Channel, out_period),
                             offsetof(Channel, row_cell), offsetof(Voice, ramp_step_left), sizeof(DravoEvent),
                             sizeof(TickPlace)};
    const char* version = DRAVO_VERSION "/" __VERSION__;
    return bytes_hash(reinterpret_cast<const uint8_t*>(layout), sizeof layout,
                      bytes_hash(reinterpret_cast<const uint8_t*>(version), std::strlen(version), 0));
}

struct StateHeader {
    uint8_t magic[8];
    uint32_t version;
    uint32_t size;
    uint64_t layout;
    uint64_t song;
    uint64_t check;  // of every byte after the header
    uint32_t rate;
    uint32_t channels;
    uint32_t tail_frames;
    uint32_t records;
    uint32_t events;
    uint32_t flags;
};
static_assert(sizeof(StateHeader) == state_header_size);

// The player's own part, after the header.
struct StatePlayer {
    uint64_t song_frame;  // the next frame handed out
    uint64_t render_frames;
    uint64_t end_frame;
    double volume_gain;
    double volume_step;
    int32_t volume_frames_left;
    float volume_target;
    Steering steering;
    int32_t loops;
    uint64_t volume_word;  // the host's last dravo_set_volume, and its ramp
    uint64_t jump_word;    // the host's last dravo_jump, without its serial
    int64_t end_key;       // the output frame at which the end is heard, from the state's first; -1: none
    uint32_t muted;        // the host's mutes, as asked (the steering's as taken)
    uint32_t spare;
};
static_assert(sizeof(StatePlayer) == 104, "no padding");

// The byte counts of a state's parts on a song.
size_t replayer_bytes(const Song* song) {
    const size_t channels = song->channel_count, finetunes = song->instrument_count * size_t{sample_slots} + 1;
    return offsetof(Replayer, channels) + channels * (sizeof(Channel) + 2 * sizeof(Voice)) + (finetunes + 3) / 4 * 4 +
           4 + song->song_length * size_t{32} + (sizeof(Replayer) - offsetof(Replayer, break_row));
}

size_t state_bytes(const Song* song, uint32_t tail_frames, uint32_t records, uint32_t events) {
    return state_header_size + sizeof(StatePlayer) + replayer_bytes(song) + tail_frames * size_t{4} +
           records * state_record_size + events * state_event_size;
}

// A cursor over a state's bytes, either way.
struct Cursor {
    uint8_t* at;
    void put(const void* from, size_t size) {
        if (size > 0) std::memcpy(at, from, size);
        at += size;
    }
    void take(void* to, size_t size) {
        if (size > 0) std::memcpy(to, at, size);
        at += size;
    }
};

template <typename Move>
void move_replayer(Replayer* r, const Song* song, Move move) {
    const int32_t channels = song->channel_count;
    move(r, offsetof(Replayer, channels));
    move(r->channels, sizeof(Channel) * static_cast<size_t>(channels));
    move(r->mixer.voices, sizeof(Voice) * static_cast<size_t>(channels));
    move(r->mixer.voices + CHANNEL_VOICES, sizeof(Voice) * static_cast<size_t>(channels));
    const size_t finetunes = song->instrument_count * size_t{sample_slots};
    uint8_t tunes[128 * sample_slots + 4] = {};
    std::memcpy(tunes, r->finetunes, finetunes);
    tunes[finetunes] = static_cast<uint8_t>(r->finetunes[stand_in_sample_number]);
    move(tunes, (finetunes + 1 + 3) / 4 * 4);
    std::memcpy(r->finetunes, tunes, finetunes);
    r->finetunes[stand_in_sample_number] = static_cast<int8_t>(tunes[finetunes]);
    uint8_t bytes[4] = {r->global_volume_slide_memory, r->wrap_planned, r->ended, 0};
    move(bytes, 4);
    r->global_volume_slide_memory = bytes[0];
    std::memcpy(&r->wrap_planned, &bytes[1], 1);  // as bytes: a checker refuses any but 0 and 1
    std::memcpy(&r->ended, &bytes[2], 1);
    move(r->played_rows, song->song_length * size_t{32});
    move(&r->break_row, sizeof(Replayer) - offsetof(Replayer, break_row));
}

struct StateRecord {
    int64_t key;  // from the state's first output frame
    TickRecord record;
};
struct StateEvent {
    int64_t key;
    DravoEvent event;
};

void put_record(Cursor* c, const StateRecord& r) {
    const int32_t words[] = {r.record.place.order, r.record.place.pattern, r.record.place.row, r.record.place.tick,
                             r.record.place.elapsed_ms, r.record.held};
    c->put(&r.key, 8);
    c->put(&r.record.song, 8);
    c->put(&r.record.place.frame, 8);
    c->put(words, sizeof words);
}

StateRecord take_record(Cursor* c) {
    StateRecord r{};
    int32_t words[6];
    c->take(&r.key, 8);
    c->take(&r.record.song, 8);
    c->take(&r.record.place.frame, 8);
    c->take(words, sizeof words);
    r.record.place = TickPlace{r.record.place.frame, words[0], words[1], words[2], words[3], words[4]};
    r.record.held = words[5];
    return r;
}

void put_event(Cursor* c, const StateEvent& e) {
    const int32_t words[] = {e.event.kind, e.event.order, e.event.row, e.event.channel,
                             e.event.note, e.event.instrument, e.event.value};
    c->put(&e.key, 8);
    c->put(&e.event.frame, 8);
    c->put(words, sizeof words);
}

StateEvent take_event(Cursor* c) {
    StateEvent e{};
    int32_t w[7];
    c->take(&e.key, 8);
    c->take(&e.event.frame, 8);
    c->take(w, sizeof w);
    e.event.kind = w[0];
    e.event.order = w[1];
    e.event.row = w[2];
    e.event.channel = w[3];
    e.event.note = w[4];
    e.event.instrument = w[5];
    e.event.value = w[6];
    return e;
}

// What a state holds, read and checked, before it is put into the player.
struct StateRead {
    StateHeader header;
    StatePlayer player;
    Replayer replayer;
    int16_t* tail;  // header.tail_frames frames
    StateRecord records[state_records_max];
    StateEvent* events;
};

void state_read_free(StateRead* read) {
    if (read == nullptr) return;
    mem_free(read->tail);
    mem_free(read->events);
    mem_free(read);
}

bool fail(char* error, size_t error_size, const char* reason) {
    put_error(error, error_size, "%s", reason);
    return false;
}

// Reads and checks a state against the player's song and rate: null, with the reason, when it
// is not one the player can go on from.
StateRead* state_read(DravoPlayer* player, const uint8_t* bytes, size_t size, char* error, size_t error_size) {
    const Player& engine = player->engine;
    const Song* song = engine.song;
    StateHeader header;
    if (size < state_header_size) {
        fail(error, error_size, "not a saved state: shorter than a state's header");
        return nullptr;
    }
    std::memcpy(&header, bytes, sizeof header);
    char reason[200] = "";
    if (std::memcmp(header.magic, state_magic, sizeof state_magic) != 0) {
        std::snprintf(reason, sizeof reason, "not a saved state of dravo's");
    } else if (header.version != state_version || header.layout != layout_fingerprint()) {
        std::snprintf(reason, sizeof reason, "a state saved by another build of the library (%s here)", DRAVO_VERSION);
    } else if (header.song != player->song_hash || header.channels != song->channel_count) {
        std::snprintf(reason, sizeof reason, "a state of another song");
    } else if (header.rate != static_cast<uint32_t>(engine.timing.rate)) {
        std::snprintf(reason, sizeof reason, "a state saved at %u frames per second, not %d", header.rate,
                      engine.timing.rate);
    } else if (header.tail_frames > static_cast<uint32_t>(engine.timing.segment_frames) ||
               header.records < 1 || header.records > state_records_max ||
               header.events > state_events_max(song->channel_count) ||
               header.size != state_bytes(song, header.tail_frames, header.records, header.events)) {
        std::snprintf(reason, sizeof reason, "a damaged state: its sizes do not agree");
    } else if (size < header.size) {
        std::snprintf(reason, sizeof reason, "a state cut short: %llu bytes of %u",
                      static_cast<unsigned long long>(size), header.size);
    } else if (bytes_hash(bytes + state_header_size, header.size - state_header_size, header.song) != header.check) {
        std::snprintf(reason, sizeof reason, "a damaged state: its check does not agree");
    }
    if (reason[0] != 0) {
        fail(error, error_size, reason);
        return nullptr;
    }
    auto* read = static_cast<StateRead*>(mem_alloc_zeroed(sizeof(StateRead)));
    if (read != nullptr && header.tail_frames > 0)
        read->tail = static_cast<int16_t*>(mem_alloc_zeroed(header.tail_frames * 4));
    if (read != nullptr && header.events > 0)
        read->events = static_cast<StateEvent*>(mem_alloc_zeroed(header.events * static_cast<uint32_t>(sizeof(StateEvent))));
    if (read == nullptr || (header.tail_frames > 0 && read->tail == nullptr) ||
        (header.events > 0 && read->events == nullptr)) {
        state_read_free(read);
        fail(error, error_size, "not enough memory to read the state");
        return nullptr;
    }
    read->header = header;
    Cursor c{const_cast<uint8_t*>(bytes) + state_header_size};
    c.take(&read->player, sizeof read->player);
    replayer_reset(&read->replayer, song, engine.timing, initial_global_volume);
    move_replayer(&read->replayer, song, [&c](void* to, size_t n) { c.take(to, n); });
    c.take(read->tail, header.tail_frames * size_t{4});
    for (uint32_t k = 0; k < header.records; ++k) read->records[k] = take_record(&c);
    for (uint32_t k = 0; k < header.events; ++k) read->events[k] = take_event(&c);

    const StatePlayer& p = read->player;
    const Steering& st = p.steering;
    const int32_t orders = song->song_length;
    const auto jump_order = static_cast<int32_t>(p.jump_word & 0xFF);
    bool sane = p.render_frames >= header.tail_frames && p.song_frame + header.tail_frames == p.render_frames &&
                std::isfinite(p.volume_gain) && std::isfinite(p.volume_step) && p.volume_gain >= -1.0 &&
                p.volume_gain <= 2.0 && std::fabs(p.volume_step) <= 2.0 && p.volume_frames_left >= 0 &&
                p.volume_target >= 0.0f && p.volume_target <= 1.0f && p.loops >= -1 &&
                st.last_pass >= 0 && p.spare == 0 &&
                st.jump_order >= -1 && st.jump_order < orders && st.jump_row >= 0 && st.jump_row <= 255 &&
                st.jump_every >= 0 && st.jump_every <= 0xFFFF && jump_order < orders && p.end_key >= -1 &&
                (header.flags & ~uint32_t{15}) == 0;
    float volume;
    const auto volume_bits = static_cast<uint32_t>(p.volume_word);
    std::memcpy(&volume, &volume_bits, sizeof volume);
    sane = sane && volume >= 0.0f && volume <= 1.0f && (p.volume_word >> 32) <= INT32_MAX;
    for (uint32_t k = 0; k < header.records && sane; ++k) {
        const StateRecord& r = read->records[k];
        const int64_t previous = k == 0 ? 0 : read->records[k - 1].key;
        sane = r.key >= previous && r.key <= static_cast<int64_t>(header.tail_frames) && (k > 0 || r.key == 0) &&
               r.record.held >= 0 && r.record.held <= 1 && r.record.place.order >= 0 && r.record.place.order < orders &&
               r.record.place.row >= 0 && r.record.place.row <= 255 && r.record.place.tick >= 0;
    }
    for (uint32_t k = 0; k < header.events && sane; ++k) {
        const StateEvent& e = read->events[k];
        sane = e.key >= 0 && e.key <= static_cast<int64_t>(header.tail_frames) && e.event.kind >= DRAVO_EVENT_ROW &&
               e.event.kind <= DRAVO_EVENT_END && e.event.channel >= 0 && e.event.channel < song->channel_count &&
               e.event.order >= 0 && e.event.order < orders && e.event.row >= 0 && e.event.row <= 255 &&
               e.event.note >= 0 && e.event.note <= 96 && e.event.instrument >= 0 && e.event.instrument <= 256 &&
               e.event.value >= 0 && e.event.value <= 64;
    }
    if (!sane) {
        state_read_free(read);
        fail(error, error_size, "a damaged state: the player's part is out of range");
        return nullptr;
    }
    char fault[160];
    if (!replayer_check(&read->replayer, song, engine.timing, fault, sizeof fault)) {
        state_read_free(read);
        put_error(error, error_size, "a damaged state: %s", fault);
        return nullptr;
    }
    return read;
}

// Holds the state of a player off whatever thread renders: the render thread (push) or the
// host's audio callback (pull). A seek waiting to be taken up is taken first, and a stopped
// pulled player put at its start, as the next render would.
void hold_state(DravoPlayer* player) {
    Player* engine = &player->engine;
    if (player->playing.load()) {
        while (player_seek_pending(engine) && player->playing.load()) thread_sleep_ms(1);
        player_hold_renderer(engine);
    }
    player->saving.store(1);
    while (player->pulling.load() != 0) thread_sleep_ms(0);
}

void release_state(DravoPlayer* player) {
    player->saving.store(0);
    player_release_renderer(&player->engine);
}

// A pulled player as its next render finds it: at its start after dravo_stop, a seek taken up.
void settle_pulled(DravoPlayer* player) {
    Player* engine = &player->engine;
    if (player->playing.load()) return;
    if (player->restart.load() != 0 && !player_seek_pending(engine)) {
        player->restart.store(0);
        player_rewind(engine);
        forget_heard(player);
    }
    if (player_seek_pending(engine)) {
        player->restart.store(0);
        engine->pcm_taken = engine->pcm_frames;
        player_render_next(engine);
    }
}

}  // namespace

size_t dravo_save(DravoPlayer* player, void* out, size_t size) {
    if (player == nullptr) return 0;
    const Song* song = player->engine.song;
    const size_t most = state_bytes(song, static_cast<uint32_t>(player->engine.timing.segment_frames),
                                    state_records_max, state_events_max(song->channel_count));
    if (out == nullptr) return most;
    hold_state(player);
    settle_pulled(player);
    Player* engine = &player->engine;
    Sync* sync = &player->sync;
    const bool ended = engine->replayer.ended;
    // the segment in hand: the song frames not handed out (none after the end's silence)
    const uint32_t tail = engine->pcm_after_end ? 0 : static_cast<uint32_t>(engine->pcm_frames - engine->pcm_taken);
    const uint64_t key = engine->output_frames;  // the output frame of the next frame handed out
    // the records from the last at or before it on, and the events from it on
    StateRecord records[state_records_max];
    uint32_t record_count = 0;
    const uint64_t written = sync->ticks.written.load(std::memory_order_relaxed);
    uint64_t first = written;
    for (uint64_t k = written; k > 0 && written - k < state_records_max - 1; --k) {
        TickRecord record;
        if (!sync_ring_read(sync->ticks, k - 1, &record)) break;
        first = k - 1;
        if (record.key <= key) break;
    }
    for (uint64_t k = first; k < written && record_count < state_records_max; ++k) {
        TickRecord record;
        if (!sync_ring_read(sync->ticks, k, &record)) continue;
        if (record.key < key) {  // carried on to the state's first frame
            if (!record.held) record.song += key - record.key;
            record.key = key;
        }
        if (record_count == 0 && record.key != key) {
            // no record at or before it: the song's start
            const uint64_t frame = player_song_frame(engine);
            records[record_count++] =
                StateRecord{0, TickRecord{key, frame, TickPlace{frame, 0, song->order_table[0], 0, 0, 0}, 0}};
        }
        records[record_count++] = StateRecord{static_cast<int64_t>(record.key - key), record};
    }
    if (record_count == 0) {
        const uint64_t frame = ended ? engine->end_frame : player_song_frame(engine);
        records[record_count++] =
            StateRecord{0, TickRecord{key, frame, TickPlace{frame, 0, song->order_table[0], 0, 0, 0}, ended ? 1 : 0}};
    }
    const uint32_t events_max = state_events_max(song->channel_count);
    uint32_t event_count = 0;
    const uint64_t events_written = sync->events.written.load(std::memory_order_relaxed);
    uint64_t from = events_written;
    while (from > 0 && events_written - from < events_max) {
        EventRecord record;
        if (!sync_ring_read(sync->events, from - 1, &record) || record.key < key) break;
        from -= 1;
    }
    event_count = static_cast<uint32_t>(events_written - from);
    const size_t needed = state_bytes(song, tail, record_count, event_count);
    if (size < needed) {
        release_state(player);
        return needed;
    }
    auto* bytes = static_cast<uint8_t*>(out);
    Cursor c{bytes + state_header_size};
    StatePlayer p{};
    p.render_frames = engine->render_frames;
    p.song_frame = engine->render_frames - tail;
    p.end_frame = engine->end_frame;
    p.volume_gain = engine->volume_gain;
    p.volume_step = engine->volume_step;
    p.volume_frames_left = engine->volume_frames_left;
    p.volume_target = engine->volume_target;
    p.steering = engine->steering;
    const PlayerControls& controls = engine->controls;
    p.loops = controls.loops.load();
    p.muted = controls.muted.load();
    p.volume_word = controls.volume.load();
    p.jump_word = controls.jump.load() & 0xFFFFFFFFu;
    const uint64_t end_key = sync->end_key.load();
    p.end_key = end_key == UINT64_MAX ? -1 : end_key > key ? static_cast<int64_t>(end_key - key) : 0;
    uint32_t flags = 0;
    if (player->paused.load()) flags |= state_paused;
    if (controls.volume_serial.load() != engine->volume_serial_seen) flags |= state_volume_pending;
    if (static_cast<uint32_t>(controls.jump.load() >> 32) != engine->jump_serial_seen) flags |= state_jump_pending;
    if (ended) flags |= state_ended;
    c.put(&p, sizeof p);
    move_replayer(&engine->replayer, song, [&c](void* from_bytes, size_t n) { c.put(from_bytes, n); });
    c.put(engine->pcm + 2 * engine->pcm_taken, tail * size_t{4});
    for (uint32_t k = 0; k < record_count; ++k) put_record(&c, records[k]);
    for (uint64_t k = from; k < events_written; ++k) {
        EventRecord record{};
        sync_ring_read(sync->events, k, &record);
        put_event(&c, StateEvent{static_cast<int64_t>(record.key - key), event_of(record)});
    }
    release_state(player);
    StateHeader header{};
    std::memcpy(header.magic, state_magic, sizeof state_magic);
    header.version = state_version;
    header.size = static_cast<uint32_t>(needed);
    header.layout = layout_fingerprint();
    header.song = player->song_hash;
    header.check = bytes_hash(bytes + state_header_size, needed - state_header_size, header.song);
    header.rate = static_cast<uint32_t>(engine->timing.rate);
    header.channels = song->channel_count;
    header.tail_frames = tail;
    header.records = record_count;
    header.events = event_count;
    header.flags = flags;
    std::memcpy(bytes, &header, sizeof header);
    return needed;
}

int dravo_restore(DravoPlayer* player, const void* state, size_t size, char* error, size_t error_size) {
    put_error(error, error_size, "%s", "");
    if (player == nullptr) return fail(error, error_size, "no player"), -1;
    if (state == nullptr) return fail(error, error_size, "no state was given"), -1;
    if (player->playing.load()) return fail(error, error_size, "the player plays: dravo_stop it first"), -1;
    StateRead* read = state_read(player, static_cast<const uint8_t*>(state), size, error, error_size);
    if (read == nullptr) return -1;
    hold_state(player);
    Player* engine = &player->engine;
    const StatePlayer& p = read->player;
    const uint32_t tail = read->header.tail_frames;
    engine->replayer = read->replayer;
    engine->steering = p.steering;
    engine->render_frames = p.render_frames;
    engine->end_frame = p.end_frame;
    engine->output_frames = 0;
    if (tail > 0) std::memcpy(engine->pcm, read->tail, tail * size_t{4});
    engine->pcm_frames = static_cast<int32_t>(tail);
    engine->pcm_taken = 0;
    engine->pcm_after_end = false;
    engine->volume_gain = p.volume_gain;
    engine->volume_step = p.volume_step;
    engine->volume_frames_left = p.volume_frames_left;
    engine->volume_target = p.volume_target;
    PlayerControls& controls = engine->controls;
    controls.loops.store(p.loops);
    controls.muted.store(p.muted);
    // a seek not yet taken up is dropped; a volume or a jump not yet taken up is taken at the next segment
    engine->seek_serial_seen.store(controls.seek_serial.load());
    engine->volume_serial_seen = controls.volume_serial.load();
    controls.volume.store(p.volume_word);
    if (read->header.flags & state_volume_pending) engine->volume_serial_seen -= 1;
    const uint32_t jump_serial = static_cast<uint32_t>(controls.jump.load() >> 32);
    controls.jump.store(p.jump_word | uint64_t{jump_serial} << 32);
    engine->jump_serial_seen = jump_serial - ((read->header.flags & state_jump_pending) ? 1 : 0);
    forget_heard(player);
    Sync* sync = &player->sync;
    sync->output_minus_song = -static_cast<int64_t>(p.song_frame);
    sync->first_key = 0;
    for (uint32_t k = 0; k < read->header.records; ++k) {
        TickRecord record = read->records[k].record;
        record.key = static_cast<uint64_t>(read->records[k].key);
        sync_ring_push(&sync->ticks, record);
    }
    for (uint32_t k = 0; k < read->header.events; ++k)
        sync_ring_push(&sync->events, event_record(static_cast<uint64_t>(read->events[k].key), read->events[k].event));
    if (p.end_key >= 0) sync->end_key.store(static_cast<uint64_t>(p.end_key));
    const bool paused = (read->header.flags & state_paused) != 0;
    player->paused.store(paused ? 1 : 0);
    player_pause(engine, paused);
    player->restart.store(0);
    player->restored = true;
    release_state(player);
    state_read_free(read);
    return 0;
}

const char* dravo_version(void) { return DRAVO_VERSION; }
