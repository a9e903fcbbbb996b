// What the library records as the song plays, on whichever thread renders (the render thread when
// playing, the host's when pulling): where the song is at every tick, and the events of each tick,
// keyed by the output frame at which they are heard; and the host's reading of both, up to the
// output frame it hears. Output frames run on in order whatever the song does (a seek takes the
// song elsewhere, the end holds it); each record says which song frame it is heard as.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "include/dravo.h"
#include "lib/sync_ring.h"
#include "output/player.h"
#include "output/render.h"
#include "song/song.h"

namespace dravo {

// How far the host has read the events, and how many it lost since it last asked: the reading
// thread's own.
struct SyncReader {
    uint64_t next_event;
    uint64_t lost;
};

// Where the song stands from one output frame on: heard as song frame `song` there, moving on
// with the output frames (or held there: the end), with the last tick at or before it.
struct TickRecord {
    uint64_t key;   // the output frame
    uint64_t song;  // the song frame heard at it
    TickPlace place;
    int32_t held;
};

// An event, with the output frame at which it is heard; its small fields in a byte each (an order
// position, a row, a channel, a note and a value fit; an instrument, up to 256 as FT2 plays one
// the song has not, takes two), for a ring of half the size.
struct EventRecord {
    uint64_t key;
    uint64_t frame;
    uint8_t kind, order, row, channel, note, value;
    uint16_t instrument;
};
static_assert(sizeof(EventRecord) == 24);

inline EventRecord event_record(uint64_t key, const DravoEvent& e) {
    const auto byte = [](int32_t v) { return static_cast<uint8_t>(v); };
    return EventRecord{key,          e.frame,      byte(e.kind),  byte(e.order),
                       byte(e.row),  byte(e.channel), byte(e.note), byte(e.value),
                       static_cast<uint16_t>(e.instrument)};
}

inline DravoEvent event_of(const EventRecord& r) {
    return DravoEvent{r.frame, r.kind, r.order, r.row, r.channel, r.note, r.instrument, r.value};
}

// One player's records: written by the thread that renders, read by the host.
struct Sync {
    SyncRing<TickRecord> ticks;
    SyncRing<EventRecord> events;
    // the writer's: the output frame of song frame s in what it renders is s + output_minus_song;
    // nothing is heard before first_key (where a seek took the output)
    int64_t output_minus_song;
    uint64_t first_key;
    // the output frame from which the records run on from a place of their own (the start, a seek,
    // a restore): until a frame of it is heard, the position reads that place
    std::atomic<uint64_t> run_key;
    // the output frame at which the song's end is heard; UINT64_MAX while it has not ended
    std::atomic<uint64_t> end_key;
    // bumped by the host thread each time the records start again, for the reading thread to
    // start its reading again
    std::atomic<uint32_t> generation;
    // the fewest events left by a seek's taking back since the reader last looked (UINT64_MAX:
    // none): the reader may have read as far as the records at the output frame it heard, which
    // the seek took back and wrote again as others
    std::atomic<uint64_t> events_taken_back_to;
};

// Room for the records of this many seconds of the song: two heard, and up to one rendered ahead
// of what is heard.
constexpr int32_t sync_kept_seconds = 3;

// Sizes the rings for the song played at rate, from what its patterns can do at most (its fastest
// tempo, its slowest speed, the most events a row raises); empty. False when there is no memory.
bool sync_allocate(Sync* sync, const Song* song, int32_t rate);
void sync_free(Sync* sync);
// Empties the rings for a song starting again; only while nothing renders. The reading thread
// starts its reading again when it next reads.
void sync_reset(Sync* sync);

// The player's tick handler in the library, with its Sync as user: from the tick's report, the
// record of where the song is and the tick's events (the song's end among them).
void sync_tick(Player* player, void* user, const TickReport& report);
// The player's seek handler in the library: from the player's output frames on, the records of
// the song sought; what was recorded from there on was never heard, and goes. Past the end, the
// song's end is heard there.
void sync_seek(Player* player, void* user, const TickPlace& place, uint64_t frame, bool past_end);

// Where the song is when the output frames before `heard` are heard: at the last of them, by the
// record at or before it (the oldest kept when the frame is older still, the song's start before
// any record), with the song frame and the elapsed time carried on to it; where nothing is heard
// yet of the records' run (or of anything), at the run's first record, not carried on.
void sync_position(const Sync* sync, const Song* song, uint64_t heard, int32_t rate, DravoPosition* position);
// Copies the events before output frame `heard` (the frames before it are heard; an END at it
// too: the end a seek took the song to) not read yet, in order, at most capacity of them.
size_t sync_events(Sync* sync, SyncReader* reader, uint64_t heard, DravoEvent* events, size_t capacity);
// Counts as lost the events the writer has overwritten before the reader got to them.
void sync_skip_overwritten(Sync* sync, SyncReader* reader);

}  // namespace dravo
