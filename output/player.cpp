#include "output/player.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/build.h"
#include "base/memory.h"
#include "output/song_map.h"
#include "replay/sequencer.h"

namespace dravo {

// The song's map and the seek in hand, made at the first seek (or the first question of a pass's
// end or a row's frame), and the state a seek hands the renderer.
struct PlayerSeek {
    SongMap* map;
    Replayer walker;         // the timing walk's, the seek's scratch and the map's last key while it grows
    // the seek handed over: the song's state at the start of the segment that holds the frame
    // sought, how far into that segment the frame lies, and the last tick at or before it
    Replayer ready;
    uint64_t ready_frame;
    int32_t ready_offset;
    bool ready_past_end;  // sought past the end of the last pass: the song ends there
    TickPlace ready_place;
    // The song's passes, walked once: the frame where each walked pass ends, and the order and
    // row (order << 8 | row) of its last row. From pass cycle_start on the passes repeat, a round
    // of cycle_length passes (cycle_start + cycle_length walked); cycle_length 0 until known.
    uint64_t* pass_ends;
    uint16_t* pass_last_rows;
    int32_t passes_walked;
    int32_t cycle_start;
    int32_t cycle_length;
};

namespace {

// A device that reports its position frame by frame is polled a little before it reaches the
// next segment boundary, to absorb the thread's own wake-up lateness. One that reports it in
// steps (SDL: a callback's worth of frames at a time) can only show the boundary crossed at its
// next step, so it is polled a little after that step is due. A poll that finds nothing to
// render polls again soon.
constexpr int64_t wake_lead_ns = 300'000;
constexpr int64_t wake_lag_ns = 1'000'000;
constexpr int64_t poll_again_ns = 500'000;
// A device that says when it takes frames wakes the thread at each take; this only bounds the
// sleep while it takes none (stalled, paused, or about to be stopped).
constexpr int64_t take_wait_limit_ns = 50'000'000;

// The first seek maps the first ten minutes: every seek there finds a snapshot close by.
constexpr int64_t mapped_seconds = 600;
// A seek of an endless song goes at most an hour from the start: the map and its making grow
// with the distance.
constexpr int64_t seek_seconds_max = 3600;
// The passes walked before they are taken to repeat as the last one did: every song's do after a
// pass or two (the walk's state at the start of a pass comes back).
constexpr int32_t passes_walked_max = 1024;

// A short hold on the seek's state, by the control thread while it makes it and by the renderer
// while it takes it; the renderer only tries, and takes it at a later segment when it is held.
bool try_hold(std::atomic<uint8_t>* busy) { return busy->exchange(1, std::memory_order_acquire) == 0; }
void hold(std::atomic<uint8_t>* busy) {
    while (!try_hold(busy)) thread_sleep_ms(1);
}
void release(std::atomic<uint8_t>* busy) { busy->store(0, std::memory_order_release); }

// The host's controls, as the renderer takes them up before a segment: the loops, the mutes, a
// new volume, a jump, and a seek handed over.
void take_controls(Player* player) {
    PlayerControls& controls = player->controls;
    Steering& steering = player->steering;
    const int32_t loops = controls.loops.load(std::memory_order_relaxed);
    steering.last_pass = loops < 0 ? endless : loops;
    steering.muted = controls.muted.load(std::memory_order_relaxed);

    const uint32_t volume_serial = controls.volume_serial.load(std::memory_order_acquire);
    if (volume_serial != player->volume_serial_seen) {
        player->volume_serial_seen = volume_serial;
        const uint64_t word = controls.volume.load(std::memory_order_relaxed);
        float target;
        const auto bits = static_cast<uint32_t>(word);
        std::memcpy(&target, &bits, sizeof target);
        auto frames = static_cast<int32_t>(word >> 32);
        // at once means over the mixer's own ramp: a gain never jumps
        if (frames <= 0) frames = player->timing.ramp_frames;
        player->volume_target = target;
        player->volume_step = (static_cast<double>(target) - player->volume_gain) / frames;
        player->volume_frames_left = frames;
    }

    const uint64_t jump = controls.jump.load(std::memory_order_acquire);
    if (static_cast<uint32_t>(jump >> 32) != player->jump_serial_seen) {
        player->jump_serial_seen = static_cast<uint32_t>(jump >> 32);
        steering.jump_order = static_cast<int32_t>(jump & 0xFF);
        steering.jump_row = static_cast<int32_t>(jump >> 8 & 0xFF);
        steering.jump_every = static_cast<int32_t>(jump >> 16 & 0xFFFF);
    }
}

// A seek handed over, taken up: the song's state at the start of the segment that holds the frame
// sought, and how far into the segment the output goes on, with the last tick at or before the
// frame in `place`; what the host asked (a jump not yet made among it) stays as it is. Returns the
// frames to skip of that segment once rendered; -1 when there is no seek to take (or it is held:
// then at a later segment).
int32_t take_seek(Player* player, TickPlace* place, bool* past_end) {
    PlayerControls& controls = player->controls;
    const uint32_t serial = controls.seek_serial.load(std::memory_order_acquire);
    if (serial == player->seek_serial_seen.load(std::memory_order_relaxed) || !try_hold(&controls.seek_busy)) return -1;
    player->seek_serial_seen.store(serial, std::memory_order_release);
    PlayerSeek* seek = player->seek;
    player->replayer = seek->ready;
    player->render_frames = seek->ready_frame;
    const int32_t offset = seek->ready_offset;
    *place = seek->ready_place;
    *past_end = seek->ready_past_end;
    release(&controls.seek_busy);
    return offset;
}

// Renders the segment at segment_index and marks it written for the device.
void render_and_commit(Player* player) {
    player->render_busy.store(1, std::memory_order_release);
    // the statistics are the status line's and the benchmarks': the intro keeps none
    const int64_t start = intro_build ? 0 : thread_clock_ns();
    player_render_next(player);
    if constexpr (!intro_build) {
        const int64_t took = thread_clock_ns() - start;
        if (took > player->render_worst_ns) player->render_worst_ns = took;
    }
    player->render_busy.store(0, std::memory_order_release);
}

}  // namespace

int32_t player_hand_out(Player* player, int32_t most, PlayerHandOut way, const int16_t** from) {
    const bool pushed = way == HAND_OUT_PUSHED;
    while (player->pcm_taken == player->pcm_frames) {
        // pulled, nothing after the end (unless a seek takes the song elsewhere)
        if (!pushed && player->replayer.ended && !player_seek_pending(player)) return 0;
        if (pushed) {
            render_and_commit(player);
        } else {
            player_render_next(player);
        }
        // the song ended where a seek put it: pulled, no frame to hand out
        if (!pushed && player->pcm_after_end) {
            player->pcm_taken = player->pcm_frames;
            return 0;
        }
    }
    int32_t count = player->pcm_frames - player->pcm_taken;
    if (count > most) count = most;
    *from = player->pcm + 2 * player->pcm_taken;
    player->pcm_taken += count;
    player->output_frames += static_cast<uint64_t>(count);
    return count;
}

namespace {

// Copies what the segment holds, as far as the ring has room behind the play cursor, into the
// ring at the output frame it belongs to, and marks it written; renders the next segment as the
// last is used up. A gap in the ring's lap (a segment cut short at the song's end, or where a
// seek began) makes no difference: the ring is written frame by frame, at the output frames.
void fill_ring(Player* player, uint64_t played) {
    const uint64_t ring = static_cast<uint64_t>(player->timing.ring_frames);
    const uint64_t segment = static_cast<uint64_t>(player->timing.segment_frames);
    // a seek drops what the ring holds ahead of the device: the song sought is heard after what
    // the system holds alone (and at once where the device is paused, once it goes on)
    if (!intro_build && player_seek_pending(player) && player->device->discard != nullptr) {
        player->frames_committed = player->device->discard(player->stream) / 4;
        player->output_frames = player->frames_committed - player->first_frame;
        player->pcm_taken = player->pcm_frames;
    }
    // counted in frames since the start, not by segment numbers, which cannot tell a ring just
    // filled from one the device has played out to the mark
    while (player->frames_committed + segment <= played + ring &&
           !player->stop_requested.load(std::memory_order_acquire)) {
        const int16_t* from = nullptr;
        const int32_t frames = player_hand_out(player, player->timing.segment_frames, HAND_OUT_PUSHED, &from);
        for (int32_t done = 0; done < frames;) {
            const uint64_t at = player->frames_committed % ring;
            int32_t run = frames - done;
            if (static_cast<uint64_t>(run) > ring - at) run = static_cast<int32_t>(ring - at);
            std::memcpy(player->ring + 2 * at, from + 2 * done, static_cast<size_t>(run) * 4);
            done += run;
            player->frames_committed += static_cast<uint64_t>(run);
        }
        player->device->commit(player->stream, player->frames_committed * 4);
    }
}

// fill_ring, unless the control thread holds the renderer (the intro is never held).
void fill_ring_unless_held(Player* player, uint64_t played) {
    if constexpr (intro_build) {
        fill_ring(player, played);
    } else {
        player->filling.store(1, std::memory_order_seq_cst);
        if (player->held.load(std::memory_order_seq_cst) == 0) fill_ring(player, played);
        player->filling.store(0, std::memory_order_release);
    }
}

// Keeps the ring rendered right behind the play cursor. A device that takes frames a callback at
// a time and says when (SDL's) wakes the thread at each take, and at no other time. Any other is
// polled: between polls the thread sleeps until the device can have played out the sounding
// segment (from the play position, the segment length and the time per frame), so it wakes
// about once a segment.
void player_thread(void* argument) {
    auto* player = static_cast<Player*>(argument);
    const AudioDevice* device = player->device;
    if (device->raise_thread != nullptr) device->raise_thread();
    if (device->wait != nullptr) {
        while (!player->stop_requested.load(std::memory_order_acquire)) {
            const uint64_t bytes = device->position(player->stream);
            fill_ring_unless_held(player, bytes / 4);
            device->wait(player->stream, bytes, take_wait_limit_ns);
            if constexpr (!intro_build) player->render_wakeups += 1;
        }
        player->thread_exited.store(1, std::memory_order_release);
        return;
    }
    const uint64_t segment = static_cast<uint64_t>(player->timing.segment_frames);
    const uint64_t ring = static_cast<uint64_t>(player->timing.ring_frames);
    uint64_t seen = UINT64_MAX;  // the last position polled, in frames
    int64_t seen_ns = 0;         // when the device reached it, as far as the polls tell
    int64_t previous_poll_ns = 0;
    int64_t expected_ns = 0;  // when the position should next move
    uint64_t granule = 0;     // the smallest move seen: the device's step; 0 until one is seen
    while (!player->stop_requested.load(std::memory_order_acquire)) {
        const uint64_t played = device->position(player->stream) / 4;
        const int64_t polled_ns = thread_clock_ns();
        if (played != seen) {
            const uint64_t moved = played - seen;
            const bool one_step = seen != UINT64_MAX && played > seen && (granule == 0 || moved <= granule);
            if (one_step) granule = moved;
            // The move happened between the previous poll and this one; a predicted move that
            // falls in that span dates it best, and keeps the wake-ups from drifting later.
            seen_ns = one_step && expected_ns > previous_poll_ns && expected_ns < polled_ns ? expected_ns
                                                                                            : polled_ns;
            seen = played;
        }
        previous_poll_ns = polled_ns;
        fill_ring_unless_held(player, played);

        // a step of half the ring or more is a stall, not the device's way of counting
        const uint64_t half_ring = ring / 2;
        const uint64_t step = granule == 0 ? 1 : granule < half_ring ? granule : half_ring;
        uint64_t frames = segment - played % segment;
        frames = (frames + step - 1) / step * step;
        expected_ns = seen_ns + static_cast<int64_t>(static_cast<double>(frames) * 1e9 / player->timing.rate);
        int64_t wake_ns = step > 1 ? expected_ns + wake_lag_ns : expected_ns - wake_lead_ns;
        if (wake_ns < polled_ns + poll_again_ns) wake_ns = polled_ns + poll_again_ns;
        const int64_t left_ns = wake_ns - thread_clock_ns();
        if (left_ns > 0) thread_sleep_ns(left_ns);
        if constexpr (!intro_build) {
            const int64_t late = thread_clock_ns() - wake_ns;
            if (late > player->render_worst_late_ns) player->render_worst_late_ns = late;
            player->render_wakeups += 1;
        }
    }
    // the last access to the player: player_stop may go on once it sees this
    player->thread_exited.store(1, std::memory_order_release);
}

// The map, made at its first use. False when there is no memory for it.
bool make_map(Player* player) {
    if (player->seek != nullptr) return true;
    auto* seek = static_cast<PlayerSeek*>(mem_alloc_zeroed(sizeof(PlayerSeek)));
    if (seek == nullptr) return false;
    seek->map = song_map_make(player->timing);
    if (seek->map == nullptr) {
        mem_free(seek);
        return false;
    }
    player->seek = seek;
    return true;
}

}  // namespace

bool player_init(Player* player, Song* song, const Timing& timing) {
    player->timing = timing;
    player->song = song;
    player->thread_exited.store(1, std::memory_order_relaxed);
    player->controls.loops.store(-1, std::memory_order_relaxed);
    player->volume_gain = 1.0;
    player->volume_target = 1.0f;
    const auto segment_bytes = static_cast<uint32_t>(timing.segment_frames) * 8;
    player->pcm = static_cast<int16_t*>(mem_alloc_zeroed(segment_bytes / 2));
    player->mix_allocation = mem_alloc_zeroed(segment_bytes + 16);
    player->mix =
        reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(player->mix_allocation) + 15) & ~uintptr_t{15});
    if (player->pcm == nullptr || player->mix_allocation == nullptr) return false;
    player_rewind(player);
    return true;
}

