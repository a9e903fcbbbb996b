/*
 * Looks through an XM song's cells for the behaviours listed in difference_table. cell_kinds turns
 * one cell into a bit set of Difference ids. song_find_differences walks each played pattern once
 * in order-list order and adds the kinds that need a row or channel's context: pattern delay,
 * position jump and pattern loop. It tallies each kind's count and first place in a Found, then
 * corrects the fine-volume memory and counts off-centre samples. Last, it writes one warning per
 * kind the chosen behaviour plays differently.
 */
#include "authoring/differences.h"

#include <cstdint>

#include "base/bytes.h"
#include "song/effect.h"

namespace dravo {

namespace {

// Only note values 1 to 96 count as a note, so a cell holding a key-off does not.
constexpr uint8_t key_off_note = 97;
constexpr uint8_t panning_centre = 128;

// count grows with every hit, while order, row and channel keep the first hit's place only.
struct Found {
    int count = 0;
    int order = 0, row = 0, channel = -1;  // channel -1: a sample, at no cell
};

// The kinds one cell shows, as bits; row_has_pattern_delay tells whether an EEx sits on its row.
uint64_t cell_kinds(const Cell& c, bool row_has_pattern_delay) {
    // Bit k stands for Difference k; all 42 ids fit in the 64 bits.
    uint64_t kinds = 0;
    const auto add = [&kinds](Difference k) { kinds |= uint64_t{1} << k; };
    // x is the high nibble of the parameter, the extended effect's sub-command, and y its low
    // nibble, the value.
    const uint8_t x = static_cast<uint8_t>(c.parameter >> 4), y = static_cast<uint8_t>(c.parameter & 0xF);
    const bool note = c.note >= 1 && c.note < key_off_note;
    // The high nibble of the volume byte selects the volume-column command.
    const uint8_t column = static_cast<uint8_t>(c.volume >> 4);
    if ((column == 0x6 || column == 0x7) && (c.volume & 0xF) != 0) add(DIFFERENCE_VOLUME_COLUMN_SLIDE_TICK_0);
    if (column == 0xF && note) add(DIFFERENCE_VOLUME_COLUMN_PORTAMENTO_JUMP);
    if (c.volume == 0xB0) add(DIFFERENCE_VIBRATO_DEPTH_0);
    if (column == 0xB) add(DIFFERENCE_VIBRATO_WAVE);
    // Every panning Cx counts except C8.
    if (column == 0xC && c.volume != 0xC8) add(DIFFERENCE_PANNING_MIRRORED);
    if (column == 0xD || column == 0xE) {
        add(DIFFERENCE_PANNING_MIRRORED);
        add(DIFFERENCE_VOLUME_COLUMN_PANNING);
    }
    switch (c.effect) {
        case EFFECT_ARPEGGIO:
            if (c.parameter != 0) add(DIFFERENCE_ARPEGGIO_ORDER);
            break;
        case EFFECT_VIBRATO:
        case EFFECT_VIBRATO_VOLUME_SLIDE: add(DIFFERENCE_VIBRATO_WAVE); break;
        case EFFECT_TREMOLO: add(DIFFERENCE_TREMOLO_ROW_START); break;
        case EFFECT_SET_PANNING:
            if (c.parameter != panning_centre) add(DIFFERENCE_PANNING_MIRRORED);
            break;
        case EFFECT_SET_VOLUME:
            if (c.parameter > 64) add(DIFFERENCE_SET_VOLUME_ABOVE_64);
            break;
        case EFFECT_GLOBAL_VOLUME_SLIDE:
            if (c.parameter == 0) add(DIFFERENCE_GLOBAL_SLIDE_MEMORY);
            break;
        case EFFECT_PANNING_SLIDE: add(DIFFERENCE_PANNING_MIRRORED); break;
        case EFFECT_KEY_OFF:
            if (c.parameter != 0) add(DIFFERENCE_KEY_OFF_TICK);
            break;
        case EFFECT_ENVELOPE_POSITION: add(DIFFERENCE_ENVELOPE_POSITION); break;
        case EFFECT_MULTI_RETRIGGER: add(DIFFERENCE_MULTI_RETRIGGER); break;
        case EFFECT_TREMOR: add(DIFFERENCE_TREMOR_TICK_0); break;
        case EFFECT_EXTENDED:
            if ((x == EXTENDED_FINE_VOLUME_UP || x == EXTENDED_FINE_VOLUME_DOWN) && y == 0)
                add(DIFFERENCE_FINE_VOLUME_MEMORY);
            if (x == EXTENDED_NOTE_DELAY && y == 0 && note) add(DIFFERENCE_NOTE_DELAY_0);
            if (x == EXTENDED_NOTE_DELAY && y != 0 && row_has_pattern_delay)
                add(DIFFERENCE_NOTE_DELAY_IN_PATTERN_DELAY);
            // A volume byte below 0x10 is taken as an empty volume column here.
            if (x == EXTENDED_NOTE_DELAY && y != 0 && c.volume >= 0x10) add(DIFFERENCE_NOTE_DELAY_ROW_TICK);
            if (x == EXTENDED_SET_PANNING) add(DIFFERENCE_SET_PANNING_E8);
            if (x == EXTENDED_GLISSANDO && y != 0) add(DIFFERENCE_GLISSANDO);
            if (x == EXTENDED_NOTE_CUT && y == 0) add(DIFFERENCE_NOTE_CUT_0);
            if (x == EXTENDED_SET_FINETUNE) add(DIFFERENCE_SET_FINETUNE);
            if (x == EXTENDED_TREMOLO_CONTROL && (y & 3) == 1) add(DIFFERENCE_TREMOLO_RAMP);
            if (x == EXTENDED_RETRIGGER) add(DIFFERENCE_RETRIGGER_E9);
            break;
        default: break;
    }
    return kinds;
}

// True when c is the extended effect with sub-command x, whatever its value nibble.
bool is_extended(const Cell& c, uint8_t x) { return c.effect == EFFECT_EXTENDED && c.parameter >> 4 == x; }

}  // namespace

void song_find_differences(const XmSong& song, uint8_t behaviour, std::vector<std::string>* warnings) {
    Found found[DIFFERENCE_COUNT];
    // The first hit sets count to 1 and records its place; later hits only raise count.
    const auto note_found = [&found](Difference k, int order, int row, int channel) {
        if (found[k].count++ == 0) found[k] = Found{1, order, row, channel};
    };
    // Marks patterns already walked, so a pattern played at several orders is looked at once, at
    // its first order. An order entry past the pattern list is skipped.
    std::vector<bool> seen(song.patterns.size(), false);
    for (int order = 0; order < song.song_length; ++order) {
        const size_t index = song.order_table[order];
        if (index >= song.patterns.size() || seen[index]) continue;
        seen[index] = true;
        const XmPattern& pattern = song.patterns[index];
        // Reset per pattern to 0, so a loop whose E60 sits on row 0, or that has no E60, never
        // raises PATTERN_LOOP_NEXT_PATTERN.
        std::vector<int> loop_start(song.channel_count, 0);  // each channel's last E60 row
        for (int row = 0; row < pattern.rows; ++row) {
            const Cell* cells = pattern.cells.data() + static_cast<size_t>(row) * song.channel_count;
            // Computed over the whole row first, so an EDx left of the EEx on the same row is
            // still found.
            bool pattern_delay = false;
            for (int channel = 0; channel < song.channel_count; ++channel)
                pattern_delay = pattern_delay || (is_extended(cells[channel], EXTENDED_PATTERN_DELAY) &&
                                                  (cells[channel].parameter & 0xF) != 0);
            // Sees only channels to the left, so EE2 in channel 1 with F03 in channel 3 is found,
            // but with the two swapped it is not.
            bool delay_before = false;
            for (int channel = 0; channel < song.channel_count; ++channel) {
                const Cell& c = cells[channel];
                uint64_t kinds = cell_kinds(c, pattern_delay);
                // a speed change after the row's pattern delay
                if (delay_before && c.effect == EFFECT_SPEED_TEMPO && c.parameter < 32)
                    kinds |= uint64_t{1} << DIFFERENCE_PATTERN_DELAY_SPEED;
                delay_before = delay_before || (is_extended(c, EXTENDED_PATTERN_DELAY) && (c.parameter & 0xF) != 0);
                // Found only when the jump is at or past the song length and the restart position
                // lies between 1 and song_length - 1.
                if (c.effect == EFFECT_POSITION_JUMP && c.parameter >= song.song_length && song.restart_position != 0 &&
                    song.restart_position < song.song_length)
                    kinds |= uint64_t{1} << DIFFERENCE_POSITION_JUMP_PAST_END;
                if (is_extended(c, EXTENDED_PATTERN_LOOP)) {
                    if ((c.parameter & 0xF) == 0)
                        loop_start[static_cast<size_t>(channel)] = row;
                    else if (loop_start[static_cast<size_t>(channel)] > 0)
                        kinds |= uint64_t{1} << DIFFERENCE_PATTERN_LOOP_NEXT_PATTERN;
                }
                // Each kind the cell shows adds to its own tally, so one cell can count toward
                // several differences.
                for (int k = 0; k < DIFFERENCE_COUNT; ++k)
                    if (kinds & (uint64_t{1} << k)) note_found(static_cast<Difference>(k), order, row, channel);
            }
        }
    }
    // With only one of EAx and EBx in use, the shared memory holds what a tracker's own would.
    bool fine_up = false, fine_down = false;
    // Scans every pattern, including ones no order plays, for EAx or EBx with a non-zero value.
    for (const XmPattern& pattern : song.patterns)
        for (const Cell& c : pattern.cells)
            if (c.effect == EFFECT_EXTENDED && (c.parameter & 0xF) != 0) {
                fine_up = fine_up || c.parameter >> 4 == EXTENDED_FINE_VOLUME_UP;
                fine_down = fine_down || c.parameter >> 4 == EXTENDED_FINE_VOLUME_DOWN;
            }
    // Unless both directions appear with a value, EA0 and EB0 hits are dropped by zeroing their
    // count, and no warning follows.
    if (!(fine_up && fine_down)) found[DIFFERENCE_FINE_VOLUME_MEMORY].count = 0;
    // Counts samples that have data and a panning other than 128.
    int off_centre = 0;
    for (const XmInstrument& instrument : song.instruments)
        for (const XmSample& sample : instrument.samples)
            if (!sample.pcm.empty() && sample.panning != panning_centre) ++off_centre;
    for (int k = 0; k < DIFFERENCE_COUNT; ++k) {
        // Entries with warned false are never reported, whatever the song holds.
        if (!difference_table[k].warned) continue;  // the cells do not show it
        if (!plays_differently(difference_table[k], behaviour)) continue;
        const Found& f = found[k];
        // Reported without any cell count, whenever bit 0 of song.flags is clear.
        if (k == DIFFERENCE_AMIGA_TABLE) {
            if (!(song.flags & 1)) warnings->push_back(format_message("plays differently: %s", difference_table[k].summary));
            continue;
        }
        // Sample panning stands in only when no cell showed a mirrored panning; otherwise the cell
        // count is reported.
        if (k == DIFFERENCE_PANNING_MIRRORED && f.count == 0 && off_centre > 0) {
            warnings->push_back(format_message("plays differently: %s (%d sample%s set off centre)",
                                               difference_table[k].summary, off_centre,
                                               off_centre == 1 ? "" : "s"));
            continue;
        }
        if (f.count == 0) continue;
        warnings->push_back(format_message(
            "plays differently: %s (%d cell%s, first at order %d, row %d, channel %d)",
            difference_table[k].summary, f.count, f.count == 1 ? "" : "s", f.order, f.row, f.channel));
    }
}

}  // namespace dravo
