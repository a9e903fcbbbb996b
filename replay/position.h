// Where the song is: the pattern that the order position names, its row count and the cells of
// one row, all kept inside the song's data; and the row whose cells the current row's ticks read.
#pragma once

#include <cstdint>

#include "song/song.h"

// Row count of an order entry that names no pattern: it plays as an empty 64-row pattern.
constexpr int32_t missing_pattern_rows = 64;

// The row that row processing began with on this row's tick 0. The later ticks read its cells
// even when a pattern loop has already moved the song's row.
extern int32_t replay_processed_row;

// The pattern at the song's order position, or null when the order entry lies past the
// pattern list.
const Pattern* replay_pattern(const Song* song);
// Rows of the pattern at the song's order position (missing_pattern_rows for a missing one).
int32_t replay_pattern_rows(const Song* song);
// The first cell of the given row of the pattern at the order position; null when the pattern
// is missing or has no cell storage, the song has no channels, or the row lies outside it.
const Cell* replay_row_cells(const Song* song, int32_t row);