bool player_open(Player* player, const uint8_t* packed, const Timing& timing, char* error, size_t error_size) {
    Song* song = song_load(packed, error, error_size);
    if (song == nullptr) return false;
    player->owns_song = true;
    if (!player_init(player, song, timing)) {
        std::snprintf(error, error_size, "not enough memory to play the song");
        return false;
    }
    return true;
}

void player_close(Player* player) {
    player_stop(player);
    mem_free(player->mix_allocation);
    player->mix_allocation = nullptr;
    player->mix = nullptr;
    mem_free(player->pcm);
    player->pcm = nullptr;
    if (player->seek != nullptr) {
        song_map_free(player->seek->map);
        mem_free(player->seek->pass_ends);
        mem_free(player->seek->pass_last_rows);
    }
    mem_free(player->seek);
    player->seek = nullptr;
    if (player->owns_song) song_free(player->song);
    player->song = nullptr;
    player->owns_song = false;
}

void player_rewind(Player* player) {
    replayer_reset(&player->replayer, player->song, player->timing, initial_global_volume);
    player->steering = steering_none;
    player->render_frames = 0;
    player->output_frames = 0;
    player->end_frame = 0;
    player->pcm_frames = 0;
    player->pcm_taken = 0;
    // a seek asked for before the rewind is dropped
    player->seek_serial_seen.store(player->controls.seek_serial.load(std::memory_order_acquire));
    // the song's start hears what the host asked for: the jump is dropped with the old position
    player->jump_serial_seen = static_cast<uint32_t>(player->controls.jump.load(std::memory_order_acquire) >> 32);
}

