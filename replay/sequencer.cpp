#include "replay/sequencer.h"

#include <cmath>
#include <cstring>

#include "base/build.h"
#include "replay/ft2.h"
#include "replay/position.h"
#include "replay/row.h"
#include "replay/tick.h"

namespace {

// The tempo a song header of 0 stands for: 0 gives no tick length at all.
constexpr int32_t default_bpm = 125;

// At the row tick: the pending jump, then the row itself kept inside the pattern.
void apply_pending_jump(Replayer* replayer) {
    if (replayer->next_order >= 0) replayer->order_position = replayer->next_order;
    if (replayer->next_row >= 0) replayer->row = replayer->next_row;
    // a pattern break may name a row the pattern it lands in does not have: start that pattern
    if (replayer->row >= replay_pattern_rows(replayer)) replayer->row = 0;
}

// After the row pass, when it set no jump: the next row, or the next order position.
void plan_next_row(Replayer* replayer) {
    replayer->next_row = replayer->row + 1;
    if (replayer->next_row < replay_pattern_rows(replayer)) return;
    replayer->next_row = 0;
    replayer->next_order = replayer->order_position + 1;
    if (replayer->next_order >= replayer->song->song_length) {
        // a restart position past the order list starts the song over
        replayer->next_order = replayer->song->restart_position < replayer->song->song_length ? replayer->song->restart_position : 0;
        replayer->wrap_planned = true;
    }
}

// Before the row's own jump: the host's, where the row the song goes to next is one it waits for
// (a multiple of its every; with every 0, the first row after the pattern, wherever that is).
void take_host_jump(Replayer* replayer) {
    if (replayer->jump_order < 0) return;
    const int32_t every = replayer->jump_every;
    const int32_t next_row = replayer->next_row >= 0 ? replayer->next_row : replayer->row;
    const bool due = every == 0 ? replayer->next_order >= 0 : next_row % every == 0;
    if (!due) return;
    replayer->next_order = replayer->jump_order;
    replayer->next_row = replayer->jump_row;
    replayer->wrap_planned = false;
    replayer->jump_order = -1;
}

// The row about to play, in the pass: where the song goes past its order list, or comes back to
// a row played in this pass, a new pass begins there.
void track_pass(Replayer* replayer) {
    const uint32_t bit = static_cast<uint32_t>(replayer->order_position & 0xFF) * 256 +
                         static_cast<uint32_t>(replayer->row & 0xFF);
    const bool played = (replayer->played_rows[bit / 32] & (1u << bit % 32)) != 0;
    replayer->pass_began = replayer->wrap_planned || played;
    replayer->wrap_planned = false;
    if (replayer->pass_began) {
        replayer->pass += 1;
        std::memset(replayer->played_rows, 0, sizeof replayer->played_rows);
    }
    replayer->played_rows[bit / 32] |= 1u << bit % 32;
}

// FT2's tick: a row is read on a row tick unless a pattern delay plays the last one again, and
// the position moves on at the end of each play of a row.
void ft2_sequencer_tick(Replayer* replayer) {
    if (replayer->tick == 0 && replayer->pattern_delay_left == 0) {
        if constexpr (!intro_build) take_host_jump(replayer);
        apply_pending_jump(replayer);
        if constexpr (!intro_build) {
            track_pass(replayer);
            if (replayer->pass_began && replayer->pass > replayer->last_pass) {
                replayer->ended = true;
                return;
            }
        }
        ft2_process_row(replayer);
    } else {
        ft2_process_tick(replayer);
    }
    replayer->tick += 1;
    if (replayer->tick >= replayer->speed) {
        replayer->tick = 0;
        ft2_end_of_row(replayer);
    }
}

}  // namespace

void sequencer_tick(Replayer* replayer) {
    if (replayer->ended) return;
    if (plays_as_ft2(replayer->song)) {
        ft2_sequencer_tick(replayer);
        return;
    }
    if (replayer->tick != 0) {
        process_tick_effects(replayer);
    } else {
        // the intro plays endlessly and unsteered: it keeps no passes and takes no jumps
        if constexpr (!intro_build) take_host_jump(replayer);
        apply_pending_jump(replayer);
        if constexpr (!intro_build) {
            track_pass(replayer);
            // where the pass after the last would begin, the song ends, before the row plays
            if (replayer->pass_began && replayer->pass > replayer->last_pass) {
                replayer->ended = true;
                return;
            }
        }
        process_row(replayer);
        if (replayer->next_row == -1) plan_next_row(replayer);
    }
    replayer->tick += 1;
    if (replayer->tick >= replayer->speed + replayer->pattern_delay_ticks) {
        replayer->pattern_delay_ticks = 0;
        replayer->tick = 0;
    }
}

uint64_t sequencer_walk_row(Replayer* replayer) {
    if (replayer->ended) return 0;
    take_host_jump(replayer);
    apply_pending_jump(replayer);
    track_pass(replayer);
    if (replayer->pass_began && replayer->pass > replayer->last_pass) {
        replayer->ended = true;
        return 0;
    }
    if (plays_as_ft2(replayer->song)) {
        // every play of the row, at the speed of its time
        ft2_row_timing(replayer);
        const int32_t tick_frames = replayer->frames_per_tick > 0 ? replayer->frames_per_tick : 1;
        uint64_t frames = 0;
        do {
            frames += static_cast<uint64_t>(replayer->speed > 1 ? replayer->speed : 1) * static_cast<uint64_t>(tick_frames);
            ft2_end_of_row(replayer);
        } while (replayer->pattern_delay_left > 0);
        replayer->tick = 0;
        return frames;
    }
    process_row_timing(replayer);
    if (replayer->next_row == -1) plan_next_row(replayer);
    // the row's ticks, each at the length its tempo gives: at least one, as sequencer_tick counts
    const int32_t ticks = replayer->speed + replayer->pattern_delay_ticks;
    const int32_t tick_frames = replayer->frames_per_tick > 0 ? replayer->frames_per_tick : 1;
    replayer->pattern_delay_ticks = 0;
    replayer->tick = 0;
    return static_cast<uint64_t>(ticks > 1 ? ticks : 1) * static_cast<uint64_t>(tick_frames);
}

void song_set_bpm(Replayer* replayer, int32_t bpm) {
    if (bpm == 0) bpm = default_bpm;
    replayer->bpm = bpm;
    // single-precision 0.4 and 0.001, widened: 100 BPM gives 1103 frames where exact 1102.5 gives 1102
    double t = bpm * static_cast<double>(0.4f);
    t = 1000.0 / t;
    t = t * replayer->rate;
    t = t * static_cast<double>(0.001f);
    replayer->frames_per_tick = static_cast<int32_t>(std::nearbyint(t));
}
