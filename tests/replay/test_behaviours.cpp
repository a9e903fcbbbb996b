// The two behaviours on the same cells: a small song for each difference in the registry, played
// with dravo's own behaviour (what it has always played, tick by tick) and with FT2's (what libxmp,
// in its FT2 mode, plays tick by tick; where libxmp departs from FT2, what FT2 plays, with why).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "authoring/differences.h"
#include "authoring/pack.h"
#include "authoring/xm.h"
#include "codec/codec_format.h"
#include "song/effect.h"
#include "tests/support/tick_trace.h"
#include "tests/support/xm_songs.h"
#include "tests/support/xmp_reference.h"

using namespace dravo;

namespace {

// Note numbers as patterns store them, one a semitone: D4, E4 and G4 sit 2, 4 and 7 above C4, and
// C5 is 12 above. OFF, 97, is the XM key-off note.
constexpr uint8_t C4 = 49, D4 = 51, E4 = 53, G4 = 56, C5 = 61, OFF = 97;

// What a case follows on its channel, tick by tick.
enum Quantity : uint8_t {
    FREQUENCY,  // Hz
    VOLUME,     // dravo's own: the voice volume (255 unity on a side); FT2's: its final volume / 1024
    PANNING,    // dravo's own: 255 left; FT2's: 0 left
    LEFT_GAIN,  // the voice's left gain, 255 unity (libxmp shows none: FT2's is given)
    ROW,        // the row playing
    ORDER,      // the order position playing
    SOUNDING,   // 1 while a sample sounds (libxmp: a volume above 0)
    STEPPED,    // the frequency the voice steps at, Hz
};

// One table entry. case_song builds a one-pattern song from rows and setup, played() renders it in
// both behaviours, and the test compares channel 0's quantity over ticks first_tick to first_tick
// + ticks - 1. An empty ft2 leaves FT2's behaviour to be checked against libxmp instead.
struct BehaviourCase {
    Difference difference;
    std::vector<std::vector<Cell>> rows;  // two channels a row
    Quantity quantity;
    int first_tick, ticks;                // the ticks followed, channel 0
    std::vector<int> dravo;               // dravo's own behaviour
    std::vector<int> ft2;                 // FT2's where libxmp departs from it; empty: libxmp's
    const char* why_ft2;                  // why libxmp departs, where ft2 is given
    // Runs last in case_song, after the pattern and the four instruments are built, so it can
    // override any of them.
    std::function<void(XmSong&)> setup = nullptr;
    // Ticks a row; at 3 the second row starts on tick 3, at 6 on tick 6, which is why first_tick
    // often equals the speed.
    int speed = 6;
};

// Every argument defaults to 0, so cell() with no arguments is an empty cell. Further arguments
// are filled in the order note, instrument, volume, effect, parameter.
Cell cell(uint8_t note = 0, uint8_t instrument = 0, uint8_t volume = 0, uint8_t effect = 0, uint8_t parameter = 0) {
    return Cell{note, instrument, volume, effect, parameter};
}
// Packs the extended command x and its value y into one parameter through effect_sub. The note and
// instrument come after them, the reverse of cell().
Cell ex(uint8_t x, uint8_t y, uint8_t note = 0, uint8_t instrument = 0, uint8_t volume = 0) {
    return Cell{note, instrument, volume, EFFECT_EXTENDED, effect_sub(x, y)};
}
// The all-zero cell that pads short rows, empty rows and the trailing rows of the pattern.
const Cell none{};

// Instrument 1: a looped tone at volume 64, centred. Instrument 2: the same with a volume envelope
// (64, 48 held at point 1, then down to 0 by tick 16) and a panning envelope, fading out. Instrument
// 3: the tone at volume 32, panned to 200. Instrument 4: 300 samples without a loop.
XmSong case_song(const BehaviourCase& c) {
    XmSong song;
    song.channel_count = 2;
    song.song_length = 1;
    song.speed = static_cast<uint16_t>(c.speed);
    song.bpm = 125;
    XmPattern pattern;
    // Eight empty rows after the case's own, so the traced ticks run on in the same pattern
    // instead of reaching its end; at speed 6 that is 48 more ticks.
    pattern.rows = static_cast<int>(c.rows.size()) + 8;
    // Cells go in row by row, two a row. A row of one cell gets none on channel 1, and an empty
    // row {} gets none on both.
    for (const std::vector<Cell>& row : c.rows)
        for (int channel = 0; channel < 2; ++channel)
            pattern.cells.push_back(channel < static_cast<int>(row.size()) ? row[static_cast<size_t>(channel)] : none);
    // Fills the eight extra rows with none.
    pattern.cells.resize(static_cast<size_t>(pattern.rows) * 2, none);
    song.patterns = {pattern};
    XmSample tone;
    tone.pcm = test_tone(2000);
    // A forward loop over all 2000 samples, so instruments 1 to 3 keep sounding for as long as a
    // case runs.
    tone.loop_type = 1;
    tone.loop_start = 0;
    tone.loop_length = 2000;
    XmInstrument plain;
    plain.samples = {tone};
    XmInstrument enveloped = plain;
    enveloped.volume_envelope[0] = {0, 64};
    enveloped.volume_envelope[1] = {4, 48};
    enveloped.volume_envelope[2] = {8, 32};
    enveloped.volume_envelope[3] = {16, 0};
    enveloped.volume_point_count = 4;
    // Point 1 (tick 4, value 48) is the sustain point: the envelope holds there until a key-off
    // releases it.
    enveloped.volume_sustain_point = 1;
    enveloped.volume_envelope_flags = ENVELOPE_ON | ENVELOPE_SUSTAIN;
    enveloped.panning_envelope[0] = {0, 32};
    enveloped.panning_envelope[1] = {8, 64};
    enveloped.panning_envelope[2] = {16, 0};
    enveloped.panning_point_count = 3;
    enveloped.panning_envelope_flags = ENVELOPE_ON;
    enveloped.fadeout = 256;
    XmInstrument quiet = plain;
    quiet.samples[0].volume = 32;
    quiet.samples[0].panning = 200;
    XmInstrument short_one = plain;
    // Cut to 300 samples with no loop, so this instrument runs out and stops sounding; the
    // sample-offset and note-delay cases rely on that.
    short_one.samples[0].pcm.resize(300);
    short_one.samples[0].loop_type = 0;
    short_one.samples[0].loop_length = 0;
    // Listed in the order that instrument numbers 1 to 4 in the cells refer to.
    song.instruments = {plain, enveloped, quiet, short_one};
    if (c.setup) c.setup(song);
    return song;
}

// Only channel 0 is read; channel 1 exists so that rows can carry a second cell.
int traced_value(const TracedTick& tick, Quantity quantity, bool ft2) {
    const TracedChannel& channel = tick.channels[0];
    switch (quantity) {
        case FREQUENCY: return channel.frequency;
        // FT2's volume is scaled down by 1024 and rounded to nearest, e.g. 49152 gives 48, so its
        // values line up with libxmp's 0 to 64 scale.
        case VOLUME: return ft2 ? static_cast<int>(std::lround(channel.volume / 1024.0)) : channel.volume;
        case PANNING: return channel.panning;
        case LEFT_GAIN: return channel.left;
        case ROW: return tick.row;
        case ORDER: return tick.order;
        case SOUNDING: return channel.sounding ? 1 : 0;
        case STEPPED: return channel.stepped;
    }
    // Reached only for a value outside the enum.
    return 0;
}

// Packs the song with the PCM codec under the given behaviour, traces first_tick + ticks ticks,
// and keeps only the window the case follows.
std::vector<int> played(const XmSong& song, uint8_t behaviour, const BehaviourCase& c) {
    PackOptions options;
    options.codec = CODEC_PCM;
    options.behaviour = behaviour;
    std::vector<uint8_t> stream;
    std::string error;
    EXPECT_TRUE(pack_xm(song, options, &stream, &error)) << error;
    const std::vector<TracedTick> trace = trace_ticks(stream, c.first_tick + c.ticks);
    std::vector<int> values;
    // Stops at the trace's end, so a song that ends early yields a shorter list that fails the
    // comparison instead of reading past the trace.
    for (int t = c.first_tick; t < c.first_tick + c.ticks && t < static_cast<int>(trace.size()); ++t)
        values.push_back(traced_value(trace[static_cast<size_t>(t)], c.quantity, behaviour == BEHAVIOUR_FT2));
    return values;
}

// Prints values in the same braces form the table uses, so a failure shows the list that was
// actually played.
std::string listed(const std::vector<int>& values) {
    std::string text = "{";
    for (size_t k = 0; k < values.size(); ++k) text += (k ? ", " : "") + std::to_string(values[k]);
    return text + "}";
}

// libxmp's values where they compare: frequencies within 0.2% (FT2's note tables against libxmp's
// exact periods), volumes and pannings within 1.
bool agrees(Quantity quantity, int ours, double theirs) {
    switch (quantity) {
        case FREQUENCY:
        // Tolerance is 0.2% of our value plus half a hertz: for 8363 that is 17.2, so 8350 agrees
        // and 8340 does not. A zero agrees only with zero.
        case STEPPED: return ours == 0 ? theirs == 0 : std::fabs(ours - theirs) <= ours * 0.002 + 0.5;
        case VOLUME:
        case PANNING: return std::fabs(ours - theirs) <= 1;
        // Rows, orders and sounding must match exactly.
        default: return ours == theirs;
    }
}

// Both frequency quantities come from libxmp's period through reference_hz. LEFT_GAIN has no
// source and falls to 0, which is why the test skips the reference for it.
double reference_value(const ReferenceTick& tick, Quantity quantity) {
    const ReferenceChannel& channel = tick.channels[0];
    switch (quantity) {
        case FREQUENCY: return reference_hz(channel.period);
        case VOLUME: return channel.volume;
        case PANNING: return channel.pan;
        case ROW: return tick.row;
        case ORDER: return tick.order;
        // libxmp reports no sounding flag, so a volume above 0 counts as sounding.
        case SOUNDING: return channel.volume > 0 ? 1 : 0;
        case STEPPED: return reference_hz(channel.period);
        default: return 0;
    }
}

// The table is a function-local static, built on the first call and shared by every later one.
const std::vector<BehaviourCase>& cases() {
    // Like cell(), but the effect and parameter come first, since most entries lead with them.
    const auto effect = [](uint8_t e, uint8_t p, uint8_t note = 0, uint8_t instrument = 0, uint8_t volume = 0) {
        return cell(note, instrument, volume, e, p);
    };
    // Where libxmp departs from FT2, FT2's own, with why; the libxm modules in ../shared/xm are built
    // to sound alike in two channels or two patterns only when played as FT2 plays them, and those
    // that show a case say so (test_ft2_references runs them).
    const char* envelope_ahead = "libxmp steps an envelope a tick ahead of FT2, whose first tick gives point 0";
    static const std::vector<BehaviourCase> table = {
        {DIFFERENCE_KEY_OFF_TICK, {{cell(C4, 2)}, {effect(EFFECT_KEY_OFF, 3)}}, VOLUME, 6, 8,
         {285, 259, 233, 208, 184, 159, 136, 112}, {48, 48, 48, 48, 43, 39, 35, 31}, envelope_ahead},
        {DIFFERENCE_VOLUME_COLUMN_SLIDE_TICK_0, {{cell(C4, 1, 0x50)}, {cell(0, 0, 0x64)}}, VOLUME, 3, 3,
         {359, 335, 311}, {}, nullptr, nullptr, 3},
        {DIFFERENCE_TREMOLO_ROW_START, {{effect(EFFECT_TREMOLO, 0x48, C4, 1, 0x30)}, {effect(EFFECT_TREMOLO, 0)}},
         VOLUME, 0, 8, {191, 191, 263, 323, 191, 365, 382, 365}, {32, 32, 44, 54, 54, 61, 63, 61},
         "libxmp works the tremolo out again on the row tick; FT2 holds the last tick's volume there (libxm's "
         "tremolo module)",
         nullptr, 4},
        {DIFFERENCE_ARPEGGIO_ORDER, {{effect(EFFECT_ARPEGGIO, 0x47, C4, 1)}}, FREQUENCY, 0, 5,
         {8363, 10537, 12530, 8363, 10537}, {}, nullptr, nullptr, 5},
        {DIFFERENCE_VOLUME_COLUMN_PORTAMENTO_JUMP, {{cell(C4, 1)}, {cell(E4, 0, 0xF1)}}, FREQUENCY, 6, 6,
         {10537, 10537, 10537, 10537, 10537, 10537}, {}, nullptr},
        {DIFFERENCE_TREMOR_TICK_0, {{effect(EFFECT_TREMOR, 0x12, C4, 1)}}, VOLUME, 0, 12,
         {382, 382, 0, 0, 0, 382, 382, 382, 382, 382, 382, 382}, {}, nullptr},
        {DIFFERENCE_NOTE_DELAY_0, {{cell(C4, 1)}, {ex(EXTENDED_NOTE_DELAY, 0, E4, 1)}}, FREQUENCY, 6, 3,
         {8363, 8363, 8363}, {}, nullptr},
        {DIFFERENCE_VIBRATO_DEPTH_0, {{effect(EFFECT_VIBRATO, 0x48, C4, 1)}, {cell(0, 0, 0xB0)}}, FREQUENCY, 4, 4,
         {8363, 8363, 8363, 8363}, {8363, 7936, 7901, 7936},
         "libxmp keeps the vibrato's pitch on the row where a volume-column vibrato follows 4xy, and moves that "
         "vibrato's phase (libxm's vibrato module)",
         nullptr, 4},
        {DIFFERENCE_FINE_VOLUME_MEMORY,
         {{ex(EXTENDED_FINE_VOLUME_UP, 2, C4, 1, 0x30)}, {ex(EXTENDED_FINE_VOLUME_DOWN, 4)},
          {ex(EXTENDED_FINE_VOLUME_UP, 0)}},
         VOLUME, 0, 6, {203, 203, 179, 179, 203, 203}, {}, nullptr, nullptr, 2},
        {DIFFERENCE_ENVELOPE_POSITION, {{cell(C4, 2)}, {effect(EFFECT_ENVELOPE_POSITION, 12)}}, PANNING, 6, 4,
         {224, 240, 255, 224}, {128, 96, 64, 32}, envelope_ahead},
        {DIFFERENCE_NOTE_DELAY_IN_PATTERN_DELAY,
         {{cell(C4, 1)}, {ex(EXTENDED_NOTE_DELAY, 1, C4, 4), ex(EXTENDED_PATTERN_DELAY, 1)}}, SOUNDING, 3, 6,
         {1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 1, 1},
         "libxmp starts the delayed note once; FT2 on every play of the row (libxm's pattern-delay module)",
         nullptr, 3},
        {DIFFERENCE_PANNING_MIRRORED, {{effect(EFFECT_SET_PANNING, 0x20, C4, 1)}}, LEFT_GAIN, 0, 2, {47, 47},
         {119, 119}, "FT2's gains: panning 32 is left of centre"},
        {DIFFERENCE_POSITION_JUMP_PAST_END, {{effect(EFFECT_POSITION_JUMP, 5)}}, ORDER, 6, 3, {0, 0, 0}, {1, 1, 1},
         "libxmp ends the song at a jump past its end",
         [](XmSong& s) {
             // Three orders with the restart at 1: FT2's behaviour is expected to show order 1
             // after the jump to 5, dravo's to show 0.
             s.song_length = 3;
             s.restart_position = 1;
         }},
        {DIFFERENCE_PATTERN_DELAY_SPEED, {{ex(EXTENDED_PATTERN_DELAY, 1), effect(EFFECT_SPEED_TEMPO, 3)}}, ROW, 0, 10,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, nullptr},
        {DIFFERENCE_PATTERN_LOOP_NEXT_PATTERN,
         {{}, {ex(EXTENDED_PATTERN_LOOP, 0)}, {ex(EXTENDED_PATTERN_LOOP, 1)}}, ROW, 12, 3, {10, 0, 1}, {}, nullptr,
         [](XmSong& s) { s.song_length = 2; }, 1},
        {DIFFERENCE_SET_VOLUME_ABOVE_64, {{effect(EFFECT_SET_VOLUME, 0x50, C4, 1)}}, VOLUME, 0, 2, {478, 478}, {},
         nullptr},
        {DIFFERENCE_MULTI_RETRIGGER, {{effect(EFFECT_MULTI_RETRIGGER, 0x12, C4, 1)}}, VOLUME, 0, 12,
         {382, 382, 377, 377, 371, 371, 371, 371, 371, 371, 371, 371}, {}, nullptr},
        {DIFFERENCE_GLISSANDO, {{ex(EXTENDED_GLISSANDO, 1, C4, 1)}, {effect(EFFECT_TONE_PORTAMENTO, 5, G4)}},
         FREQUENCY, 6, 6, {8363, 8515, 8670, 8828, 8989, 9153}, {}, nullptr},
        {DIFFERENCE_NOTE_CUT_0, {{ex(EXTENDED_NOTE_CUT, 0, C4, 1)}}, VOLUME, 0, 3, {382, 382, 382}, {}, nullptr},
        {DIFFERENCE_SET_PANNING_E8, {{ex(EXTENDED_SET_PANNING, 4, C4, 1)}}, PANNING, 0, 2, {64, 64}, {128, 128},
         "libxmp sets the panning; FT2 has no E8y"},
        {DIFFERENCE_SET_FINETUNE, {{ex(EXTENDED_SET_FINETUNE, 7, C4, 1)}, {cell(C4, 1)}}, FREQUENCY, 0, 8,
         {8363, 8363, 8363, 8363, 8386, 8386, 8386, 8386}, {}, nullptr, nullptr, 4},
        {DIFFERENCE_VIBRATO_WAVE, {{effect(EFFECT_VIBRATO, 0x4F, C4, 1)}, {effect(EFFECT_VIBRATO, 0)}}, FREQUENCY, 0,
         9, {8363, 8363, 8037, 7752, 7586, 7505, 7586, 7586, 7752},
         {8363, 8363, 8030, 7752, 7573, 7511, 7511, 7573, 7752},
         "libxmp's vibrato is dravo's own sine and steps, and moves on the row tick"},
        {DIFFERENCE_TREMOLO_RAMP, {{ex(EXTENDED_TREMOLO_CONTROL, 1, C4, 1, 0x30)}, {effect(EFFECT_TREMOLO, 0xC8)}},
         VOLUME, 6, 6, {191, 191, 263, 335, 30, 102}, {32, 32, 44, 56, 28, 16},
         "libxmp's ramp starts at its top, as ProTracker's; FT2's turns by the vibrato's phase"},
        {DIFFERENCE_RETRIGGER_E9, {{ex(EXTENDED_RETRIGGER, 3, C4, 2)}}, VOLUME, 0, 6, {382, 359, 335, 311, 287, 287},
         {64, 60, 56, 64, 60, 56}, "libxmp's retrigger leaves the envelope running"},
        {DIFFERENCE_NOTE_DELAY_ROW_TICK, {{cell(C4, 1, 0x50)}, {ex(EXTENDED_NOTE_DELAY, 2, E4, 1, 0x62)}}, VOLUME, 6,
         4, {382, 382, 371, 371}, {64, 62, 64, 62},
         "libxmp slides the volume column after the delayed note starts; FT2 before (libxm's note-delay module)"},
        {DIFFERENCE_VOLUME_COLUMN_PANNING, {{cell(C4, 1, 0xD4)}, {cell(0, 0, 0xD0)}}, PANNING, 0, 8,
         {124, 120, 116, 112, 112, 112, 112, 112}, {128, 124, 120, 116, 116, 0, 0, 0},
         "libxmp's D0 does nothing; FT2's pans hard left", nullptr, 4},
        {DIFFERENCE_GLOBAL_SLIDE_MEMORY,
         {{effect(EFFECT_GLOBAL_VOLUME_SLIDE, 0x02, C4, 1)}, {none, effect(EFFECT_GLOBAL_VOLUME_SLIDE, 0)}}, VOLUME, 6,
         4, {363, 363, 363, 363}, {}, nullptr},
        {DIFFERENCE_AMIGA_TABLE, {{effect(EFFECT_PORTAMENTO_UP, 8, C4, 1)}}, FREQUENCY, 0, 6,
         {8363, 8608, 8860, 9120, 9387, 9662}, {}, nullptr, [](XmSong& s) { s.flags = 0; }},
        {DIFFERENCE_FREQUENCY_FLOOR, {{effect(EFFECT_PORTAMENTO_DOWN, 0xFF, 13, 1)}}, STEPPED, 0, 6,
         {1045, 416, 166, 100, 100, 100}, {1045, 416, 166, 66, 26, 10}, "libxmp holds a pitch at its own lowest"},
        {DIFFERENCE_PORTAMENTO_DIRECTION,
         {{cell(C4, 1)}, {effect(EFFECT_TONE_PORTAMENTO, 4, E4)}, {effect(EFFECT_PORTAMENTO_UP, 0x40)},
          {effect(EFFECT_TONE_PORTAMENTO, 0)}},
         FREQUENCY, 9, 3, {13664, 13469, 13275}, {13664, 10537, 10537},
         "libxmp works the direction out again, as dravo's own behaviour does", nullptr, 3},
        {DIFFERENCE_INITIAL_GLOBAL_VOLUME, {{cell(C4, 1)}}, VOLUME, 0, 1, {382}, {}, nullptr},
        {DIFFERENCE_GLOBAL_SLIDE_FROM_ABOVE_64, {{effect(EFFECT_GLOBAL_VOLUME_SLIDE, 0x10, C4, 1)}}, VOLUME, 0, 3,
         {382, 382, 382}, {}, nullptr},
        {DIFFERENCE_PANNING_LAW, {{cell(C4, 1)}}, LEFT_GAIN, 0, 1, {191}, {90}, "FT2's gains: a centred voice"},
        {DIFFERENCE_PERIOD_LIMITS, {{effect(EFFECT_PORTAMENTO_UP, 0xFF, C5, 1)}}, STEPPED, 0, 10,
         {16726, 41995, 105439, 264733, 508853, 508853, 508853, 508853, 508853, 508853},
         {16726, 41995, 105439, 264733, 534749, 534749, 534749, 534749, 534749, 534749},
         "libxmp holds a pitch at its own highest", nullptr, 10},
        {DIFFERENCE_ARPEGGIO_FROM_THE_NOTE,
         {{ex(EXTENDED_FINE_PORTAMENTO_DOWN, 4, C4, 1)}, {effect(EFFECT_ARPEGGIO, 0x70)}}, FREQUENCY, 3, 3,
         {8243, 12351, 8243}, {8243, 8363, 12530}, "libxmp leaves an arpeggio's 0 at the slid pitch; FT2 takes the note",
         nullptr, 3},
        {DIFFERENCE_FINETUNE_STEPS, {{cell(C4, 1)}}, FREQUENCY, 0, 1, {8355}, {8333},
         "libxmp tunes to the finetune's own 1/128 semitone",
         [](XmSong& s) { s.instruments[0].samples[0].finetune = -3; }},
        {DIFFERENCE_INSTRUMENT_ALONE, {{cell(C4, 1)}, {cell(0, 3)}}, VOLUME, 6, 2, {191, 191}, {}, nullptr},
        {DIFFERENCE_KEY_OFF_VOLUME, {{cell(C4, 1)}, {cell(OFF)}, {cell(0, 0, 0x50)}}, VOLUME, 5, 8,
         {382, 0, 0, 0, 0, 0, 0, 0}, {}, nullptr},
        {DIFFERENCE_ENVELOPE_STEPS, {{cell(C4, 2)}}, VOLUME, 0, 4, {382, 251, 126, 0}, {}, nullptr,
         [](XmSong& s) {
             // The volume envelope is cut to two points, 64 at tick 0 falling to 0 at tick 3, with
             // no sustain; dravo's behaviour then traces 382, 251, 126, 0.
             s.instruments[1].volume_envelope[1] = {3, 0};
             s.instruments[1].volume_point_count = 2;
             s.instruments[1].volume_envelope_flags = ENVELOPE_ON;
         }},
        {DIFFERENCE_AUTO_VIBRATO, {{cell(C4, 1)}}, FREQUENCY, 0, 6, {8363, 8424, 8363, 8303, 8363, 8424},
         {8424, 8363, 8303, 8363, 8424, 8363}, "libxmp moves the auto-vibrato's phase after its tick, and down first",
         [](XmSong& s) {
             // Auto-vibrato on instrument 1. Dravo's behaviour swings around 8363 in four-tick
             // cycles (8363, 8424, 8363, 8303), and FT2's runs the same cycle one tick ahead.
             s.instruments[0].vibrato_depth = 8;
             s.instruments[0].vibrato_rate = 64;
         }},
        {DIFFERENCE_SAMPLE_OFFSET_PAST_END, {{cell(C4, 1)}, {effect(EFFECT_SAMPLE_OFFSET, 2, C4, 4)}}, SOUNDING, 6, 2,
         {1, 1}, {}, nullptr},
    };
    // Returned by reference, so every call sees the same table.
    return table;
}

TEST(Behaviours, EachDifferencePlaysAsItsBehaviourSays) {
    // Checked once. Without libxmp, FT2's behaviour is tested only against the lists the table
    // gives.
    const bool reference = reference_available();
    if (!reference) std::printf("note: libxmp is not installed: FT2's behaviour is checked where the table gives it\n");
    for (const BehaviourCase& c : cases()) {
        // Failures inside the loop are labelled with the difference's summary, since all cases run
        // in one test.
        SCOPED_TRACE(difference_table[c.difference].summary);
        const XmSong song = case_song(c);
        const std::vector<int> dravo = played(song, BEHAVIOUR_DRAVO, c);
        EXPECT_EQ(dravo, c.dravo) << "dravo's own behaviour gives " << listed(dravo);
        const std::vector<int> ft2 = played(song, BEHAVIOUR_FT2, c);
        // Each difference must change what is played; a case where both behaviours agree would
        // show nothing.
        EXPECT_NE(ft2, dravo) << "both behaviours play it alike";
        // LEFT_GAIN cases are always held to their table, because libxmp gives no gain to compare
        // with.
        if (!c.ft2.empty() || c.quantity == LEFT_GAIN) {
            EXPECT_EQ(ft2, c.ft2) << "FT2's behaviour gives " << listed(ft2) << " (" << (c.why_ft2 ? c.why_ft2 : "")
                                  << ")";
        }
        // The reference comparison below needs libxmp and a quantity it reports.
        if (!reference || c.quantity == LEFT_GAIN) continue;
        std::vector<uint8_t> file;
        std::string error;
        // libxmp plays an XM file written from the same song, not dravo's packed stream.
        ASSERT_TRUE(xm_write(song, &file, &error)) << error;
        std::vector<ReferenceTick> trace;
        ASSERT_TRUE(reference_play(file, c.first_tick + c.ticks, false, &trace, &error)) << error;
        // libxmp must reach every traced tick; a shorter trace means it ended the song before the
        // window.
        ASSERT_EQ(trace.size(), static_cast<size_t>(c.first_tick + c.ticks)) << "libxmp ended the song";
        std::vector<int> theirs;
        bool agree = true;
        // Compares FT2's behaviour tick by tick with libxmp from first_tick onward.
        for (size_t k = 0; k < ft2.size(); ++k) {
            const double value = reference_value(trace[static_cast<size_t>(c.first_tick) + k], c.quantity);
            // The rounded value is kept only for the message; agreement is judged on the unrounded
            // one.
            theirs.push_back(static_cast<int>(std::lround(value)));
            agree = agree && agrees(c.quantity, ft2[k], value);
        }
        // With no FT2 list given, libxmp is the authority and must agree.
        if (c.ft2.empty()) {
            EXPECT_TRUE(agree) << "FT2's behaviour gives " << listed(ft2) << ", libxmp " << listed(theirs);
        } else {
            // With a list given, libxmp must still disagree; otherwise the table's list and reason
            // no longer hold.
            EXPECT_FALSE(agree) << "libxmp now plays it as FT2 (" << listed(theirs) << "): take the case's own out";
        }
    }
}

}  // namespace