int32_t player_render_next(Player* player) {
    // the intro is never steered
    if constexpr (intro_build) {
        render_segment(player);
        return player->pcm_frames;
    }
    TickPlace place;
    bool sought_past_end = false;
    const int32_t skip = take_seek(player, &place, &sought_past_end);
    take_controls(player);
    if (skip >= 0) {
        const uint64_t frame = player->render_frames + static_cast<uint64_t>(skip);
        // sought past the end of the last pass: the song ends there, with nothing to render
        const bool past_end = sought_past_end || player->replayer.pass > player->steering.last_pass;
        if (past_end) {
            player->replayer.ended = true;
            player->end_frame = frame;
        }
        if (player->seek_handler != nullptr) player->seek_handler(player, player->tick_user, place, frame, past_end);
    }
    player->pcm_after_end = player->replayer.ended;
    if (player->replayer.ended) {
        // after the end, silence: output frames, no song
        std::memset(player->pcm, 0, static_cast<size_t>(player->timing.segment_frames) * 4);
        player->pcm_frames = player->timing.segment_frames;
        player->pcm_taken = 0;
        return player->pcm_frames;
    }
    render_segment(player);
    if (skip > 0) player->pcm_taken = skip < player->pcm_frames ? skip : player->pcm_frames;
    return player->pcm_frames - player->pcm_taken;
}

