#include "authoring/differences.h"

#include <cstdint>

#include "base/bytes.h"
#include "song/effect.h"

namespace {

constexpr uint8_t key_off_note = 97;
constexpr uint8_t panning_centre = 128;

enum Kind {
    KIND_KEY_OFF,
    KIND_VOLUME_SLIDE,
    KIND_TREMOLO,
    KIND_ARPEGGIO,
    KIND_PORTAMENTO_JUMP,
    KIND_TREMOR,
    KIND_DELAY_ZERO,
    KIND_VIBRATO_DEPTH,
    KIND_FINE_VOLUME_MEMORY,
    KIND_ENVELOPE_POSITION,
    KIND_DELAY_IN_PATTERN_DELAY,
    KIND_PANNING,
    KIND_COUNT,
};

// What each kind of cell does in dravo against a tracker; the musicians' table in
// tools/README.md says the same at more length.
constexpr const char* kind_text[KIND_COUNT] = {
    "Kxx above K00 releases the note on tick 0 in dravo, on tick xx in a tracker",
    "volume-column slides (6x, 7x) also act on tick 0 in dravo: twice as fast at speed 2",
    "tremolo (7xy) starts every row at full volume in dravo",
    "arpeggio (0xy) plays x on tick 1 and y on tick 2 in dravo; a tracker counts from the speed",
    "a volume-column tone portamento (Fx) with a note jumps to the note in dravo",
    "tremor (Txy) counts tick 0 in dravo, and T00 before any other Txy mutes",
    "ED0 with a note never plays the note in dravo",
    "volume-column B0 sets the vibrato depth to 0 in dravo instead of reusing it",
    "EA0 and EB0 share one memory in dravo: each reuses the last EAx or EBx",
    "Lxx sets the volume envelope only in dravo, not the panning envelope",
    "EDx on a row with EEx fires once in dravo, not on every repeat",
    "panning is mirrored in dravo: 255 is hard left and 0 hard right",
};

struct Found {
    int count = 0;
    int order = 0, row = 0, channel = -1;  // channel -1: a sample, at no cell
};

// The kinds one cell shows, as bits; row_has_pattern_delay tells whether an EEx sits on its row.
uint32_t cell_kinds(const Cell& c, bool row_has_pattern_delay) {
    uint32_t kinds = 0;
    const auto add = [&kinds](Kind k) { kinds |= 1u << k; };
    const uint8_t x = static_cast<uint8_t>(c.parameter >> 4), y = static_cast<uint8_t>(c.parameter & 0xF);
    const bool note = c.note >= 1 && c.note < key_off_note;
    const uint8_t column = static_cast<uint8_t>(c.volume >> 4);
    if ((column == 0x6 || column == 0x7) && (c.volume & 0xF) != 0) add(KIND_VOLUME_SLIDE);
    if (column == 0xF && note) add(KIND_PORTAMENTO_JUMP);
    if (c.volume == 0xB0) add(KIND_VIBRATO_DEPTH);
    if (column == 0xC && c.volume != 0xC8) add(KIND_PANNING);
    if (column == 0xD || column == 0xE) add(KIND_PANNING);
    switch (c.effect) {
        case EFFECT_ARPEGGIO:
            if (c.parameter != 0) add(KIND_ARPEGGIO);
            break;
        case EFFECT_TREMOLO: add(KIND_TREMOLO); break;
        case EFFECT_SET_PANNING:
            if (c.parameter != panning_centre) add(KIND_PANNING);
            break;
        case EFFECT_PANNING_SLIDE: add(KIND_PANNING); break;
        case EFFECT_KEY_OFF:
            if (c.parameter != 0) add(KIND_KEY_OFF);
            break;
        case EFFECT_ENVELOPE_POSITION: add(KIND_ENVELOPE_POSITION); break;
        case EFFECT_TREMOR: add(KIND_TREMOR); break;
        case EFFECT_EXTENDED:
            if ((x == EXTENDED_FINE_VOLUME_UP || x == EXTENDED_FINE_VOLUME_DOWN) && y == 0)
                add(KIND_FINE_VOLUME_MEMORY);
            if (x == EXTENDED_NOTE_DELAY && y == 0 && note) add(KIND_DELAY_ZERO);
            if (x == EXTENDED_NOTE_DELAY && y != 0 && row_has_pattern_delay) add(KIND_DELAY_IN_PATTERN_DELAY);
            if (x == EXTENDED_SET_PANNING && y != 8) add(KIND_PANNING);
            break;
        default: break;
    }
    return kinds;
}

}  // namespace

void song_find_differences(const XmSong& song, std::vector<std::string>* warnings) {
    Found found[KIND_COUNT];
    const auto note_found = [&found](Kind k, int order, int row, int channel) {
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
                for (int k = 0; k < KIND_COUNT; ++k)
                    if (kinds & (1u << k)) note_found(static_cast<Kind>(k), order, row, channel);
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
    if (!(fine_up && fine_down)) found[KIND_FINE_VOLUME_MEMORY].count = 0;
    int off_centre = 0;
    for (const XmInstrument& instrument : song.instruments)
        for (const XmSample& sample : instrument.samples)
            if (!sample.pcm.empty() && sample.panning != panning_centre) ++off_centre;
    for (int k = 0; k < KIND_COUNT; ++k) {
        const Found& f = found[k];
        if (k == KIND_PANNING && f.count == 0 && off_centre > 0) {
            warnings->push_back(format_message("plays differently: %s (%d sample%s set off centre)",
                                               kind_text[k], off_centre, off_centre == 1 ? "" : "s"));
            continue;
        }
        if (f.count == 0) continue;
        warnings->push_back(
            format_message("plays differently: %s (%d cell%s, first at order %d, row %d, channel %d)",
                           kind_text[k], f.count, f.count == 1 ? "" : "s", f.order, f.row, f.channel));
    }
}
