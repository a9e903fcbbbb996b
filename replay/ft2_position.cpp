// Where FT2 goes on at the end of a row: its pattern delay, pattern loop, pattern break and
// position jump, in the order FT2 takes them.
#include "replay/ft2.h"
#include "replay/position.h"

namespace dravo {

void ft2_end_of_row(Replayer* replayer, const Song* song) {
    int32_t row = replayer->row + 1;
    if (replayer->pattern_delay > 0) {
        replayer->pattern_delay_left = replayer->pattern_delay;
        replayer->pattern_delay = 0;
    }
    // the row plays again while a pattern delay lasts, each play at the speed of its own time
    // (DIFFERENCE_PATTERN_DELAY_SPEED)
    if (replayer->pattern_delay_left > 0 && --replayer->pattern_delay_left > 0) --row;
    if (replayer->break_flag) {
        replayer->break_flag = 0;
        // a pattern loop plays its rows again in the same pass
        replay_forget_rows(replayer, replayer->break_row, replayer->row);
        row = replayer->break_row;
    }
    int32_t order = replayer->order_position;
    bool pattern_ended = false;
    if (row >= replay_pattern_rows(replayer, song) || replayer->jump_flag) {
        pattern_ended = true;
        row = replayer->break_row;
        replayer->break_row = 0;
        replayer->jump_flag = 0;
        order = replayer->jump_target >= 0 ? replayer->jump_target : order + 1;
        replayer->jump_target = -1;
        if (order >= song->song_length) {
            order = song->restart_position < song->song_length ? song->restart_position : 0;
            replayer->wrap_planned = true;
        }
    }
    if (replayer->pattern_delay_left > 0) {
        // the row plays again: FT2's position moves at once, and nothing is read there yet
        replayer->row = row;
        replayer->order_position = order;
        return;
    }
    replayer->next_row = row;
    replayer->next_order = pattern_ended ? order : -1;
}

}  // namespace dravo
