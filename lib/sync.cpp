#include "lib/sync.h"

#include <cmath>

#include "replay/channel.h"
#include "replay/position.h"
#include "replay/sequencer.h"
#include "song/effect.h"

namespace {

void push_event(Sync* sync, int32_t kind, const DravoEvent& where, int32_t channel = 0, int32_t note = 0,
                int32_t instrument = 0, int32_t value = 0) {
    DravoEvent event = where;
    event.kind = kind;
    event.channel = channel;
    event.note = note;
    event.instrument = instrument;
    event.value = value;
    sync_ring_push(&sync->events, event);
}

}  // namespace

bool sync_allocate(Sync* sync, int32_t channel_count, int32_t rate) {
    // 255 BPM, the fastest tempo, gives ticks of 2.5 * rate / 255 frames (rounded: floor is the
    // shorter)
    const double tick_frames = std::fmax(1.0, std::floor(rate * 2.5 / 255.0));
    const auto ticks_per_second = static_cast<uint64_t>(std::ceil(rate / tick_frames));
    const uint64_t ticks = ticks_per_second * sync_kept_seconds;
    // a loop and a row at a tick, a note (a retrigger may start one at any tick) and a cue on
    // each channel
    const uint64_t events_per_tick = 2 + 2 * static_cast<uint64_t>(channel_count);
    return sync_ring_allocate(&sync->ticks, ticks) && sync_ring_allocate(&sync->events, ticks * events_per_tick);
}

void sync_free(Sync* sync) {
    sync_ring_free(&sync->ticks);
    sync_ring_free(&sync->events);
}

void sync_reset(Sync* sync, SyncReader* reader) {
    sync_ring_reset(&sync->ticks);
    sync_ring_reset(&sync->events);
    sync->row_jumped = false;
    reader->next_event = 0;
    reader->lost = 0;
}

void sync_tick(Player* player, void* user) {
    auto* sync = static_cast<Sync*>(user);
    Replayer* replayer = &player->replayer;
    const Song* song = replayer->song;
    const int32_t tick = replayer->tick;
    const bool row_tick = tick == 0;
    // the sequencer goes on past the last order position, at its last row or by a pattern
    // break there; a position jump raises no loop
    const bool wraps = row_tick && replayer->next_order >= 0 &&
                       replayer->order_position == song->song_length - 1 && !sync->row_jumped;
    sequencer_tick(replayer);

    DravoEvent where{};
    where.frame = player->render_frames;
    where.order = replayer->order_position;
    // the row whose cells play: a pattern loop has already moved the song's row to the one
    // before its start
    where.row = replayer->processed_row;
    sync_ring_push(&sync->ticks, TickRecord{where.frame, where.order, song->order_table[where.order & 0xFF],
                                            where.row, tick, replayer->elapsed_ms});
    if (wraps) push_event(sync, DRAVO_EVENT_LOOP, where);
    if (row_tick) push_event(sync, DRAVO_EVENT_ROW, where);

    // without cells (an order entry naming no pattern) the replayer left the channels as they were
    const Cell* cells = replay_row_cells(replayer, where.row);
    if (row_tick) sync->row_jumped = false;
    if (cells == nullptr) return;
    for (int32_t c = 0; c < song->channel_count && c < CHANNEL_COUNT; ++c) {
        const Channel& channel = replayer->channels[c];
        if (channel.update_flags & UPDATE_TRIGGER) {
            push_event(sync, DRAVO_EVENT_NOTE, where, c, channel.note + 1, channel.instrument_index + 1,
                       channel.volume);
        }
        if (!row_tick) continue;
        const Cell& cell = cells[c];
        if (cell.effect == EFFECT_EXTENDED && cell.parameter >> 4 == EXTENDED_F) {
            push_event(sync, DRAVO_EVENT_CUE, where, c, 0, 0, cell.parameter & 15);
        }
        if (cell.effect == EFFECT_POSITION_JUMP) sync->row_jumped = true;
    }
}

void sync_position(const Sync* sync, const Song* song, uint64_t frame, int32_t rate, DravoPosition* position) {
    const SyncRing<TickRecord>& tick_ring = sync->ticks;
    const uint64_t written = tick_ring.written.load(std::memory_order_acquire);
    const uint64_t oldest = written > tick_ring.capacity ? written - tick_ring.capacity : 0;
    // the last record at or before the frame; a record overwritten meanwhile is older than it
    TickRecord found{};
    uint64_t found_index = UINT64_MAX;
    uint64_t low = oldest, high = written;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        TickRecord record;
        if (!sync_ring_read(tick_ring, middle, &record)) {
            low = middle + 1;
        } else if (record.frame <= frame) {
            found = record;
            found_index = middle;
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    for (uint64_t k = oldest; found_index == UINT64_MAX && k < written; ++k) {
        if (sync_ring_read(tick_ring, k, &found)) found_index = k;
    }
    if (found_index == UINT64_MAX) found = TickRecord{0, 0, song->order_table[0], 0, 0, 0};

    position->frame = frame;
    position->order = found.order;
    position->pattern = found.pattern;
    position->row = found.row;
    position->tick = found.tick;
    int64_t elapsed = found.elapsed_ms;
    if (frame > found.frame) {
        elapsed += std::llround(static_cast<double>(frame - found.frame) * 1000.0 / rate);
        // carried on no further than the next tick's count, which the engine rounds its own way
        TickRecord next;
        if (found_index != UINT64_MAX && found_index + 1 < written &&
            sync_ring_read(tick_ring, found_index + 1, &next) && next.elapsed_ms < elapsed) {
            elapsed = next.elapsed_ms;
        }
    }
    position->elapsed_ms = static_cast<int32_t>(elapsed);
}

void sync_skip_overwritten(const Sync* sync, SyncReader* reader) {
    const SyncRing<DravoEvent>& event_ring = sync->events;
    const uint64_t written = event_ring.written.load(std::memory_order_acquire);
    if (written - reader->next_event > event_ring.capacity) {
        const uint64_t oldest = written - event_ring.capacity;
        reader->lost += oldest - reader->next_event;
        reader->next_event = oldest;
    }
}

size_t sync_events(const Sync* sync, SyncReader* reader, uint64_t frame, DravoEvent* events, size_t capacity) {
    sync_skip_overwritten(sync, reader);
    const SyncRing<DravoEvent>& event_ring = sync->events;
    const uint64_t written = event_ring.written.load(std::memory_order_acquire);
    size_t count = 0;
    while (count < capacity && reader->next_event < written) {
        DravoEvent event;
        if (!sync_ring_read(event_ring, reader->next_event, &event)) {
            reader->lost += 1;  // overwritten while it was copied
            reader->next_event += 1;
            continue;
        }
        if (event.frame > frame) break;
        events[count++] = event;
        reader->next_event += 1;
    }
    return count;
}
