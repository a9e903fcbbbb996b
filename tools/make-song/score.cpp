// The score: four patterns of four bars (16 rows a bar, 6 ticks a row at 125 BPM) in A minor,
// played in the order intro, groove, lead, bridge, lead, groove.
//
//   channel  0 kick, 1 snare, 2 hi-hat, 3 bass, 4 and 5 pad, 6 arpeggiated pluck, 7 lead
//   intro    pad swells in, the pluck arpeggiates, drums and bass enter, a snare roll
//   groove   full drums, bass line, pad gliding from chord to chord, pluck arpeggios
//   lead     the groove with a melody on top
//   bridge   half-time drums over Dm Em F E, long vibrato notes, a rising snare roll back into
//            the lead
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "song/effect.h"
#include "tools/make-song/make_song.h"

using namespace dravo;

namespace {

enum : int {
    CH_KICK,
    CH_SNARE,
    CH_HAT,
    CH_BASS,
    CH_PAD_LOW,
    CH_PAD_HIGH,
    CH_PLUCK,
    CH_LEAD,
    CHANNEL_COUNT,
};

constexpr int ROWS = 64;
constexpr int BAR = 16;

// Exy sub-effects as whole parameters.
constexpr uint8_t retrigger_every(uint8_t ticks) { return effect_sub(EXTENDED_RETRIGGER, ticks); }
constexpr uint8_t cut_at(uint8_t tick) { return effect_sub(EXTENDED_NOTE_CUT, tick); }
constexpr uint8_t delay_by(uint8_t ticks) { return effect_sub(EXTENDED_NOTE_DELAY, ticks); }

constexpr uint8_t KEY_OFF = 97;
// Volume-column bytes.
constexpr uint8_t volume(int v) { return static_cast<uint8_t>(0x10 + v); }
constexpr uint8_t slide_up(int per_tick) { return static_cast<uint8_t>(0x70 | per_tick); }
constexpr uint8_t slide_down(int per_tick) { return static_cast<uint8_t>(0x60 | per_tick); }

// "C-4", "G#5": 1 is C-0, 49 is C-4.
uint8_t note(const char* name) {
    static const char* const names = "C-C#D-D#E-F-F#G-G#A-A#B-";
    for (int k = 0; k < 12; ++k) {
        if (std::strncmp(names + 2 * k, name, 2) == 0)
            return static_cast<uint8_t>(12 * (name[2] - '0') + k + 1);
    }
    return 0;
}

uint8_t transpose(uint8_t n, int semitones) { return static_cast<uint8_t>(n + semitones); }

struct Score {
    XmPattern* pattern;
    Cell& at(int row, int channel) {
        if (row < 0 || row >= ROWS) {
            std::fprintf(stderr, "make-song: row %d is outside the pattern\n", row);
            std::exit(1);
        }
        return pattern->cells[row * CHANNEL_COUNT + channel];
    }
    void put(int row, int channel, uint8_t n, uint8_t instrument, uint8_t volume_byte) {
        Cell& c = at(row, channel);
        c.note = n;
        c.instrument = instrument;
        c.volume = volume_byte;
    }
    void effect(int row, int channel, uint8_t effect, uint8_t parameter) {
        at(row, channel).effect = effect;
        at(row, channel).parameter = parameter;
    }
};

// Accent volume of each drum channel. The player starts at three times the usual global volume,
// so the channels are mixed well below full volume to leave headroom.
constexpr int ACCENT[CHANNEL_COUNT] = {38, 42, 32, 0, 0, 0, 0, 0};

// One character per row from first_row: '.' is a rest, a letter a hit at a share of the
// channel's accent volume ('g' ghost, 'o' soft, 'x' normal, 'X' the accent itself).
void hits(Score* s, int channel, int first_row, const char* steps, uint8_t instrument, const char* pitch) {
    for (int k = 0; steps[k] != 0; ++k) {
        int share = 0;
        switch (steps[k]) {
            case 'g': share = 4; break;
            case 'o': share = 7; break;
            case 'x': share = 11; break;
            case 'X': share = 16; break;
            default: continue;
        }
        s->put(first_row + k, channel, note(pitch), instrument, volume(ACCENT[channel] * share / 16));
    }
}

// Whitespace-separated tokens, one per row from first_row: '.' holds, '^' is a key-off, a note
// name starts the note with the instrument at volume v.
void melody(Score* s, int channel, int first_row, const char* tokens, uint8_t instrument, int v) {
    int row = first_row;
    for (const char* p = tokens; *p != 0;) {
        while (*p == ' ') ++p;
        if (*p == 0) break;
        if (*p == '^') {
            s->put(row, channel, KEY_OFF, 0, 0);
        } else if (*p != '.') {
            s->put(row, channel, note(p), instrument, volume(v));
        }
        while (*p != ' ' && *p != 0) ++p;
        ++row;
    }
}

struct Chord {
    const char* bass;
    const char* pad_low;
    const char* pad_high;
    const char* pluck;
    uint8_t arpeggio;  // 0xy: minor 0x37, major 0x47
};

const Chord MAIN_CHORDS[4] = {
    {"A-1", "A-3", "E-4", "A-4", 0x37},  // Am
    {"F-1", "A-3", "F-4", "F-4", 0x47},  // F
    {"C-2", "G-3", "E-4", "C-5", 0x47},  // C
    {"G-1", "G-3", "D-4", "G-4", 0x47},  // G
};
const Chord BRIDGE_CHORDS[4] = {
    {"D-2", "A-3", "F-4", "D-5", 0x37},  // Dm
    {"E-2", "B-3", "G-4", "E-5", 0x37},  // Em
    {"F-1", "C-4", "A-4", "F-5", 0x47},  // F
    {"E-1", "B-3", "G#4", "E-5", 0x47},  // E
};

// The two pad voices: a fresh note on row 0, panned apart, then a quick tone portamento to the
// next chord's notes, so the envelopes run on across the bars.
void pads(Score* s, const Chord chords[4], int v) {
    s->put(0, CH_PAD_LOW, note(chords[0].pad_low), INSTRUMENT_PAD, volume(v));
    s->put(0, CH_PAD_HIGH, note(chords[0].pad_high), INSTRUMENT_PAD, volume(v));
    s->effect(0, CH_PAD_LOW, EFFECT_SET_PANNING, 0x68);
    s->effect(0, CH_PAD_HIGH, EFFECT_SET_PANNING, 0x98);
    for (int bar = 1; bar < 4; ++bar) {
        const struct {
            int channel;
            const char* from;
            const char* to;
        } voices[2] = {{CH_PAD_LOW, chords[bar - 1].pad_low, chords[bar].pad_low},
                       {CH_PAD_HIGH, chords[bar - 1].pad_high, chords[bar].pad_high}};
        for (const auto& voice : voices) {
            if (note(voice.from) == note(voice.to)) continue;
            s->put(bar * BAR, voice.channel, note(voice.to), 0, 0);
            s->effect(bar * BAR, voice.channel, EFFECT_TONE_PORTAMENTO, 0x0C);
        }
    }
}

// The pluck plays each chord's root on the rows the rhythm marks and arpeggiates the triad on
// every row of the bar.
void plucks(Score* s, const Chord chords[4], int first_bar, const char* rhythm) {
    for (int bar = first_bar; bar < 4; ++bar) {
        for (int r = 0; r < BAR; ++r) {
            const int row = bar * BAR + r;
            s->effect(row, CH_PLUCK, EFFECT_ARPEGGIO, chords[bar].arpeggio);
            if (rhythm[r] == 'x')
                s->put(row, CH_PLUCK, note(chords[bar].pluck), INSTRUMENT_PLUCK, volume(20));
            if (rhythm[r] == 'o')
                s->put(row, CH_PLUCK, note(chords[bar].pluck), INSTRUMENT_PLUCK, volume(13));
        }
    }
}

// The bass riff of one bar: root, root, octave, root, key-off, root, fifth.
void bass_bar(Score* s, int bar, const char* root_name) {
    const uint8_t root = note(root_name);
    const int row = bar * BAR;
    s->put(row + 0, CH_BASS, root, INSTRUMENT_BASS, volume(34));
    s->put(row + 3, CH_BASS, root, INSTRUMENT_BASS, volume(24));
    s->put(row + 6, CH_BASS, transpose(root, 12), INSTRUMENT_BASS, volume(30));
    s->put(row + 8, CH_BASS, root, INSTRUMENT_BASS, volume(32));
    s->put(row + 10, CH_BASS, KEY_OFF, 0, 0);
    s->put(row + 11, CH_BASS, root, INSTRUMENT_BASS, volume(26));
    s->put(row + 14, CH_BASS, transpose(root, 7), INSTRUMENT_BASS, volume(28));
}

// Hi-hats on the eighths, soft on the beat and panned one way, louder off the beat and panned the
// other way.
void hats(Score* s, int first_bar) {
    for (int row = first_bar * BAR; row < ROWS; row += 2) {
        const bool on_beat = row % 4 == 0;
        s->put(row, CH_HAT, note("C-6"), INSTRUMENT_HAT, volume(on_beat ? 16 : 26));
        s->effect(row, CH_HAT, EFFECT_SET_PANNING, on_beat ? 0x58 : 0xA8);
    }
}

void intro(Score* s) {
    pads(s, MAIN_CHORDS, 16);
    for (int row = 1; row <= 4; ++row) {
        s->at(row, CH_PAD_LOW).volume = slide_up(1);
        s->at(row, CH_PAD_HIGH).volume = slide_up(1);
    }
    plucks(s, MAIN_CHORDS, 0, "x.....o.....x...");

    hits(s, CH_KICK, 32, "X.......X.......X...X...X...X.x.", INSTRUMENT_KICK, "C-4");
    hats(s, 2);
    // A snare roll: two hits a row, then three, each retrigger two steps louder.
    hits(s, CH_SNARE, 56, "gggooooo", INSTRUMENT_SNARE, "C-5");
    for (int row = 56; row < 60; ++row) s->effect(row, CH_SNARE, EFFECT_MULTI_RETRIGGER, 0xA3);
    for (int row = 60; row < 64; ++row) s->effect(row, CH_SNARE, EFFECT_MULTI_RETRIGGER, 0xA2);

    // The bass comes in on the third bar and rises a whole tone into the groove.
    melody(s, CH_BASS, 32, "C-2 . . . . . . . . . . . ^ . . .", INSTRUMENT_BASS, 30);
    melody(s, CH_BASS, 48, "G-1 . . . . . . . . . . ^ . . . .", INSTRUMENT_BASS, 30);
    for (int row = 56; row < 59; ++row) s->effect(row, CH_BASS, EFFECT_PORTAMENTO_UP, 0x02);
}

void drums_groove(Score* s, bool busier) {
    for (int bar = 0; bar < 4; ++bar) {
        hits(s, CH_KICK, bar * BAR, bar == 3 ? "X...X...X...X.x." : "X...X...X...X...", INSTRUMENT_KICK,
             "C-4");
        hits(s, CH_SNARE, bar * BAR, "....X.......X...", INSTRUMENT_SNARE, "C-5");
    }
    hats(s, 0);
    // A ghost snare three ticks late before the turn, and a swung hat sixteenth in every bar.
    hits(s, CH_SNARE, 62, "g", INSTRUMENT_SNARE, "C-5");
    s->effect(62, CH_SNARE, EFFECT_EXTENDED, delay_by(3));
    for (int bar = 0; bar < 4; ++bar) {
        hits(s, CH_HAT, bar * BAR + 7, "g", INSTRUMENT_HAT, "C-6");
        s->effect(bar * BAR + 7, CH_HAT, EFFECT_EXTENDED, delay_by(2));
    }
    if (busier) {
        // Open hat on the last off-beat, then a hat roll into the next pattern.
        hits(s, CH_HAT, 58, "x.xo", INSTRUMENT_HAT, "A#5");
        s->effect(60, CH_HAT, EFFECT_EXTENDED, retrigger_every(3));
        s->effect(61, CH_HAT, EFFECT_EXTENDED, retrigger_every(2));
        hits(s, CH_SNARE, 44, "..g.", INSTRUMENT_SNARE, "C-5");
    } else {
        // Closed hats on the beat: cut short after two ticks.
        for (int row = 0; row < ROWS; row += 4) s->effect(row, CH_HAT, EFFECT_EXTENDED, cut_at(2));
    }
}

void groove(Score* s) {
    drums_groove(s, false);
    for (int bar = 0; bar < 4; ++bar) bass_bar(s, bar, MAIN_CHORDS[bar].bass);
    pads(s, MAIN_CHORDS, 31);
    plucks(s, MAIN_CHORDS, 0, "x..o..x...x.o.o.");
}

void lead_section(Score* s) {
    drums_groove(s, true);
    for (int bar = 0; bar < 4; ++bar) bass_bar(s, bar, MAIN_CHORDS[bar].bass);
    // The riff's last fifth glides down to A, a note of both chords that can follow (Am, Dm).
    s->put(62, CH_BASS, note("A-1"), 0, volume(30));
    s->effect(62, CH_BASS, EFFECT_TONE_PORTAMENTO, 0x08);
    s->effect(63, CH_BASS, EFFECT_TONE_PORTAMENTO, 0x00);
    pads(s, MAIN_CHORDS, 26);
    plucks(s, MAIN_CHORDS, 0, "o.....o.....o...");

    melody(s, CH_LEAD, 0, "E-5 . . . . . D-5 . C-5 . . . A-4 . C-5 .", INSTRUMENT_LEAD, 28);
    melody(s, CH_LEAD, 16, "D-5 . . . . . . . C-5 . A-4 . . . . .", INSTRUMENT_LEAD, 28);
    melody(s, CH_LEAD, 32, "G-4 . . C-5 . . E-5 . . . G-5 . . . E-5 .", INSTRUMENT_LEAD, 28);
    melody(s, CH_LEAD, 48, "D-5 . . . . . . . . . B-4 . . . ^ .", INSTRUMENT_LEAD, 28);
    for (int row = 18; row < 24; ++row) s->effect(row, CH_LEAD, EFFECT_VIBRATO, row == 18 ? 0x63 : 0x00);
    for (int row = 52; row < 58; ++row) s->effect(row, CH_LEAD, EFFECT_VIBRATO, row == 52 ? 0x53 : 0x00);
    // B-4 is reached by sliding down from D-5, not struck.
    s->at(58, CH_LEAD).instrument = 0;
    for (int row = 58; row < 62; ++row)
        s->effect(row, CH_LEAD, EFFECT_TONE_PORTAMENTO, row == 58 ? 0x06 : 0x00);
    // The long notes fade a little towards their ends.
    for (int row = 28; row < 32; ++row) s->at(row, CH_LEAD).volume = slide_down(1);
}

void bridge(Score* s) {
    // Half time: kick on 1 and the "and" of 3, snare on 3; from the third bar the pulse doubles.
    hits(s, CH_KICK, 0, "X.........x.....X.........x.....X.......X...x...X...X...X...X.X.", INSTRUMENT_KICK,
         "C-4");
    hits(s, CH_SNARE, 0, "........X...............X.......", INSTRUMENT_SNARE, "C-5");
    hits(s, CH_SNARE, 32, "........X.......", INSTRUMENT_SNARE, "C-5");
    // The roll builds from one hit every other row to three hits a row, louder all the way.
    hits(s, CH_SNARE, 48, "g.g.o.o.ooooxxxx", INSTRUMENT_SNARE, "C-5");
    for (int row = 48; row < 56; ++row)
        s->effect(row, CH_SNARE, EFFECT_MULTI_RETRIGGER, row == 48 ? 0x83 : 0x00);
    for (int row = 56; row < 64; ++row)
        s->effect(row, CH_SNARE, EFFECT_MULTI_RETRIGGER, row == 56 ? 0x92 : 0x00);
    for (int row = 0; row < ROWS; row += 2) {
        s->put(row, CH_HAT, note("C-6"), INSTRUMENT_HAT, volume(row % 4 == 0 ? 12 : 20));
        s->effect(row, CH_HAT, EFFECT_SET_PANNING, row % 8 < 4 ? 0x48 : 0xB8);
    }

    // Long bass notes joined by glides; the last one dives before the lead returns.
    melody(s, CH_BASS, 0, "D-2 . . . . . ^ . D-2 . . . . . C-2 .", INSTRUMENT_BASS, 32);
    melody(s, CH_BASS, 16, "E-2 . . . . . . . . . ^ . E-2 . D-2 .", INSTRUMENT_BASS, 32);
    melody(s, CH_BASS, 32, "F-1 . . . . . F-2 . F-1 . . . ^ . F-1 .", INSTRUMENT_BASS, 32);
    melody(s, CH_BASS, 48, "E-1 . . . . . E-2 . E-1 . . . . . . .", INSTRUMENT_BASS, 34);
    s->at(16, CH_BASS).instrument = 0;
    s->effect(16, CH_BASS, EFFECT_TONE_PORTAMENTO, 0x10);
    for (int row = 58; row < 63; ++row)
        s->effect(row, CH_BASS, EFFECT_PORTAMENTO_DOWN, row == 58 ? 0x03 : 0x00);
    s->put(63, CH_BASS, KEY_OFF, 0, 0);

    pads(s, BRIDGE_CHORDS, 33);
    plucks(s, BRIDGE_CHORDS, 0, "..x...o...x...o.");

    melody(s, CH_LEAD, 0, "F-5 . . . . . . . E-5 . D-5 . . . . .", INSTRUMENT_LEAD, 27);
    melody(s, CH_LEAD, 16, "E-5 . . . . . G-5 . . . . . B-5 . . .", INSTRUMENT_LEAD, 27);
    melody(s, CH_LEAD, 32, "A-5 . . . . . . . . . . . C-6 . A-5 .", INSTRUMENT_LEAD, 27);
    melody(s, CH_LEAD, 48, "G#5 . . . . . . . . . . . . . . .", INSTRUMENT_LEAD, 30);
    for (int row = 12; row < 16; ++row) s->effect(row, CH_LEAD, EFFECT_VIBRATO, row == 12 ? 0x64 : 0x00);
    // G-5 glides up from E-5; B-5 is bent up to from a semitone below.
    s->at(22, CH_LEAD).instrument = 0;
    s->effect(22, CH_LEAD, EFFECT_TONE_PORTAMENTO, 0x0C);
    s->put(28, CH_LEAD, note("A#5"), INSTRUMENT_LEAD, volume(27));
    s->effect(28, CH_LEAD, EFFECT_PORTAMENTO_UP, 0x03);
    for (int row = 34; row < 44; ++row) s->effect(row, CH_LEAD, EFFECT_VIBRATO, row == 34 ? 0x54 : 0x00);
    for (int row = 52; row < 60; ++row) s->effect(row, CH_LEAD, EFFECT_VIBRATO, row == 52 ? 0x65 : 0x00);
    for (int row = 56; row < 60; ++row) s->at(row, CH_LEAD).volume = slide_down(1);
    s->effect(60, CH_LEAD, EFFECT_KEY_OFF, 0);
    for (int row = 61; row < 64; ++row) s->effect(row, CH_LEAD, EFFECT_VOLUME_SLIDE, 0x04);
}

}  // namespace

void compose(XmSong* song) {
    song->name = "dravo";
    song->channel_count = CHANNEL_COUNT;
    song->speed = 6;
    song->bpm = 125;
    song->flags = 1;
    song->restart_position = 0;
    const uint8_t orders[] = {0, 1, 2, 3, 2, 1};
    song->song_length = sizeof orders;
    for (size_t k = 0; k < sizeof orders; ++k) song->order_table[k] = orders[k];

    void (*const writers[4])(Score*) = {intro, groove, lead_section, bridge};
    song->patterns.assign(4, XmPattern{});
    for (int k = 0; k < 4; ++k) {
        XmPattern& p = song->patterns[k];
        p.rows = ROWS;
        p.cells.assign(ROWS * CHANNEL_COUNT, Cell{});
        Score score{&p};
        writers[k](&score);
    }
}
