// FastTracker 2's tables, for songs that play with its behaviour: the note periods of its linear
// and Amiga frequency tables, its vibrato and tremolo wave, its auto-vibrato sine and its
// square-root panning law.
#pragma once

#include <cstdint>

namespace dravo {

// Note periods by index: 16 a semitone from one semitone below C-0 (index 16 is C-0), 12 octaves
// of them, as FT2 looks a note up: ((note - 1) << 4) + (finetune >> 3) + 16, note 1..120.
constexpr int32_t ft2_period_count = 1936;
// The linear table: 64 period units a semitone, C-4 at 4608 (8363 Hz).
constexpr uint16_t ft2_linear_period(int32_t index) { return static_cast<uint16_t>(7744 - 4 * index); }
// The Amiga table: ProTracker's periods (C-4 at 1712, twice the Amiga's), with its eight finetunes
// between each two of FT2's steps.
uint16_t ft2_amiga_period(int32_t index);

// The vibrato and tremolo wave, a quarter and the next: |sine| * 255 for 32 steps of half a
// cycle, rounded down.
constexpr uint8_t ft2_vibrato_table[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                           224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                           212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// The panning law: a side's share of the voice, sqrt(x / 256) in 16.16 for x 0..256, rounded; the
// left side takes entry 256 - panning, the right side entry panning, so that panning 1 and 255
// are mirror images and 128 gives both sides sqrt(1/2).
uint32_t ft2_panning_share(int32_t x);

}  // namespace dravo
