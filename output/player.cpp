#include "output/player.h"

#include <cstring>

#include "base/build.h"
#include "base/timing.h"
#include "mixer/voice.h"
#include "output/device.h"
#include "output/thread.h"
#include "replay/channel.h"
#include "replay/replay.h"
#include "replay/sequencer.h"

Song* playing_song;
int32_t segment_index;
int16_t* ring_buffer;
float* mix_buffer;
SyncEntry* sync_table;
uint64_t player_first_frame;

std::atomic<uint8_t> stop_requested{0};
std::atomic<uint8_t> render_busy{0};
std::atomic<uint8_t> thread_exited{1};

int64_t render_worst_ns;
int64_t render_worst_late_ns;
int64_t render_wakeups;

namespace {

void* mix_allocation;  // mix_buffer is this, rounded up to 16 bytes
// The sounding segment's sync entry in one word (order, row, elapsed milliseconds), published by
// the render thread for readers on other threads; the sync table itself is the thread's alone.
std::atomic<uint64_t> sounding_entry{0};

uint64_t entry_word(const SyncEntry& entry) {
    return uint64_t{entry.order_position} << 40 | uint64_t{entry.row} << 32 |
           static_cast<uint32_t>(entry.elapsed_ms);
}
PlatformThread render_thread;

// A device that reports its position frame by frame is polled a little before it reaches the
// next segment boundary, to absorb the thread's own wake-up lateness. One that reports it in
// steps (SDL: a callback's worth of frames at a time) can only show the boundary crossed at its
// next step, so it is polled a little after that step is due. A poll that finds nothing to
// render polls again soon.
constexpr int64_t wake_lead_ns = 300'000;
constexpr int64_t wake_lag_ns = 1'000'000;
constexpr int64_t poll_again_ns = 500'000;

// Frames rendered into the ring since the song started (the priming included), which the device
// has been told it may play: the render thread's alone once it runs.
uint64_t frames_committed;

// Renders the segment at segment_index and marks it written for the device.
void render_and_commit() {
    render_busy.store(1, std::memory_order_release);
    // the statistics are the status line's and the benchmarks': the intro keeps none
    const int64_t start = intro_build ? 0 : thread_clock_ns();
    render_segment();
    if constexpr (!intro_build) {
        const int64_t took = thread_clock_ns() - start;
        if (took > render_worst_ns) render_worst_ns = took;
    }
    render_busy.store(0, std::memory_order_release);
    frames_committed += static_cast<uint64_t>(segment_frames);
    audio_device->commit(frames_committed * 4);
}

// Keeps the ring rendered right behind the play cursor: every poll renders each segment whose
// previous lap the device has played out, however many that is (a thread woken late catches up
// at once), and marks it written, so the device plays a segment only once it holds this lap's
// audio. Between polls the thread sleeps until the device can have played out the sounding
// segment (from the play position, the segment length and the time per frame), so it wakes
// about once a segment.
void player_thread() {
    if (audio_device->raise_thread != nullptr) audio_device->raise_thread();
    uint64_t seen = UINT64_MAX;  // the last position polled, in frames
    int64_t seen_ns = 0;         // when the device reached it, as far as the polls tell
    int64_t previous_poll_ns = 0;
    int64_t expected_ns = 0;  // when the position should next move
    uint64_t granule = 0;     // the smallest move seen: the device's step; 0 until one is seen
    while (!stop_requested.load(std::memory_order_acquire)) {
        const uint64_t played = audio_device->position() / 4;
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
        const int32_t sounding =
            static_cast<int32_t>(played % static_cast<uint64_t>(ring_frames)) / segment_frames;
        if constexpr (!intro_build)  // the intro has no status line or library to read it
            sounding_entry.store(entry_word(sync_table[sounding]), std::memory_order_relaxed);
        // counted in frames since the start, not by segment numbers, which cannot tell a ring
        // just filled from one the device has played out to the mark
        while (frames_committed + static_cast<uint64_t>(segment_frames) <=
                   played + static_cast<uint64_t>(ring_frames) &&
               !stop_requested.load(std::memory_order_acquire)) {
            render_and_commit();
        }

        const uint64_t segment = static_cast<uint64_t>(segment_frames);
        // a step of half the ring or more is a stall, not the device's way of counting
        const uint64_t half_ring = static_cast<uint64_t>(ring_frames) / 2;
        const uint64_t step = granule == 0 ? 1 : granule < half_ring ? granule : half_ring;
        uint64_t frames = segment - played % segment;
        frames = (frames + step - 1) / step * step;
        expected_ns = seen_ns + static_cast<int64_t>(static_cast<double>(frames) * 1e9 / output_rate);
        int64_t wake_ns = step > 1 ? expected_ns + wake_lag_ns : expected_ns - wake_lead_ns;
        if (wake_ns < polled_ns + poll_again_ns) wake_ns = polled_ns + poll_again_ns;
        const int64_t left_ns = wake_ns - thread_clock_ns();
        if (left_ns > 0) thread_sleep_ns(left_ns);
        if constexpr (!intro_build) {
            const int64_t late = thread_clock_ns() - wake_ns;
            if (late > render_worst_late_ns) render_worst_late_ns = late;
            render_wakeups += 1;
        }
    }
    // the last access to shared state: player_stop may release the buffers once it sees this
    thread_exited.store(1, std::memory_order_release);
}

}  // namespace