void player_set_loops(Player* player, int32_t loops) {
    player->controls.loops.store(loops < 0 ? -1 : loops, std::memory_order_relaxed);
}

void player_set_volume(Player* player, float volume, uint32_t frames) {
    if (!(volume >= 0.0f)) volume = 0.0f;  // NaN too
    if (volume > 1.0f) volume = 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &volume, sizeof bits);
    if (frames > INT32_MAX) frames = INT32_MAX;
    player->controls.volume.store(uint64_t{bits} | uint64_t{frames} << 32, std::memory_order_relaxed);
    player->controls.volume_serial.fetch_add(1, std::memory_order_release);
}

void player_mute(Player* player, int32_t channel, bool muted) {
    if (channel < 0 || channel >= CHANNEL_VOICES) return;
    if (muted) {
        player->controls.muted.fetch_or(1u << channel, std::memory_order_relaxed);
    } else {
        player->controls.muted.fetch_and(~(1u << channel), std::memory_order_relaxed);
    }
}

void player_jump(Player* player, int32_t order, int32_t row, int32_t every) {
    const uint64_t previous = player->controls.jump.load(std::memory_order_relaxed);
    const uint64_t serial = (previous >> 32) + 1;
    player->controls.jump.store(static_cast<uint64_t>(order & 0xFF) | static_cast<uint64_t>(row & 0xFF) << 8 |
                                    static_cast<uint64_t>(every & 0xFFFF) << 16 | serial << 32,
                                std::memory_order_release);
}

