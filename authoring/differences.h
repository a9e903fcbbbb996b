// Where dravo plays a tracker song differently from FastTracker 2: the replayer keeps these
// behaviours as its own, and the tools tell the musician when a song leans on one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/xm.h"

// Each difference once. The replayer names the id in a comment where it plays it
// ("plays differently from FT2: ... (DIFFERENCE_KEY_OFF_TICK)"); the tables in tools/README.md
// are made from difference_table, and a test holds them to it.
enum Difference : uint8_t {
    DIFFERENCE_KEY_OFF_TICK,
    DIFFERENCE_VOLUME_COLUMN_SLIDE_TICK_0,
    DIFFERENCE_TREMOLO_ROW_START,
    DIFFERENCE_ARPEGGIO_ORDER,
    DIFFERENCE_VOLUME_COLUMN_PORTAMENTO_JUMP,
    DIFFERENCE_TREMOR_TICK_0,
    DIFFERENCE_NOTE_DELAY_0,
    DIFFERENCE_VIBRATO_DEPTH_0,
    DIFFERENCE_FINE_VOLUME_MEMORY,
    DIFFERENCE_ENVELOPE_POSITION,
    DIFFERENCE_NOTE_DELAY_IN_PATTERN_DELAY,
    DIFFERENCE_PANNING_MIRRORED,
    DIFFERENCE_FREQUENCY_FLOOR,
    DIFFERENCE_PORTAMENTO_DIRECTION,
    DIFFERENCE_INITIAL_GLOBAL_VOLUME,
    DIFFERENCE_GLOBAL_SLIDE_FROM_ABOVE_64,
    DIFFERENCE_COUNT,
};

// Which behaviours play a difference (the others play as FT2 does).
enum : uint8_t {
    IN_DRAVO = 1 << BEHAVIOUR_DRAVO,
    IN_FT2 = 1 << BEHAVIOUR_FT2,
};

struct DifferenceEntry {
    Difference id;
    uint8_t behaviours;  // IN_DRAVO, IN_FT2: the behaviours that play it
    const char* summary;  // one line: what dravo plays against what a tracker plays
    bool warned;          // song_find_differences looks for it in the cells, with summary as its words
    // the README's columns
    const char* song_does;
    const char* dravo_plays;
    const char* tracker_plays;
};

