#include "output/player.h"

#include <cstdio>
#include <cstring>

#include "base/build.h"
#include "base/memory.h"
#include "replay/sequencer.h"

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
// sleep while it takes none (stalled, or about to be stopped).
constexpr int64_t take_wait_limit_ns = 50'000'000;

// Renders the segment at segment_index and marks it written for the device.
void render_and_commit(Player* player) {
    player->render_busy.store(1, std::memory_order_release);
    // the statistics are the status line's and the benchmarks': the intro keeps none
    const int64_t start = intro_build ? 0 : thread_clock_ns();
    render_segment(player);
    if constexpr (!intro_build) {
        const int64_t took = thread_clock_ns() - start;
        if (took > player->render_worst_ns) player->render_worst_ns = took;
    }
    player->render_busy.store(0, std::memory_order_release);
    player->frames_committed += static_cast<uint64_t>(player->timing.segment_frames);
    player->device->commit(player->stream, player->frames_committed * 4);
}

// Renders each segment whose previous lap the device has played out, however many that is (a
// thread woken late catches up at once), and marks it written, so the device plays a segment
// only once it holds this lap's audio.
void render_behind(Player* player, uint64_t played) {
    const uint64_t segment = static_cast<uint64_t>(player->timing.segment_frames);
    const uint64_t ring = static_cast<uint64_t>(player->timing.ring_frames);
    // counted in frames since the start, not by segment numbers, which cannot tell a ring just
    // filled from one the device has played out to the mark
    while (player->frames_committed + segment <= played + ring &&
           !player->stop_requested.load(std::memory_order_acquire)) {
        render_and_commit(player);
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
            render_behind(player, bytes / 4);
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
        render_behind(player, played);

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

}  // namespace

bool player_init(Player* player, Song* song, int32_t rate) {
    player->timing = timing_derive(rate);
    player->song = song;
    player->thread_exited.store(1, std::memory_order_relaxed);
    const Timing& timing = player->timing;
    const auto count = static_cast<uint32_t>(timing_segment_count(timing));
    const auto segment_bytes = static_cast<uint32_t>(timing.segment_frames) * 8;
    player->sync_table = static_cast<SyncEntry*>(mem_alloc_zeroed(count * sizeof(SyncEntry)));
    player->ring = static_cast<int16_t*>(mem_alloc_zeroed(static_cast<uint32_t>(timing.ring_frames) * 4));
    player->mix_allocation = mem_alloc_zeroed(segment_bytes + 16);
    player->mix =
        reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(player->mix_allocation) + 15) & ~uintptr_t{15});
    if (player->sync_table == nullptr || player->ring == nullptr || player->mix_allocation == nullptr) return false;
    player_rewind(player);
    return true;
}

bool player_open(Player* player, const uint8_t* packed, int32_t rate, char* error, size_t error_size) {
    Song* song = song_load(packed, error, error_size);
    if (song == nullptr) return false;
    player->owns_song = true;
    if (!player_init(player, song, rate)) {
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
    mem_free(player->ring);
    player->ring = nullptr;
    mem_free(player->sync_table);
    player->sync_table = nullptr;
    if (player->owns_song) song_free(player->song);
    player->song = nullptr;
    player->owns_song = false;
}

void player_rewind(Player* player) {
    replayer_reset(&player->replayer, player->song, player->timing, initial_global_volume);
    player->render_frames = 0;
    player->segment_index = 0;
}

bool player_start(Player* player, const AudioDevice* device, char* error, size_t error_size) {
    player_stop(player);
    AudioStream* stream = device->open(player->timing.rate, error, error_size);
    if (stream == nullptr) return false;
    player->device = device;
    player->stream = stream;
    player_rewind(player);
    do {
        render_segment(player);
    } while (player->segment_index != 0);
    const uint64_t ring = static_cast<uint64_t>(player->timing.ring_frames);
    device->prepare(stream, player->ring, static_cast<uint32_t>(ring) * 4);
    // The ring is primed from its first frame; counted from the device's count at the start (0 on
    // a device just prepared), from the start of the lap it is in.
    const uint64_t start = device->position(stream) / 4;
    player->first_frame = start - start % ring;
    player->frames_committed = player->first_frame + ring;
    device->commit(stream, player->frames_committed * 4);
    device->play(stream);
    player->stop_requested.store(0, std::memory_order_relaxed);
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
}