namespace {

// The hash of the timing walk's state, bar its pass count: two passes whose states after their
// first rows hash alike play alike from there (64 bits: a false match is beyond reach).
uint64_t walk_hash(const Replayer* walker) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(walker);
    const size_t skip_from = offsetof(Replayer, pass), skip_to = skip_from + sizeof walker->pass;
    uint64_t hash = 14695981039346656037u;
    for (size_t k = 0; k < sizeof *walker; ++k) {
        if (k == skip_from) k = skip_to;
        hash = (hash ^ bytes[k]) * 1099511628211u;
    }
    return hash;
}

// Walks the song's passes once, until they repeat (or passes_walked_max of them), into the seek's
// record. False when there is no memory.
bool walk_passes(Player* player) {
    PlayerSeek* seek = player->seek;
    if (seek->pass_ends != nullptr) return true;
    const auto bytes = static_cast<uint32_t>(passes_walked_max) * sizeof(uint64_t);
    auto* ends = static_cast<uint64_t*>(mem_alloc_zeroed(bytes));
    auto* last_rows = static_cast<uint16_t*>(mem_alloc_zeroed(bytes / 4));
    auto* hashes = static_cast<uint64_t*>(mem_alloc_zeroed(bytes));
    if (ends == nullptr || last_rows == nullptr || hashes == nullptr) {
        mem_free(ends);
        mem_free(last_rows);
        mem_free(hashes);
        return false;
    }
    Replayer* walker = &seek->walker;
    replayer_reset(walker, player->song, player->timing, initial_global_volume);
    uint64_t frames = 0;
    int32_t passes = 0, cycle_start = 0, cycle_length = 0;
    uint16_t last_row = 0;
    // a song without end would be one that never comes back to a row it played: none is
    for (int64_t rows = 0; rows < (int64_t{1} << 32); ++rows) {
        const int32_t pass = walker->pass;
        const uint64_t row_frames = sequencer_walk_row(walker, player->song, player->timing);
        const bool began = rows == 0 || walker->pass != pass;
        if (began && rows > 0) {
            ends[passes] = frames;
            last_rows[passes] = last_row;
            passes += 1;
        }
        if (began) {
            if (passes == passes_walked_max) break;
            hashes[passes] = walk_hash(walker);
            int32_t same = -1;
            for (int32_t k = 0; k < passes && same < 0; ++k)
                if (hashes[k] == hashes[passes]) same = k;
            if (same >= 0) {
                cycle_start = same;
                cycle_length = passes - same;
                break;
            }
        }
        last_row = static_cast<uint16_t>((walker->order_position & 0xFF) << 8 | (walker->processed_row & 0xFF));
        frames += row_frames;
    }
    mem_free(hashes);
    if (passes == 0) {
        ends[0] = frames;
        last_rows[0] = last_row;
        passes = 1;
    }
    if (cycle_length == 0) {
        // never repeating within the walk: the passes after it as long as the last walked
        cycle_start = passes - 1;
        cycle_length = 1;
    }
    seek->pass_ends = ends;
    seek->pass_last_rows = last_rows;
    seek->passes_walked = passes;
    seek->cycle_start = cycle_start;
    seek->cycle_length = cycle_length;
    return true;
}