constexpr DifferenceEntry difference_table[DIFFERENCE_COUNT] = {
    {DIFFERENCE_KEY_OFF_TICK, IN_DRAVO, "Kxx above K00 releases the note on tick 0 in dravo, on tick xx in a tracker",
     true, "`Kxx` with xx above 0", "the key-off on tick 0", "the key-off on tick xx"},
    {DIFFERENCE_VOLUME_COLUMN_SLIDE_TICK_0, IN_DRAVO,
     "volume-column slides (6x, 7x) also act on tick 0 in dravo: twice as fast at speed 2", true,
     "volume-column slides `6x`, `7x`", "a slide on every tick, tick 0 too (twice as fast at speed 2)",
     "a slide on the ticks after the first"},
    {DIFFERENCE_TREMOLO_ROW_START, IN_DRAVO, "tremolo (7xy) starts every row at full volume in dravo", true,
     "tremolo `7xy`", "each row's first tick at full volume", "the tremolo carried across the row start"},
    {DIFFERENCE_ARPEGGIO_ORDER, IN_DRAVO,
     "arpeggio (0xy) plays x on tick 1 and y on tick 2 in dravo; a tracker counts from the speed", true,
     "arpeggio `0xy`", "base, +x, +y on ticks 0, 1, 2, 3, ...",
     "the order counted from the speed, so it starts elsewhere unless the speed is a multiple of 3"},
    {DIFFERENCE_VOLUME_COLUMN_PORTAMENTO_JUMP, IN_DRAVO,
     "a volume-column tone portamento (Fx) with a note jumps to the note in dravo", true,
     "volume-column tone portamento `Fx` with a note", "a jump to the note", "a slide towards it"},
    {DIFFERENCE_TREMOR_TICK_0, IN_DRAVO, "tremor (Txy) counts tick 0 in dravo, and T00 before any other Txy mutes",
     true, "tremor `Txy`; `T00` before any other", "tick 0 counted in the on/off time; silence",
     "tick 0 not counted; the last tremor"},
    {DIFFERENCE_NOTE_DELAY_0, IN_DRAVO, "ED0 with a note never plays the note in dravo", true, "`ED0` with a note",
     "no note at all", "the note at once"},
    {DIFFERENCE_VIBRATO_DEPTH_0, IN_DRAVO,
     "volume-column B0 sets the vibrato depth to 0 in dravo instead of reusing it", true,
     "volume-column `B0`", "vibrato depth 0", "the last depth"},
    {DIFFERENCE_FINE_VOLUME_MEMORY, IN_DRAVO, "EA0 and EB0 share one memory in dravo: each reuses the last EAx or EBx",
     true, "`EA0` and `EB0` when both directions are used", "the last `EAx` or `EBx`, whichever came",
     "the last of the same direction"},
    {DIFFERENCE_ENVELOPE_POSITION, IN_DRAVO, "Lxx sets the volume envelope only in dravo, not the panning envelope",
     true, "`Lxx`", "the volume envelope moved, the panning envelope left", "both envelopes moved"},
    {DIFFERENCE_NOTE_DELAY_IN_PATTERN_DELAY, IN_DRAVO, "EDx on a row with EEx fires once in dravo, not on every repeat",
     true, "`EDx` on a row with `EEx`", "the delayed note once",
     "the delayed note on every repeat of the row"},
    {DIFFERENCE_PANNING_MIRRORED, IN_DRAVO, "panning is mirrored in dravo: 255 is hard left and 0 hard right", true,
     "any panning off centre (`8xx`, `E8y`, `Pxy`, volume-column `Cx`, `Dx`, `Ex`, sample panning)",
     "255 hard left, 0 hard right", "0 hard left, 255 hard right"},
    {DIFFERENCE_FREQUENCY_FLOOR, IN_DRAVO,
     "a pitch slid down below 100 Hz stays at 100 Hz in dravo; in a tracker it dies out", false,
     "a pitch slid down past 100 Hz (`2xx`, `E2y`, `X2y`)", "the pitch held at 100 Hz",
     "the pitch going on down until it dies out"},
    {DIFFERENCE_PORTAMENTO_DIRECTION, IN_DRAVO,
     "tone portamento works its direction out again on every tick in dravo, once per note in a tracker",
     false, "tone portamento (`3xx`, `5xy`, volume-column `Fx`)",
     "its direction worked out again on every tick", "its direction worked out when the note is given"},
    {DIFFERENCE_INITIAL_GLOBAL_VOLUME, IN_DRAVO, "every song starts at global volume 192 in dravo, at 64 in a tracker",
     false, "every song",
     "global volume 192 at the start, three times louder: a song mixed loud in a tracker clips (lower it "
     "with `Gxx` on the first row)",
     "global volume 64 at the start"},
    {DIFFERENCE_GLOBAL_SLIDE_FROM_ABOVE_64, IN_DRAVO,
     "Hxy sliding up from the starting global volume 192 drops it to 64 in dravo; a tracker keeps 64", false,
     "`Hxy` with x above 0 (a slide up) before any `Gxx`",
     "the global volume down from 192 to 64 on the row's second tick: a third as loud",
     "no change: the global volume starts at 64, as high as a slide goes"},
};

constexpr bool difference_table_in_order() {
    for (int k = 0; k < DIFFERENCE_COUNT; ++k)
        if (difference_table[k].id != k) return false;
    return true;
}
static_assert(difference_table_in_order(), "difference_table holds each Difference at its own index");

constexpr bool plays_differently(const DifferenceEntry& entry, uint8_t behaviour) {
    return (entry.behaviours & (1 << behaviour)) != 0;
}

// Walks the patterns in order-list order (each pattern once, at its first order) and appends one
// warning per kind of difference the song meets, with the number of cells (or samples) and where
// the first one is: order, row and channel. Patterns no order plays are not looked at.
void song_find_differences(const XmSong& song, uint8_t behaviour, std::vector<std::string>* warnings);
