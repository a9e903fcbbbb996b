#include "replay/position.h"

int32_t replay_processed_row;

const Pattern* replay_pattern(const Song* song) {
    if (song->order_position < 0 || song->order_position > 255) return nullptr;
    const uint8_t index = song->order_table[song->order_position];
    if (song->patterns == nullptr || index >= song->pattern_count) return nullptr;
    return &song->patterns[index];
}

int32_t replay_pattern_rows(const Song* song) {
    const Pattern* pattern = replay_pattern(song);
    return pattern != nullptr ? pattern->row_count : missing_pattern_rows;
}

const Cell* replay_row_cells(const Song* song, int32_t row) {
    const Pattern* pattern = replay_pattern(song);
    if (pattern == nullptr || pattern->cells == nullptr || song->channel_count == 0) return nullptr;
    if (row < 0 || row >= pattern->row_count) return nullptr;
    return pattern->cells + row * song->channel_count;
}