SyncEntry player_sounding() {
    const uint64_t word = sounding_entry.load(std::memory_order_relaxed);
    SyncEntry entry;
    entry.order_position = static_cast<uint8_t>(word >> 40);
    entry.row = static_cast<uint8_t>(word >> 32);
    entry.elapsed_ms = static_cast<int32_t>(static_cast<uint32_t>(word));
    return entry;
}

void player_reset(Song* song, int32_t global_volume) {
    if (song->tick_handler == nullptr) song->tick_handler = sequencer_tick;
    song->next_order = -1;
    song->next_row = -1;
    song->row = 0;
    song->order_position = 0;
    song->tick_frames_left = 0;
    song->tick = 0;
    song->pattern_delay_ticks = 0;
    song->elapsed_ms = 0;
    render_frames = 0;
    song->global_volume = global_volume;
    song->speed = song->initial_speed;
    song_set_bpm(song, song->initial_bpm);
    for (int i = 0; i < song->channel_count && i < CHANNEL_COUNT; ++i) {
        std::memset(&channel_table[i], 0, sizeof(Channel));
        channel_table[i].voice = &voice_table[i];
    }
}

void player_prepare(Song* song, int32_t global_volume) {
    player_reset(song, global_volume);
    playing_song = song;
    const int32_t count = segment_count();
    sync_table = static_cast<SyncEntry*>(mem_alloc_zeroed(static_cast<uint32_t>(count) * sizeof(SyncEntry)));
    ring_buffer = static_cast<int16_t*>(mem_alloc_zeroed(static_cast<uint32_t>(ring_frames) * 4));
    mix_allocation = mem_alloc_zeroed(static_cast<uint32_t>(ring_frames) * 8 + 256);
    mix_buffer =
        reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(mix_allocation) + 15) & ~uintptr_t{15});
    segment_index = 0;
    do {
        render_segment();
    } while (segment_index != 0);
}

void player_start(Song* song, int32_t global_volume) {
    player_prepare(song, global_volume);
    sounding_entry.store(entry_word(sync_table[0]), std::memory_order_relaxed);
    audio_device->prepare(ring_buffer, static_cast<uint32_t>(ring_frames) * 4);
    // The ring is primed from its first frame; counted from the device's count at the start (0 on
    // a device just prepared), from the start of the lap it is in.
    const uint64_t ring = static_cast<uint64_t>(ring_frames);
    const uint64_t start = audio_device->position() / 4;
    player_first_frame = start - start % ring;
    frames_committed = player_first_frame + ring;
    audio_device->commit(frames_committed * 4);
    audio_device->play();
    stop_requested.store(0, std::memory_order_relaxed);
    thread_exited.store(0, std::memory_order_relaxed);
    render_worst_ns = 0;
    render_worst_late_ns = 0;
    render_wakeups = 0;
    if (!thread_start_time_critical(&render_thread, player_thread)) {
        thread_exited.store(1, std::memory_order_relaxed);
    }
}

void player_stop() {
    stop_requested.store(1, std::memory_order_release);
    while (render_busy.load(std::memory_order_acquire)) {}
    if (render_thread.running) {
        while (!thread_exited.load(std::memory_order_acquire)) thread_sleep_ms(50);
        thread_join(&render_thread);
    }
    mem_free(mix_allocation);
    mix_allocation = nullptr;
    mix_buffer = nullptr;
    // refused while the device still plays the ring, which it may until output_close
    if (ring_buffer != nullptr && audio_device != nullptr) audio_device->unprepare();
    playing_song = nullptr;
    mem_free(sync_table);
    sync_table = nullptr;
}

void song_release(Song* song) {
    while (render_busy.load(std::memory_order_acquire)) {}
    player_stop();
    song_free(song);
}
