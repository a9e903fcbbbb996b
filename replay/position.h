// Where the song is: the pattern that the order position names, its row count and the cells of
// one row, all kept inside the song's data.
#pragma once

#include <cstdint>

#include "replay/replayer.h"

namespace dravo {

// Row count of an order entry that names no pattern: it plays as an empty 64-row pattern.
constexpr int32_t missing_pattern_rows = 64;

// The pattern at the order position, or null when the order entry lies past the pattern list.
const Pattern* replay_pattern(const Replayer* replayer, const Song* song);
// Rows of the pattern at the order position (missing_pattern_rows for a missing one).
int32_t replay_pattern_rows(const Replayer* replayer, const Song* song);
// Takes rows first..last of the order position off the rows played in this pass: a pattern
// loop plays them again without starting the song over.
void replay_forget_rows(Replayer* replayer, int32_t first, int32_t last);
// The first cell of the given row of the pattern at the order position; null when the pattern
// is missing or has no cell storage, the song has no channels, or the row lies outside it.
const Cell* replay_row_cells(const Replayer* replayer, const Song* song, int32_t row);

}  // namespace dravo