// Where pass `pass` ends, and its last row, from the walked passes.
uint64_t pass_end_of(const PlayerSeek* seek, int32_t pass, uint16_t* last_row) {
    if (pass < seek->passes_walked) {
        if (last_row != nullptr) *last_row = seek->pass_last_rows[pass];
        return seek->pass_ends[pass];
    }
    const int32_t start = seek->cycle_start, length = seek->cycle_length;
    const uint64_t before = start > 0 ? seek->pass_ends[start - 1] : 0;
    const uint64_t round = seek->pass_ends[start + length - 1] - before;
    const int32_t within = start + (pass - start) % length;
    const auto rounds = static_cast<uint64_t>((pass - start) / length);
    if (last_row != nullptr) *last_row = seek->pass_last_rows[within];
    if (round != 0 && rounds > (UINT64_MAX - seek->pass_ends[within]) / round) return UINT64_MAX;
    return seek->pass_ends[within] + rounds * round;
}

}  // namespace

bool player_pass_end(Player* player, int32_t pass, uint64_t* frame) {
    *frame = 0;
    if (!make_map(player) || !walk_passes(player)) return false;
    *frame = pass_end_of(player->seek, pass < 0 ? 0 : pass, nullptr);
    return true;
}

int64_t player_frame_of(Player* player, int32_t order, int32_t row) {
    if (!make_map(player)) return -1;
    Replayer* walker = &player->seek->walker;
    replayer_reset(walker, player->song, player->timing, initial_global_volume);
    uint64_t frames = 0;
    for (int64_t rows = 0; rows < (int64_t{1} << 32); ++rows) {
        const uint64_t row_frames = sequencer_walk_row(walker, player->song, player->timing);
        if (walker->pass > 0) return -1;
        if (walker->order_position == order && walker->processed_row == row) return static_cast<int64_t>(frames);
        frames += row_frames;
    }
    return -1;
}

bool player_seek(Player* player, uint64_t frame, bool* refused) {
    *refused = false;
    if (!make_map(player)) return false;
    PlayerSeek* seek = player->seek;
    const auto segment_frames = static_cast<uint64_t>(player->timing.segment_frames);
    // past the end of the last pass: the end, at once, with nothing of the song to map
    const int32_t loops = player->controls.loops.load(std::memory_order_relaxed);
    uint64_t end = UINT64_MAX;
    uint16_t last_row = 0;
    if (loops >= 0) {
        if (!walk_passes(player)) return false;
        end = pass_end_of(seek, loops, &last_row);
    }
    if (frame >= end) {
        hold(&player->controls.seek_busy);
        replayer_reset(&seek->ready, player->song, player->timing, initial_global_volume);
        seek->ready.ended = true;
        seek->ready_frame = frame - frame % segment_frames;
        seek->ready_offset = static_cast<int32_t>(frame % segment_frames);
        seek->ready_past_end = true;
        const int32_t order = last_row >> 8;
        seek->ready_place = TickPlace{end, order, player->song->order_table[order], last_row & 0xFF, 0, 0};
        player->controls.seek_serial.fetch_add(1, std::memory_order_release);
        release(&player->controls.seek_busy);
        return true;
    }
    if (frame > static_cast<uint64_t>(seek_seconds_max) * static_cast<uint64_t>(player->timing.rate)) {
        *refused = true;
        return false;
    }
    const auto segment = static_cast<int64_t>(frame / segment_frames);
    const int64_t minute_segments = 60 * player->timing.rate / player->timing.segment_frames;
    hold(&player->controls.seek_busy);
    // the first ten minutes at once, and as far as the frame sought
    const int64_t mapped = mapped_seconds / 60 * minute_segments;
    if (!song_map_extend(seek->map, player->song, player->timing, segment > mapped ? segment : mapped, &seek->ready,
                         &seek->walker)) {
        release(&player->controls.seek_busy);
        return false;
    }
    // the last tick at or before the frame: the snapshot's own where none falls after it
    TickPlace place;
    const int64_t from = song_map_load(seek->map, player->song, player->timing, segment, &seek->ready, &place);
    uint64_t at = static_cast<uint64_t>(from) * segment_frames;
    render_skip(&seek->ready, player->song, player->timing, &at, segment - from, &place);
    // the ticks of the frame's own segment up to it, on a copy
    Replayer* scratch = &seek->walker;
    *scratch = seek->ready;
    uint64_t scratch_at = at;
    render_skip(scratch, player->song, player->timing, &scratch_at, 1, &place, frame);
    seek->ready_frame = at;
    seek->ready_offset = static_cast<int32_t>(frame - at);
    seek->ready_past_end = false;
    seek->ready_place = place;
    player->controls.seek_serial.fetch_add(1, std::memory_order_release);
    release(&player->controls.seek_busy);
    return true;
}

