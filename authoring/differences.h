// Where dravo plays a tracker song differently from FastTracker 2: the replayer keeps these
// behaviours as its own, and the tools tell the musician when a song leans on one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/xm.h"

namespace dravo {

// Each difference once. Where dravo's own behaviour plays a song otherwise than FastTracker 2
// does, FT2's behaviour (the default for songs packed from XM files) plays it as FT2 does; the
// replayer names the id in a comment where either plays it ("(DIFFERENCE_KEY_OFF_TICK)"); the
// tables in tools/README.md are made from difference_table, and a test holds them to it.
enum Difference : uint8_t {
    // Found on every Kxx cell whose parameter is not 0.
    DIFFERENCE_KEY_OFF_TICK,
    // Found on volume bytes 0x61 to 0x6F and 0x71 to 0x7F, that is, a 6x or 7x slide with a
    // non-zero amount.
    DIFFERENCE_VOLUME_COLUMN_SLIDE_TICK_0,
    // Found on every tremolo cell, whatever its parameter.
    DIFFERENCE_TREMOLO_ROW_START,
    // Found on arpeggio cells with a non-zero parameter; a parameter of 0 is not counted.
    DIFFERENCE_ARPEGGIO_ORDER,
    // Found on volume bytes 0xF0 to 0xFF when the same cell has a note from 1 to 96.
    DIFFERENCE_VOLUME_COLUMN_PORTAMENTO_JUMP,
    // Found on every tremor cell, T00 included.
    DIFFERENCE_TREMOR_TICK_0,
    // Found on ED0 only when its cell also has a note.
    DIFFERENCE_NOTE_DELAY_0,
    // Found on the exact volume byte 0xB0, which also raises VIBRATO_WAVE.
    DIFFERENCE_VIBRATO_DEPTH_0,
    // Found on EA0 and EB0, but song_find_differences drops the count unless EAx and EBx with
    // non-zero values both appear somewhere in the patterns.
    DIFFERENCE_FINE_VOLUME_MEMORY,
    // Found on every Lxx cell.
    DIFFERENCE_ENVELOPE_POSITION,
    // Found on EDx with a non-zero x on any row where some channel holds EEy with a non-zero y.
    DIFFERENCE_NOTE_DELAY_IN_PATTERN_DELAY,
    // Found on 8xx other than 128, on every Pxy, and on volume-column Cx other than C8, Dx and Ex.
    // When no cell shows it, samples with data set off centre raise it instead.
    DIFFERENCE_PANNING_MIRRORED,
    // Found on Bxx whose xx is at or past the song length, and only while the restart position
    // lies between 1 and song_length - 1.
    DIFFERENCE_POSITION_JUMP_PAST_END,
    // Found on an Fxx below 32 that sits right of a channel holding a non-zero EEy on the same
    // row.
    DIFFERENCE_PATTERN_DELAY_SPEED,
    // Found on E6x with a non-zero x after an E60 on a row past 0 in the same channel of the same
    // pattern.
    DIFFERENCE_PATTERN_LOOP_NEXT_PATTERN,
    // Found on Cxx with a parameter above 64.
    DIFFERENCE_SET_VOLUME_ABOVE_64,
    // Found on every Rxy cell.
    DIFFERENCE_MULTI_RETRIGGER,
    // Found on E3y with a non-zero y.
    DIFFERENCE_GLISSANDO,
    // Found on EC0 only.
    DIFFERENCE_NOTE_CUT_0,
    // Found on every E8y.
    DIFFERENCE_SET_PANNING_E8,
    // Found on every E5y.
    DIFFERENCE_SET_FINETUNE,
    // Found on 4xy, on 6xy, and on every volume-column Bx, B0 included.
    DIFFERENCE_VIBRATO_WAVE,
    // Found on E7y whose y has low two bits equal to 1, so E71 and E75 count while E70 and E72 do
    // not.
    DIFFERENCE_TREMOLO_RAMP,
    // Found on every E9y, E90 included.
    DIFFERENCE_RETRIGGER_E9,
    // Found on EDy with a non-zero y when the volume byte is 0x10 or more.
    DIFFERENCE_NOTE_DELAY_ROW_TICK,
    // Found on volume-column Dx and Ex, which also raise PANNING_MIRRORED.
    DIFFERENCE_VOLUME_COLUMN_PANNING,
    // Found on H00 only; any Hxy with a value does not count.
    DIFFERENCE_GLOBAL_SLIDE_MEMORY,
    // Not read from the cells: song_find_differences warns from bit 0 of the song's flags alone.
    DIFFERENCE_AMIGA_TABLE,
    // the cells alone do not show these
    DIFFERENCE_FREQUENCY_FLOOR,
    DIFFERENCE_PORTAMENTO_DIRECTION,
    DIFFERENCE_INITIAL_GLOBAL_VOLUME,
    DIFFERENCE_GLOBAL_SLIDE_FROM_ABOVE_64,
    DIFFERENCE_PANNING_LAW,
    DIFFERENCE_PERIOD_LIMITS,
    DIFFERENCE_ARPEGGIO_FROM_THE_NOTE,
    DIFFERENCE_FINETUNE_STEPS,
    DIFFERENCE_INSTRUMENT_ALONE,
    DIFFERENCE_KEY_OFF_VOLUME,
    DIFFERENCE_ENVELOPE_STEPS,
    DIFFERENCE_AUTO_VIBRATO,
    DIFFERENCE_SAMPLE_OFFSET_PAST_END,
    // Sizes difference_table and the tally array. cell_kinds shifts a 64-bit 1 by each id, so this
    // must stay at 64 or below.
    DIFFERENCE_COUNT,
};

// Which behaviours play a difference; the others play as FT2 does.
enum : uint8_t {
    IN_DRAVO = 1 << BEHAVIOUR_DRAVO,
    // plays_differently tests 1 << behaviour, so these masks must be built with the same shifts.
    // Every entry in difference_table names IN_DRAVO alone, so with behaviour BEHAVIOUR_FT2 no
    // entry plays differently and no warning is written.
    IN_FT2 = 1 << BEHAVIOUR_FT2,
};

// One row per Difference: when it applies, the warning's words, whether the cells are searched for
// it, and the three README columns.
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

// Indexed by Difference id; the static_assert below stops the build if any entry's id differs from
// its index, as the lookups by k rely on.
constexpr DifferenceEntry difference_table[DIFFERENCE_COUNT] = {
    {DIFFERENCE_KEY_OFF_TICK, IN_DRAVO,
     "Kxx above K00 releases the note on tick 0 in dravo, on tick xx in a tracker", true, "`Kxx` with xx above 0",
     "the key-off on tick 0", "the key-off on tick xx"},
    {DIFFERENCE_VOLUME_COLUMN_SLIDE_TICK_0, IN_DRAVO,
     "volume-column slides (6x, 7x) also act on tick 0 in dravo: twice as fast at speed 2", true,
     "volume-column slides `6x`, `7x`", "a slide on every tick, tick 0 too (twice as fast at speed 2)",
     "a slide on the ticks after the first"},
    {DIFFERENCE_TREMOLO_ROW_START, IN_DRAVO, "tremolo (7xy) starts every row at full volume in dravo", true,
     "tremolo `7xy`", "each row's first tick at full volume, the last offset kept when it ends",
     "the tremolo carried across the row start, the volume itself untouched"},
    {DIFFERENCE_ARPEGGIO_ORDER, IN_DRAVO,
     "arpeggio (0xy) plays x on tick 1 and y on tick 2 in dravo; a tracker counts from the speed", true,
     "arpeggio `0xy`", "base, +x, +y on ticks 0, 1, 2, 3, ...",
     "the order counted from the speed, so it starts elsewhere unless the speed is a multiple of 3"},
    {DIFFERENCE_VOLUME_COLUMN_PORTAMENTO_JUMP, IN_DRAVO,
     "a volume-column tone portamento (Fx) with a note jumps to the note in dravo", true,
     "volume-column tone portamento `Fx` with a note", "a jump to the note", "a slide towards it"},
    {DIFFERENCE_TREMOR_TICK_0, IN_DRAVO,
     "tremor (Txy) counts tick 0 in dravo, and T00 before any other Txy mutes", true,
     "tremor `Txy`; `T00` before any other", "tick 0 counted in the on/off time; silence",
     "tick 0 not counted; the last tremor"},
    {DIFFERENCE_NOTE_DELAY_0, IN_DRAVO, "ED0 with a note never plays the note in dravo", true, "`ED0` with a note",
     "no note at all", "the note at once"},
    {DIFFERENCE_VIBRATO_DEPTH_0, IN_DRAVO,
     "volume-column B0 sets the vibrato depth to 0 in dravo instead of reusing it", true, "volume-column `B0`",
     "vibrato depth 0", "the last depth"},
    {DIFFERENCE_FINE_VOLUME_MEMORY, IN_DRAVO,
     "EA0 and EB0 share one memory in dravo: each reuses the last EAx or EBx", true,
     "`EA0` and `EB0` when both directions are used", "the last `EAx` or `EBx`, whichever came",
     "the last of the same direction"},
    {DIFFERENCE_ENVELOPE_POSITION, IN_DRAVO,
     "Lxx sets the volume envelope only in dravo; FT2 moves the panning envelope too where the volume "
     "envelope has its sustain on",
     true, "`Lxx`", "the volume envelope moved, the panning envelope left",
     "both moved where the volume envelope's sustain is on (FT2 reads that flag for the panning envelope)"},
    {DIFFERENCE_NOTE_DELAY_IN_PATTERN_DELAY, IN_DRAVO,
     "EDx on a row with EEx fires once in dravo, not on every repeat", true, "`EDx` on a row with `EEx`",
     "the delayed note once", "the delayed note on every repeat of the row"},
    {DIFFERENCE_PANNING_MIRRORED, IN_DRAVO, "panning is mirrored in dravo: 255 is hard left and 0 hard right", true,
     "any panning off centre (`8xx`, `Pxy`, volume-column `Cx`, `Dx`, `Ex`, sample panning)",
     "255 hard left, 0 hard right", "0 hard left, 255 hard right"},
    {DIFFERENCE_POSITION_JUMP_PAST_END, IN_DRAVO,
     "Bxx past the song's end goes to its first order in dravo, to its restart position in FT2", true,
     "`Bxx` with xx at or past the song length, and a restart position above 0", "the first order",
     "the restart position"},
    {DIFFERENCE_PATTERN_DELAY_SPEED, IN_DRAVO,
     "EEy lasts y times the speed where its channel stands in dravo; FT2 plays the row again y times, each "
     "at the speed then and with its ticks counted anew",
     true, "`EEy` with an `Fxx` speed change later on its row",
     "the delay at the speed before the `Fxx`", "the delay at the row's own speed, the `Fxx`'s"},
    {DIFFERENCE_PATTERN_LOOP_NEXT_PATTERN, IN_DRAVO,
     "after a pattern loop (E6x) from a row past 0 the next pattern starts at row 0 in dravo, at the loop's "
     "start row in FT2",
     true, "an `E60` past row 0 with its `E6x` loop, and the pattern ending after it", "the next pattern from row 0",
     "the next pattern from the loop's start row"},
    {DIFFERENCE_SET_VOLUME_ABOVE_64, IN_DRAVO, "Cxx above C40 sets a volume above 64 in dravo; FT2 stops at 64",
     true, "`Cxx` above `C40`", "a volume up to 255", "64"},
    {DIFFERENCE_MULTI_RETRIGGER, IN_DRAVO,
     "Rxy counts its ticks from the row start in dravo; FT2 counts from the last retrigger, on the row tick "
     "too, with its own volume steps",
     true, "multi retrigger `Rxy`", "retriggers at the ticks that are multiples of y, from the row start",
     "retriggers every y ticks counted on, a nibble of 0 keeping the last, x 6 and 14 as 21/32 and 3/2"},
    {DIFFERENCE_GLISSANDO, IN_DRAVO, "E3y does nothing in dravo; FT2 makes a tone portamento move in semitones",
     true, "`E31` with tone portamento", "a smooth slide", "a slide in whole semitones"},
    {DIFFERENCE_NOTE_CUT_0, IN_DRAVO, "EC0 never cuts in dravo; FT2 cuts at once", true, "`EC0`", "nothing",
     "silence on the row tick"},
    {DIFFERENCE_SET_PANNING_E8, IN_DRAVO, "E8y sets the panning in dravo; FT2 has no such effect", true, "`E8y`",
     "panning 16 * y", "no change"},
    {DIFFERENCE_SET_FINETUNE, IN_DRAVO,
     "E5y changes the sample's finetune for every later note in dravo; FT2 tunes the note on its own row", true,
     "`E5y`", "every later note of the sample retuned, not this one", "this row's note retuned, nothing later"},
    {DIFFERENCE_VIBRATO_WAVE, IN_DRAVO,
     "vibrato's sine and depth differ a little in dravo (its own sine, in steps of 4), and its row tick moves "
     "with the wave",
     true, "vibrato `4xy`, `6xy`, volume-column `Bx`",
     "its own sine, depths rounded to 4 period units, the pitch worked out again on the row tick",
     "FT2's sine, depths to the unit, the row tick keeping the last pitch"},
    {DIFFERENCE_TREMOLO_RAMP, IN_DRAVO,
     "tremolo's ramp wave follows its own phase in dravo; in FT2 it follows the vibrato's", true,
     "tremolo `7xy` with the ramp wave (`E71`, `E75`)", "the ramp down by the tremolo's phase",
     "the ramp's direction by the vibrato's phase"},
    {DIFFERENCE_RETRIGGER_E9, IN_DRAVO,
     "E9y restarts the note alone in dravo; FT2 restarts its envelopes too, and E90 retriggers at once", true,
     "`E9y`", "the note again, envelopes running on; `E90` nothing",
     "note and envelopes again; `E90` the last note again on the row tick"},
    {DIFFERENCE_NOTE_DELAY_ROW_TICK, IN_DRAVO,
     "a note delay (ED1..EDF) takes its volume column on the row tick in dravo; FT2 reads nothing of its cell "
     "before the note",
     true, "`EDy` with a volume-column byte", "the volume column on the row tick and again at the note",
     "only a set volume or panning, at the note"},
    {DIFFERENCE_VOLUME_COLUMN_PANNING, IN_DRAVO,
     "volume-column panning slides (Dx, Ex) also act on tick 0 in dravo and are not bounded", true,
     "volume-column `Dx`, `Ex`", "a slide on every tick, tick 0 too, unbounded",
     "a slide on the ticks after the first within 0..255, `D0` hard left"},
    {DIFFERENCE_GLOBAL_SLIDE_MEMORY, IN_DRAVO,
     "H00 reuses the song's last Hxy in dravo; in FT2 each channel remembers its own", true, "`H00`",
     "the last `Hxy` of any channel", "the last `Hxy` of its channel"},
    {DIFFERENCE_AMIGA_TABLE, IN_DRAVO,
     "a song on the Amiga frequency table plays on the linear one in dravo, so its pitches and slides differ",
     true, "the Amiga frequency table (the XM header's flag)", "the linear table",
     "the Amiga table: ProTracker's periods, slides and vibrato in its period units"},
    {DIFFERENCE_FREQUENCY_FLOOR, IN_DRAVO,
     "a pitch slid down below 100 Hz stays at 100 Hz in dravo; in a tracker it dies out", false,
     "a pitch slid down past 100 Hz (`2xx`, `E2y`, `X2y`)", "the pitch held at 100 Hz",
     "the pitch going on down until it dies out"},
    {DIFFERENCE_PORTAMENTO_DIRECTION, IN_DRAVO,
     "tone portamento works its direction out again on every tick in dravo, once per note in a tracker", false,
     "tone portamento (`3xx`, `5xy`, volume-column `Fx`)", "its direction worked out again on every tick",
     "its direction worked out when the note is given"},
    {DIFFERENCE_INITIAL_GLOBAL_VOLUME, IN_DRAVO,
     "every song starts at global volume 192 in dravo, at 64 in a tracker", false, "every song",
     "global volume 192 at the start, three times louder: a song mixed loud in a tracker clips (lower it "
     "with `Gxx` on the first row)",
     "global volume 64 at the start"},
    {DIFFERENCE_GLOBAL_SLIDE_FROM_ABOVE_64, IN_DRAVO,
     "Hxy sliding up from the starting global volume 192 drops it to 64 in dravo; a tracker keeps 64", false,
     "`Hxy` with x above 0 (a slide up) before any `Gxx`",
     "the global volume down from 192 to 64 on the row's second tick: a third as loud",
     "no change: the global volume starts at 64, as high as a slide goes"},
    {DIFFERENCE_PANNING_LAW, IN_DRAVO,
     "panning shares the volume out linearly in dravo, by a square-root law in FT2", false, "every song",
     "the left side panning / 255 of the volume, the right the rest: a centred voice half as loud on each side",
     "each side the square root of its share of 256: panning 1 and 255 mirror images, a centred voice 0.71 on "
     "each side"},
    {DIFFERENCE_PERIOD_LIMITS, IN_DRAVO,
     "1xx stops at period 56 in dravo, and E1y, X1y, 2xx, E2y, X2y do not stop; FT2 stops every slide at periods "
     "1 and 31999",
     false, "pitch slides to the ends of the range", "`1xx` held at 56, the others unbounded",
     "every slide held within 1..31999"},
    {DIFFERENCE_ARPEGGIO_FROM_THE_NOTE, IN_DRAVO,
     "arpeggio adds its semitones to the period in dravo; FT2 adds them to the note nearest the period", false,
     "arpeggio `0xy` after a pitch slide", "the slid pitch plus x or y semitones",
     "the note nearest the slid pitch (a half down), plus x or y semitones, 0 too"},
    {DIFFERENCE_FINETUNE_STEPS, IN_DRAVO,
     "a sample's finetune tunes in 1/64 semitone in dravo, in 1/16 in FT2", false,
     "finetunes that are not multiples of 8", "the finetune to 1/64 of a semitone",
     "the finetune in steps of 1/16 of a semitone"},
    {DIFFERENCE_INSTRUMENT_ALONE, IN_DRAVO,
     "an instrument number without a note takes the named instrument's settings in dravo; FT2 restarts the "
     "sounding note's",
     false, "an instrument number without a note, other than the sounding one's",
     "volume, panning and envelopes of the instrument named",
     "volume, panning and envelopes of the sample and instrument sounding"},
    {DIFFERENCE_KEY_OFF_VOLUME, IN_DRAVO,
     "a key-off without a volume envelope silences the note for good in dravo; FT2 sets its volume to 0 and "
     "lets the fade-out run",
     false, "a key-off on an instrument without a volume envelope, then a volume command",
     "silence until the next instrument", "the note audible again, fading out"},
    {DIFFERENCE_ENVELOPE_STEPS, IN_DRAVO,
     "envelopes step in 16.16 in dravo; FT2 steps them in 8.8 with a counter that a key-off moves back", false,
     "volume and panning envelopes", "16.16 steps", "FT2's 8.8 steps and counters"},
    {DIFFERENCE_AUTO_VIBRATO, IN_DRAVO,
     "an instrument's auto-vibrato runs its own waves in dravo; FT2 moves its phase first, and stops its sweep "
     "at the key-off",
     false, "instrument auto-vibrato", "dravo's waves and sweep", "FT2's waves, phase and sweep"},
    {DIFFERENCE_SAMPLE_OFFSET_PAST_END, IN_DRAVO,
     "9xx past the sample's end rewinds the sounding note in dravo; FT2 starts the note silent", false,
     "`9xx` past the sample's end", "no new note; the sounding one back to its start", "the new note, silent"},
};

// Walks every entry at compile time, comparing its id with its position.
constexpr bool difference_table_in_order() {
    for (int k = 0; k < DIFFERENCE_COUNT; ++k)
        if (difference_table[k].id != k) return false;
    return true;
}
static_assert(difference_table_in_order(), "difference_table holds each Difference at its own index");

// True when bit behaviour is set in entry.behaviours. For example, an entry with IN_DRAVO and
// behaviour BEHAVIOUR_DRAVO gives true, and the same entry with BEHAVIOUR_FT2 gives false.
constexpr bool plays_differently(const DifferenceEntry& entry, uint8_t behaviour) {
    return (entry.behaviours & (1 << behaviour)) != 0;
}

// Walks the patterns in order-list order (each pattern once, at its first order) and appends one
// warning per kind of difference the song meets, with the number of cells (or samples) and where
// the first one is: order, row and channel. Patterns no order plays are not looked at.
void song_find_differences(const XmSong& song, uint8_t behaviour, std::vector<std::string>* warnings);

}  // namespace dravo
