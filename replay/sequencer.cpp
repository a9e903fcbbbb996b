#include "replay/sequencer.h"

#include <cmath>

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
    }
}

}  // namespace

void sequencer_tick(Replayer* replayer) {
    if (replayer->tick != 0) {
        process_tick_effects(replayer);
    } else {
        apply_pending_jump(replayer);
        process_row(replayer);
        if (replayer->next_row == -1) plan_next_row(replayer);
    }
    replayer->tick += 1;
    if (replayer->tick >= replayer->speed + replayer->pattern_delay_ticks) {
        replayer->pattern_delay_ticks = 0;
        replayer->tick = 0;
    }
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
