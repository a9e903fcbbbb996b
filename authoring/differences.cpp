#include "authoring/differences.h"

#include <cstdint>

#include "base/bytes.h"
#include "song/effect.h"

namespace {

constexpr uint8_t key_off_note = 97;
constexpr uint8_t panning_centre = 128;

struct Found {
    int count = 0;
    int order = 0, row = 0, channel = -1;  // channel -1: a sample, at no cell
};

// The kinds one cell shows, as bits; row_has_pattern_delay tells whether an EEx sits on its row.
uint32_t cell_kinds(const Cell& c, bool row_has_pattern_delay) {
    uint32_t kinds = 0;
    const auto add = [&kinds](Difference k) { kinds |= 1u << k; };
    const uint8_t x = static_cast<uint8_t>(c.parameter >> 4), y = static_cast<uint8_t>(c.parameter & 0xF);
    const bool note = c.note >= 1 && c.note < key_off_note;
    const uint8_t column = static_cast<uint8_t>(c.volume >> 4);
    if ((column == 0x6 || column == 0x7) && (c.volume & 0xF) != 0) add(DIFFERENCE_VOLUME_COLUMN_SLIDE_TICK_0);
    if (column == 0xF && note) add(DIFFERENCE_VOLUME_COLUMN_PORTAMENTO_JUMP);
    if (c.volume == 0xB0) add(DIFFERENCE_VIBRATO_DEPTH_0);
    if (column == 0xC && c.volume != 0xC8) add(DIFFERENCE_PANNING_MIRRORED);
    if (column == 0xD || column == 0xE) add(DIFFERENCE_PANNING_MIRRORED);
    switch (c.effect) {
        case EFFECT_ARPEGGIO:
            if (c.parameter != 0) add(DIFFERENCE_ARPEGGIO_ORDER);
            break;
        case EFFECT_TREMOLO: add(DIFFERENCE_TREMOLO_ROW_START); break;
        case EFFECT_SET_PANNING:
            if (c.parameter != panning_centre) add(DIFFERENCE_PANNING_MIRRORED);
            break;
        case EFFECT_PANNING_SLIDE: add(DIFFERENCE_PANNING_MIRRORED); break;
        case EFFECT_KEY_OFF:
            if (c.parameter != 0) add(DIFFERENCE_KEY_OFF_TICK);
            break;
        case EFFECT_ENVELOPE_POSITION: add(DIFFERENCE_ENVELOPE_POSITION); break;
        case EFFECT_TREMOR: add(DIFFERENCE_TREMOR_TICK_0); break;
        case EFFECT_EXTENDED:
            if ((x == EXTENDED_FINE_VOLUME_UP || x == EXTENDED_FINE_VOLUME_DOWN) && y == 0)
                add(DIFFERENCE_FINE_VOLUME_MEMORY);
            if (x == EXTENDED_NOTE_DELAY && y == 0 && note) add(DIFFERENCE_NOTE_DELAY_0);
            if (x == EXTENDED_NOTE_DELAY && y != 0 && row_has_pattern_delay)
                add(DIFFERENCE_NOTE_DELAY_IN_PATTERN_DELAY);
            if (x == EXTENDED_SET_PANNING && y != 8) add(DIFFERENCE_PANNING_MIRRORED);
            break;
        default: break;
    }
    return kinds;
}

}  // namespace

void song_find_differences(const XmSong& song, uint8_t behaviour, std::vector<std::string>* warnings) {
    Found found[DIFFERENCE_COUNT];
    const auto note_found = [&found](Difference k, int order, int row, int channel) {
        if (found[k].count++ == 0) found[k] = Found{1, order, row, channel};
    };
    std::vector<bool> seen(song.patterns.size(), false);
    for (int order = 0; order < song.song_length; ++order) {
        const size_t index = song.order_table[order];
        if (index >= song.patterns.size() || seen[index]) continue;
        seen[index] = true;
        const XmPattern& pattern = song.patterns[index];
        for (int row = 0; row < pattern.rows; ++row) {
            const Cell* cells = pattern.cells.data() + static_cast<size_t>(row) * song.channel_count;
            bool pattern_delay = false;
            for (int channel = 0; channel < song.channel_count; ++channel)
                pattern_delay = pattern_delay || (cells[channel].effect == EFFECT_EXTENDED &&
                                                  cells[channel].parameter >> 4 == EXTENDED_PATTERN_DELAY &&
                                                  (cells[channel].parameter & 0xF) != 0);
            for (int channel = 0; channel < song.channel_count; ++channel) {
                const uint32_t kinds = cell_kinds(cells[channel], pattern_delay);
                for (int k = 0; k < DIFFERENCE_COUNT; ++k)
                    if (kinds & (1u << k)) note_found(static_cast<Difference>(k), order, row, channel);
            }
        }
    }
    // With only one of EAx and EBx in use, the shared memory holds what a tracker's own would.
    bool fine_up = false, fine_down = false;
    for (const XmPattern& pattern : song.patterns)
        for (const Cell& c : pattern.cells)
            if (c.effect == EFFECT_EXTENDED && (c.parameter & 0xF) != 0) {
                fine_up = fine_up || c.parameter >> 4 == EXTENDED_FINE_VOLUME_UP;
                fine_down = fine_down || c.parameter >> 4 == EXTENDED_FINE_VOLUME_DOWN;
            }
    if (!(fine_up && fine_down)) found[DIFFERENCE_FINE_VOLUME_MEMORY].count = 0;
    int off_centre = 0;
    for (const XmInstrument& instrument : song.instruments)
        for (const XmSample& sample : instrument.samples)
            if (!sample.pcm.empty() && sample.panning != panning_centre) ++off_centre;
    for (int k = 0; k < DIFFERENCE_COUNT; ++k) {
        if (!difference_table[k].warned) continue;  // the cells do not show it
        if (!plays_differently(difference_table[k], behaviour)) continue;
        const Found& f = found[k];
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
