// The tick-driven sequencer: row tick or later tick, then the advance of tick, row and order; what
// the host asks of it, and what it reports of each tick.
#pragma once

#include <cstdint>

#include "base/timing.h"
#include "replay/replayer.h"
#include "song/song.h"

namespace dravo {

// The song never ends: a player's last pass while the host asks for no end.
constexpr int32_t endless = INT32_MAX;

// What the host asked of the song, as a player hands it to each tick (the intro's ticks read
// none of it).
struct Steering {
    int32_t last_pass;   // the song ends where pass last_pass + 1 would begin; endless: never
    int32_t jump_order;  // a jump asked for and not yet made: -1 for none
    int32_t jump_row;
    int32_t jump_every;  // at the next row that is a multiple of this; 0: the end of the pattern
    uint32_t muted;      // a bit for each channel the mixer silences (the mixer's, not the ticks')
};

// Where the song stands at its start: no end, no jump, nothing muted.
constexpr Steering steering_none{endless, -1, 0, 0, 0};

// A note a tick started on a channel, as the channel has it after the tick.
struct TickNote {
    int32_t channel;     // 0-based
    int32_t note;        // 1..96 as in the song
    int32_t instrument;  // 1-based
    int32_t volume;      // the channel's volume
};

// An EFy a row tick played.
struct TickCue {
    int32_t channel;  // 0-based
    int32_t value;    // y
};

// What one tick did, as sequencer_tick reports it: where it played (the order position, its
// pattern, the row whose cells played, the tick's number in its row and the elapsed count at its
// start) and what a host hears of it. The intro build reports none of it.
struct TickReport {
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t tick;
    int32_t elapsed_ms;
    bool row_began;   // a row tick: the row's cells were read (none where the song ended)
    bool pass_began;  // with row_began: the row began a pass after the first
    bool ended;       // the song has ended: this tick played nothing, nor will any after it
    bool jump_taken;  // the host's jump was made at this row: it is asked for no longer
    int32_t note_count;
    TickNote notes[CHANNEL_COUNT];  // in channel order
    int32_t cue_count;
    TickCue cues[CHANNEL_COUNT];  // in channel order
};

// One tick of the song: row tick or later tick, then the tick and row advance, at the timing's
// rate, with the host's jump and last pass; the report says what it did.
void sequencer_tick(Replayer* replayer, const Song* song, const Timing& timing, const Steering& steering,
                    TickReport* report);
// One row of the song for its timing alone, as sequencer_tick's ticks would play it unsteered:
// the row's jumps, pattern loops, speed, tempo and pattern delay and the pass it lies in, nothing
// else of it. Returns the row's frames; the replayer then stands at the next row's first tick.
// For a song's map, far faster than its ticks.
uint64_t sequencer_walk_row(Replayer* replayer, const Song* song, const Timing& timing);
// Records the tempo and sets frames_per_tick from it at the output rate.
void song_set_bpm(Replayer* replayer, int32_t bpm, int32_t rate);

}  // namespace dravo
