#include "replay/sequencer.h"

#include <cmath>
#include <cstring>

#include "base/build.h"
#include "replay/ft2.h"
#include "replay/position.h"
#include "replay/row.h"
#include "replay/tick.h"

namespace dravo {

namespace {

// The tempo a song header of 0 stands for: 0 gives no tick length at all.
constexpr int32_t default_bpm = 125;

// At the row tick: the pending jump, then the row itself kept inside the pattern.
void apply_pending_jump(Replayer* replayer, const Song* song) {
    if (replayer->next_order >= 0) replayer->order_position = replayer->next_order;
    if (replayer->next_row >= 0) replayer->row = replayer->next_row;
    // a pattern break may name a row the pattern it lands in does not have: start that pattern
    if (replayer->row >= replay_pattern_rows(replayer, song)) replayer->row = 0;
}

// After the row pass, when it set no jump: the next row, or the next order position.
void plan_next_row(Replayer* replayer, const Song* song) {
    replayer->next_row = replayer->row + 1;
    if (replayer->next_row < replay_pattern_rows(replayer, song)) return;
    replayer->next_row = 0;
    replayer->next_order = replayer->order_position + 1;
    if (replayer->next_order >= song->song_length) {
        // a restart position past the order list starts the song over
        replayer->next_order = song->restart_position < song->song_length ? song->restart_position : 0;
        replayer->wrap_planned = true;
    }
}

// Before the row's own jump: the host's, where the row the song goes to next is one it waits for
// (a multiple of its every; with every 0, the first row after the pattern, wherever that is).
// Whether it was made.
bool take_host_jump(Replayer* replayer, const Steering& steering) {
    if (steering.jump_order < 0) return false;
    const int32_t every = steering.jump_every;
    const int32_t next_row = replayer->next_row >= 0 ? replayer->next_row : replayer->row;
    const bool due = every == 0 ? replayer->next_order >= 0 : next_row % every == 0;
    if (!due) return false;
    replayer->next_order = steering.jump_order;
    replayer->next_row = steering.jump_row;
    replayer->wrap_planned = false;
    return true;
}

// The row about to play, in the pass: where the song goes past its order list, or comes back to
// a row played in this pass, a new pass begins there. Whether one did.
bool track_pass(Replayer* replayer) {
    const uint32_t bit = static_cast<uint32_t>(replayer->order_position & 0xFF) * 256 +
                         static_cast<uint32_t>(replayer->row & 0xFF);
    const bool played = (replayer->played_rows[bit / 32] & (1u << bit % 32)) != 0;
    const bool began = replayer->wrap_planned || played;
    replayer->wrap_planned = false;
    if (began) {
        replayer->pass += 1;
        std::memset(replayer->played_rows, 0, sizeof replayer->played_rows);
    }
    replayer->played_rows[bit / 32] |= 1u << bit % 32;
    return began;
}

// Where the tick played, as the replayer stands after it.
void report_place(const Replayer* replayer, const Song* song, TickReport* report) {
    const int32_t order = replayer->order_position;
    report->order = order;
    report->pattern = song->order_table[order & 0xFF];
    // the row whose cells play: a pattern loop has already moved the song's row to the one before
    // its start
    report->row = replayer->processed_row;
    report->ended = replayer->ended;
}

// Where a row is about to be read, under both behaviours: the host's jump, then the song's, then
// the pass. False when the song ends there (the pass after the last would begin), before the row
// plays. The intro plays endlessly and unsteered: it keeps no passes and takes no jumps.
bool begin_row(Replayer* replayer, const Song* song, const Steering& steering, TickReport* report) {
    if constexpr (!intro_build) report->jump_taken = take_host_jump(replayer, steering);
    apply_pending_jump(replayer, song);
    if constexpr (!intro_build) {
        const bool pass_began = track_pass(replayer);
        if (pass_began && replayer->pass > steering.last_pass) {
            replayer->ended = true;
            report_place(replayer, song, report);
            return false;
        }
        report->row_began = true;
        report->pass_began = pass_began;
    }
    return true;
}

// FT2's tick: a row is read on a row tick unless a pattern delay plays the last one again, and
// the position moves on at the end of each play of a row.
void ft2_sequencer_tick(Replayer* replayer, const Song* song, const Timing& timing, const Steering& steering,
                        TickReport* report) {
    if (replayer->tick == 0 && replayer->pattern_delay_left == 0) {
        if (!begin_row(replayer, song, steering, report)) return;
        ft2_process_row(replayer, song, timing.rate, report);
    } else {
        ft2_process_tick(replayer, song, timing.rate, report);
    }
    if constexpr (!intro_build) report_place(replayer, song, report);
    replayer->tick += 1;
    if (replayer->tick >= replayer->speed) {
        replayer->tick = 0;
        ft2_end_of_row(replayer, song);
    }
}

}  // namespace

void sequencer_tick(Replayer* replayer, const Song* song, const Timing& timing, const Steering& steering,
                    TickReport* report) {
    if constexpr (!intro_build) {
        report->tick = replayer->tick;
        report->elapsed_ms = replayer->elapsed_ms;
        report->row_began = false;
        report->pass_began = false;
        report->jump_taken = false;
        report->note_count = 0;
        report->cue_count = 0;
    }
    if (replayer->ended) {
        if constexpr (!intro_build) report_place(replayer, song, report);
        return;
    }
    if (plays_as_ft2(song)) {
        ft2_sequencer_tick(replayer, song, timing, steering, report);
        return;
    }
    if (replayer->tick != 0) {
        process_tick_effects(replayer, song, timing.rate, report);
    } else {
        if (!begin_row(replayer, song, steering, report)) return;
        process_row(replayer, song, timing.rate, report);
        if (replayer->next_row == -1) plan_next_row(replayer, song);
    }
    if constexpr (!intro_build) report_place(replayer, song, report);
    replayer->tick += 1;
    if (replayer->tick >= replayer->speed + replayer->pattern_delay_ticks) {
        replayer->pattern_delay_ticks = 0;
        replayer->tick = 0;
    }
}

uint64_t sequencer_walk_row(Replayer* replayer, const Song* song, const Timing& timing) {
    apply_pending_jump(replayer, song);
    track_pass(replayer);
    if (plays_as_ft2(song)) {
        // every play of the row, at the speed of its time
        ft2_row_timing(replayer, song, timing.rate);
        const int32_t tick_frames = replayer->frames_per_tick > 0 ? replayer->frames_per_tick : 1;
        uint64_t frames = 0;
        do {
            frames += static_cast<uint64_t>(replayer->speed > 1 ? replayer->speed : 1) * static_cast<uint64_t>(tick_frames);
            ft2_end_of_row(replayer, song);
        } while (replayer->pattern_delay_left > 0);
        replayer->tick = 0;
        return frames;
    }
    process_row_timing(replayer, song, timing.rate);
    if (replayer->next_row == -1) plan_next_row(replayer, song);
    // the row's ticks, each at the length its tempo gives: at least one, as sequencer_tick counts
    const int32_t ticks = replayer->speed + replayer->pattern_delay_ticks;
    const int32_t tick_frames = replayer->frames_per_tick > 0 ? replayer->frames_per_tick : 1;
    replayer->pattern_delay_ticks = 0;
    replayer->tick = 0;
    return static_cast<uint64_t>(ticks > 1 ? ticks : 1) * static_cast<uint64_t>(tick_frames);
}

void song_set_bpm(Replayer* replayer, int32_t bpm, int32_t rate) {
    if (bpm == 0) bpm = default_bpm;
    replayer->bpm = bpm;
    // single-precision 0.4 and 0.001, widened: 100 BPM gives 1103 frames where exact 1102.5 gives 1102
    double t = bpm * static_cast<double>(0.4f);
    t = 1000.0 / t;
    t = t * rate;
    t = t * static_cast<double>(0.001f);
    replayer->frames_per_tick = static_cast<int32_t>(std::nearbyint(t));
}

}  // namespace dravo