size_t player_map_bytes(const Player* player) {
    return player->seek != nullptr ? sizeof(PlayerSeek) + song_map_bytes(player->seek->map) : 0;
}

bool player_start(Player* player, const AudioDevice* device, char* error, size_t error_size) {
    player_stop(player);
    const uint64_t ring = static_cast<uint64_t>(player->timing.ring_frames);
    player->ring = static_cast<int16_t*>(mem_alloc_zeroed(static_cast<uint32_t>(ring) * 4));
    if (player->ring == nullptr) {
        std::snprintf(error, error_size, "not enough memory for the ring");
        return false;
    }
    AudioStream* stream = device->open(player->timing.rate, error, error_size);
    if (stream == nullptr) {
        mem_free(player->ring);
        player->ring = nullptr;
        return false;
    }
    player->device = device;
    player->stream = stream;
    device->prepare(stream, player->ring, static_cast<uint32_t>(ring) * 4);
    // The ring is primed from its first frame; counted from the device's count at the start (0 on
    // a device just prepared), from the start of the lap it is in.
    const uint64_t start = device->position(stream) / 4;
    player->first_frame = start - start % ring;
    player->frames_committed = player->first_frame;
    player->stop_requested.store(0, std::memory_order_relaxed);
    fill_ring(player, player->first_frame);
    if (player->paused && device->pause != nullptr) device->pause(stream, true);
    device->play(stream);
    player->thread_exited.store(0, std::memory_order_relaxed);
    player->render_worst_ns = 0;
    player->render_worst_late_ns = 0;
    player->render_wakeups = 0;
    if (!thread_start_time_critical(&player->thread, player_thread, player)) {
        player->thread_exited.store(1, std::memory_order_relaxed);
    }
    return true;
}

void player_stop(Player* player) {
    if (player->stream == nullptr) return;
    player->stop_requested.store(1, std::memory_order_release);
    while (player->render_busy.load(std::memory_order_acquire)) {}
    if (player->thread.running) {
        while (!player->thread_exited.load(std::memory_order_acquire)) thread_sleep_ms(50);
        thread_join(&player->thread);
    }
    // the sound stops here; the device gives the ring back
    player->device->close(player->stream);
    player->stream = nullptr;
    mem_free(player->ring);
    player->ring = nullptr;
}

void player_hold_renderer(Player* player) {
    player->held.store(1, std::memory_order_seq_cst);
    while (player->filling.load(std::memory_order_seq_cst) != 0) thread_sleep_ms(0);
}

void player_release_renderer(Player* player) { player->held.store(0, std::memory_order_release); }

void player_pause(Player* player, bool paused) {
    player->paused = paused;
    if (player->stream != nullptr && player->device->pause != nullptr) player->device->pause(player->stream, paused);
}

}  // namespace dravo
