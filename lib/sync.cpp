#include "lib/sync.h"

#include <cmath>

#include "replay/channel.h"
#include "replay/sequencer.h"
#include "song/effect.h"

namespace dravo {

namespace {

void push_event(Sync* sync, uint64_t key, int32_t kind, const DravoEvent& where, int32_t channel = 0,
                int32_t note = 0, int32_t instrument = 0, int32_t value = 0) {
    DravoEvent event = where;
    event.kind = kind;
    event.channel = channel;
    event.note = note;
    event.instrument = instrument;
    event.value = value;
    sync_ring_push(&sync->events, event_record(key, event));
}

// Takes back the records at or after output frame `key`, newest first: the writer's, for output
// that will not be heard.
template <typename Record>
void truncate(SyncRing<Record>* ring, uint64_t key) {
    uint64_t written = ring->written.load(std::memory_order_relaxed);
    const uint64_t oldest = written > ring->capacity ? written - ring->capacity : 0;
    Record record;
    while (written > oldest && sync_ring_read(*ring, written - 1, &record) && record.key >= key) --written;
    ring->written.store(written, std::memory_order_release);
}

// The song's end where a seek took it, or where the segment a seek began in ended before the frame
// sought: heard at once, with the frame sought.
void end_at_seek(Sync* sync, uint64_t key, uint64_t frame, const TickPlace& place) {
    DravoEvent where{};
    where.frame = frame;
    where.order = place.order;
    where.row = place.row;
    push_event(sync, key, DRAVO_EVENT_END, where);
    sync->end_key.store(key, std::memory_order_release);
}

// What the song can do at most: its fastest tempo, its slowest speed, and of all its rows the most
// events one raises at its first tick and the most notes it can start at a later tick (a
// retrigger, a note delay; a pattern delay repeats those ticks). Every pattern counts, reached
// or not, since a jump may go anywhere.
struct SongPace {
    int32_t bpm_max;
    int32_t speed_min;
    uint64_t row_events_max;
    uint64_t later_notes_max;
};

SongPace song_pace(const Song* song) {
    SongPace pace{song->initial_bpm != 0 ? song->initial_bpm : 125, song->initial_speed, 0, 0};
    for (int32_t p = 0; p < song->pattern_count; ++p) {
        const Pattern& pattern = song->patterns[p];
        for (int32_t row = 0; row < pattern.row_count; ++row) {
            uint64_t first_tick = 0, later = 0;
            for (int32_t c = 0; c < song->channel_count; ++c) {
                const Cell& cell = pattern.cells[row * song->channel_count + c];
                const uint8_t x = cell.parameter >> 4;
                const bool extended = cell.effect == EFFECT_EXTENDED;
                // a note, or an instrument alone (which may start one too), and a cue
                first_tick += (cell.note >= 1 && cell.note <= 96) || cell.instrument != 0 ? 1 : 0;
                first_tick += extended && x == EXTENDED_F ? 1 : 0;
                later += cell.effect == EFFECT_MULTI_RETRIGGER ||
                                 (extended && (x == EXTENDED_RETRIGGER || x == EXTENDED_NOTE_DELAY))
                             ? 1
                             : 0;
                if (cell.effect == EFFECT_SPEED_TEMPO && cell.parameter >= 32 && cell.parameter > pace.bpm_max)
                    pace.bpm_max = cell.parameter;
                if (cell.effect == EFFECT_SPEED_TEMPO && cell.parameter < 32 && cell.parameter < pace.speed_min)
                    pace.speed_min = cell.parameter;
            }
            if (first_tick > pace.row_events_max) pace.row_events_max = first_tick;
            if (later > pace.later_notes_max) pace.later_notes_max = later;
        }
    }
    if (pace.speed_min < 1) pace.speed_min = 1;  // speed 0 plays rows of one tick
    pace.row_events_max += 2;                    // a loop and the row
    return pace;
}

}  // namespace

bool sync_allocate(Sync* sync, const Song* song, int32_t rate) {
    const SongPace pace = song_pace(song);
    // the song's fastest tempo gives ticks of 2.5 * rate / bpm frames, which the engine rounds:
    // one frame less is the shorter
    const double tick_frames = std::fmax(1.0, std::floor(rate * 2.5 / pace.bpm_max) - 1.0);
    const auto ticks = static_cast<uint64_t>(std::ceil(rate / tick_frames)) * sync_kept_seconds + 1;
    const uint64_t rows = ticks / static_cast<uint64_t>(pace.speed_min) + 1;
    // and the end once; a seek's record besides the ticks'
    const uint64_t events = rows * pace.row_events_max + ticks * pace.later_notes_max + 1;
    return sync_ring_allocate(&sync->ticks, ticks + 1) && sync_ring_allocate(&sync->events, events);
}

void sync_free(Sync* sync) {
    sync_ring_free(&sync->ticks);
    sync_ring_free(&sync->events);
}

void sync_reset(Sync* sync) {
    sync_ring_reset(&sync->ticks);
    sync_ring_reset(&sync->events);
    sync->output_minus_song = 0;
    sync->first_key = 0;
    sync->end_key.store(UINT64_MAX, std::memory_order_release);
    sync->run_key.store(0, std::memory_order_release);
    sync->events_taken_back_to.store(UINT64_MAX, std::memory_order_relaxed);
    sync->generation.fetch_add(1, std::memory_order_acq_rel);
}

void sync_tick(Player* player, void* user, const TickReport& report) {
    auto* sync = static_cast<Sync*>(user);
    const uint64_t frame = player->render_frames;
    // (before the output's start where a seek took the song on from a frame after this tick)
    const int64_t signed_output = static_cast<int64_t>(frame) + sync->output_minus_song;
    const auto output = static_cast<uint64_t>(signed_output);
    // a tick of the segment a seek began in, before the frame sought: not heard, but its place is
    // where the song stands from the seek's first output frame on
    const bool before_seek = signed_output < static_cast<int64_t>(sync->first_key);
    const uint64_t key = before_seek ? sync->first_key : output;
    if (report.ended) {
        // the end: the last frame heard, then the song holds there
        // ended before the frame a seek sought: the position holds at the frame sought
        const uint64_t song_frame = before_seek ? static_cast<uint64_t>(static_cast<int64_t>(key) - sync->output_minus_song)
                                    : frame > 0 ? frame - 1
                                                : 0;
        TickRecord held{key, song_frame, render_tick_place(report, frame), 1};
        if (sync_ring_read(sync->ticks, sync->ticks.written.load(std::memory_order_relaxed) - 1, &held)) {
            held.key = key;
            held.song = song_frame;
            held.held = 1;
        }
        sync_ring_push(&sync->ticks, held);
        // nothing heard since the seek: the end is heard at the seek's first output frame
        if (key == sync->first_key) {
            end_at_seek(sync, key, song_frame, held.place);
            return;
        }
        if (frame > 0) {
            DravoEvent where{};
            where.frame = frame - 1;
            where.order = held.place.order;
            where.row = held.place.row;
            push_event(sync, key - 1, DRAVO_EVENT_END, where);
        }
        sync->end_key.store(key, std::memory_order_release);
        return;
    }
    const TickPlace place = render_tick_place(report, frame);
    sync_ring_push(&sync->ticks, TickRecord{key, before_seek ? frame + (key - output) : frame, place, 0});
    if (before_seek) return;

    DravoEvent where{};
    where.frame = frame;
    where.order = place.order;
    where.row = place.row;
    if (report.pass_began) push_event(sync, key, DRAVO_EVENT_LOOP, where);
    if (report.row_began) push_event(sync, key, DRAVO_EVENT_ROW, where);
    // channel by channel, a note before a cue
    int32_t n = 0, q = 0;
    while (n < report.note_count || q < report.cue_count) {
        const int32_t note_channel = n < report.note_count ? report.notes[n].channel : CHANNEL_COUNT;
        const int32_t cue_channel = q < report.cue_count ? report.cues[q].channel : CHANNEL_COUNT;
        if (note_channel <= cue_channel) {
            const TickNote& note = report.notes[n++];
            push_event(sync, key, DRAVO_EVENT_NOTE, where, note.channel, note.note, note.instrument, note.volume);
        } else {
            const TickCue& cue = report.cues[q++];
            push_event(sync, key, DRAVO_EVENT_CUE, where, cue.channel, 0, 0, cue.value);
        }
    }
}

void sync_seek(Player* player, void* user, const TickPlace& place, uint64_t frame, bool past_end) {
    auto* sync = static_cast<Sync*>(user);
    const uint64_t key = player->output_frames;
    truncate(&sync->ticks, key);
    truncate(&sync->events, key);
    const uint64_t left = sync->events.written.load(std::memory_order_relaxed);
    uint64_t before = sync->events_taken_back_to.load(std::memory_order_relaxed);
    while (left < before &&
           !sync->events_taken_back_to.compare_exchange_weak(before, left, std::memory_order_acq_rel)) {}
    sync->output_minus_song = static_cast<int64_t>(key) - static_cast<int64_t>(frame);
    sync->first_key = key;
    sync->end_key.store(UINT64_MAX, std::memory_order_release);
    sync_ring_push(&sync->ticks, TickRecord{key, frame, place, past_end ? 1 : 0});
    sync->run_key.store(key, std::memory_order_release);
    if (past_end) end_at_seek(sync, key, frame, place);
}

void sync_position(const Sync* sync, const Song* song, uint64_t heard_to, int32_t rate, DravoPosition* position) {
    const uint64_t run = sync->run_key.load(std::memory_order_acquire);
    // the last frame heard
    const uint64_t heard = heard_to == run || heard_to == 0 ? heard_to : heard_to - 1;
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
        } else if (record.key <= heard) {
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
    if (found_index == UINT64_MAX) found = TickRecord{0, 0, TickPlace{0, 0, song->order_table[0], 0, 0, 0}, 0};

    // before the first record there is nothing to carry on from
    const uint64_t since = heard > found.key && found_index != UINT64_MAX && !found.held ? heard - found.key : 0;
    position->frame = found.song + since;
    position->order = found.place.order;
    position->pattern = found.place.pattern;
    position->row = found.place.row;
    position->tick = found.place.tick;
    int64_t elapsed = found.place.elapsed_ms;
    if (position->frame > found.place.frame) {
        elapsed += std::llround(static_cast<double>(position->frame - found.place.frame) * 1000.0 / rate);
        // carried on no further than the next tick's count, which the engine rounds its own way
        TickRecord next;
        if (found_index != UINT64_MAX && found_index + 1 < written &&
            sync_ring_read(tick_ring, found_index + 1, &next) && next.place.frame > found.place.frame &&
            next.place.elapsed_ms < elapsed) {
            elapsed = next.place.elapsed_ms;
        }
    }
    position->elapsed_ms = static_cast<int32_t>(elapsed);
}

void sync_skip_overwritten(Sync* sync, SyncReader* reader) {
    const SyncRing<EventRecord>& event_ring = sync->events;
    // records taken back where the reader stood or before it (at the frame it heard) are read
    // again as what was written in their place
    const uint64_t taken_back_to = sync->events_taken_back_to.exchange(UINT64_MAX, std::memory_order_acq_rel);
    if (reader->next_event > taken_back_to) reader->next_event = taken_back_to;
    const uint64_t written = event_ring.written.load(std::memory_order_acquire);
    // records taken back past where the reader stood were never heard
    if (reader->next_event > written) reader->next_event = written;
    if (written - reader->next_event > event_ring.capacity) {
        const uint64_t oldest = written - event_ring.capacity;
        reader->lost += oldest - reader->next_event;
        reader->next_event = oldest;
    }
}

size_t sync_events(Sync* sync, SyncReader* reader, uint64_t heard, DravoEvent* events, size_t capacity) {
    sync_skip_overwritten(sync, reader);
    const SyncRing<EventRecord>& event_ring = sync->events;
    const uint64_t written = event_ring.written.load(std::memory_order_acquire);
    size_t count = 0;
    while (count < capacity && reader->next_event < written) {
        EventRecord record;
        if (!sync_ring_read(event_ring, reader->next_event, &record)) {
            reader->lost += 1;  // overwritten while it was copied
            reader->next_event += 1;
            continue;
        }
        // heard: the frames before it; the end a seek took the song to is heard there at once
        if (record.key > heard || (record.key == heard && record.kind != DRAVO_EVENT_END)) break;
        events[count++] = event_of(record);
        reader->next_event += 1;
    }
    return count;
}

}  // namespace dravo
