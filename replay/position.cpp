#include "replay/position.h"

namespace dravo {

const Pattern* replay_pattern(const Replayer* replayer, const Song* song) {
    if (replayer->order_position < 0 || replayer->order_position > 255) return nullptr;
    const uint8_t index = song->order_table[replayer->order_position];
    if (song->patterns == nullptr || index >= song->pattern_count) return nullptr;
    return &song->patterns[index];
}

void replay_forget_rows(Replayer* replayer, int32_t first, int32_t last) {
    const uint32_t order = static_cast<uint32_t>(replayer->order_position & 0xFF);
    for (int32_t row = first < 0 ? 0 : first; row <= last && row < 256; ++row) {
        const uint32_t bit = order * 256 + static_cast<uint32_t>(row);
        replayer->played_rows[bit / 32] &= ~(1u << bit % 32);
    }
}

int32_t replay_pattern_rows(const Replayer* replayer, const Song* song) {
    const Pattern* pattern = replay_pattern(replayer, song);
    return pattern != nullptr ? pattern->row_count : missing_pattern_rows;
}

const Cell* replay_row_cells(const Replayer* replayer, const Song* song, int32_t row) {
    const Pattern* pattern = replay_pattern(replayer, song);
    const int32_t channel_count = song->channel_count;
    if (pattern == nullptr || pattern->cells == nullptr || channel_count == 0) return nullptr;
    if (row < 0 || row >= pattern->row_count) return nullptr;
    return pattern->cells + row * channel_count;
}

}  // namespace dravo
