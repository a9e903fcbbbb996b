#include "replay/sequencer.h"

#include <cmath>

#include "base/timing.h"
#include "replay/position.h"
#include "replay/row.h"
#include "replay/tick.h"

namespace {

// The tempo a song header of 0 stands for: 0 gives no tick length at all.
constexpr int32_t default_bpm = 125;

// At the row tick: the pending jump, then the row itself kept inside the pattern.
void apply_pending_jump(Song* song) {
    if (song->next_order >= 0) song->order_position = song->next_order;
    if (song->next_row >= 0) song->row = song->next_row;
    // a pattern break may name a row the pattern it lands in does not have: start that pattern
    if (song->row >= replay_pattern_rows(song)) song->row = 0;
}

// After the row pass, when it set no jump: the next row, or the next order position.
void plan_next_row(Song* song) {
    song->next_row = song->row + 1;
    if (song->next_row < replay_pattern_rows(song)) return;
    song->next_row = 0;
    song->next_order = song->order_position + 1;
    if (song->next_order >= song->song_length) {
        // a restart position past the order list starts the song over
        song->next_order = song->restart_position < song->song_length ? song->restart_position : 0;
    }
}

}  // namespace

void sequencer_tick(Song* song) {
    if (song->tick != 0) {
        process_tick_effects(song);
    } else {
        apply_pending_jump(song);
        process_row(song);
        if (song->next_row == -1) plan_next_row(song);
    }
    song->tick += 1;
    if (song->tick >= song->speed + song->pattern_delay_ticks) {
        song->pattern_delay_ticks = 0;
        song->tick = 0;
    }
}

void song_set_bpm(Song* song, int32_t bpm) {
    if (bpm == 0) bpm = default_bpm;
    song->bpm = bpm;
    // single-precision 0.4 and 0.001, widened: 100 BPM gives 1103 frames where exact 1102.5 gives 1102
    double t = bpm * static_cast<double>(0.4f);
    t = 1000.0 / t;
    t = t * output_rate;
    t = t * static_cast<double>(0.001f);
    song->frames_per_tick = static_cast<int32_t>(std::nearbyint(t));
}
