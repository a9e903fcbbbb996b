// Envelopes, fade-out and auto-vibrato, tick by tick from the note's row tick on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "replay/replay.h"
#include "tests/support/replay_harness.h"

using namespace dravo;

namespace {

// Note value the replay treats as a key-off rather than a pitch.
constexpr uint8_t key_off = 97;

// One envelope as a test case gives it: the points, the flag byte, and the three point indices the
// instrument stores beside them.
struct EnvelopeShape {
    std::vector<EnvelopePoint> points;
    uint8_t flags = ENVELOPE_ON;
    uint8_t sustain = 0, loop_start = 0, loop_end = 0;
};

// Made by a call rather than in braces, which g++ 12 at -O3 takes for vectors left uninitialized
// in a table of cases.
EnvelopeShape envelope(std::vector<EnvelopePoint> points, uint8_t flags = ENVELOPE_ON, uint8_t sustain = 0,
                       uint8_t loop_start = 0, uint8_t loop_end = 0) {
    return EnvelopeShape{std::move(points), flags, sustain, loop_start, loop_end};
}

// One channel at speed 7: row 0 starts note 49 of instrument 1, row 1 (the eighth tick) holds
// the given cell.
SongSpec note_song(const InstrumentSpec& instrument, Cell second_row = cell(0)) {
    SongSpec plan;
    plan.initial_speed = 7;
    plan.instruments = {instrument};
    PatternSpec pattern;
    pattern.rows = 64;
    // With one channel the cell list is indexed by row, so the second cell lands on row 1, which
    // speed 7 reaches on the eighth tick.
    pattern.cells = {cell(49, 1), second_row};
    plan.patterns = {pattern};
    return plan;
}

InstrumentSpec with_volume_envelope(const EnvelopeShape& shape) {
    InstrumentSpec instrument;
    // Only the volume envelope fields are filled; everything else keeps the InstrumentSpec
    // defaults.
    instrument.volume_envelope = shape.points;
    instrument.volume_envelope_flags = shape.flags;
    instrument.volume_sustain_point = shape.sustain;
    instrument.volume_loop_start = shape.loop_start;
    instrument.volume_loop_end = shape.loop_end;
    return instrument;
}

InstrumentSpec with_panning_envelope(const EnvelopeShape& shape) {
    InstrumentSpec instrument;
    // Only the panning envelope fields are filled; the volume envelope keeps its defaults.
    instrument.panning_envelope = shape.points;
    instrument.panning_envelope_flags = shape.flags;
    instrument.panning_sustain_point = shape.sustain;
    instrument.panning_loop_start = shape.loop_start;
    instrument.panning_loop_end = shape.loop_end;
    return instrument;
}

// A channel field after each of count ticks.
template <typename Read>
std::vector<int> trace(ReplayHarness& h, int count, Read read) {
    std::vector<int> values;
    for (int k = 0; k < count; ++k) {
        // The tick runs before the read, so the first value is the state after the row tick that
        // started the note.
        h.tick();
        values.push_back(read(h.channel()));
    }
    return values;
}

}  // namespace

TEST(ReplayEnvelope, VolumeEnvelopeShapes) {
    constexpr uint8_t on = ENVELOPE_ON, sustain = ENVELOPE_SUSTAIN, loop = ENVELOPE_LOOP;
    struct Case {
        const char* name;
        EnvelopeShape shape;
        Cell second_row;
        std::vector<int> values;
    };
    // Each list holds the envelope value after each tick from the note's row tick on. The slope is
    // the value difference times 65536 over the tick difference, truncated, and the output
    // truncates the clock value, so the second tick gives 64 - 6.4 = 57.6, shown as 57.
    const Case cases[] = {
        {"falling line: steps of -419430 (truncated from -419430.4), 0 at the last point",
         envelope({{0, 64}, {10, 0}}),
         cell(0),
         {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0}},
        {"sustain at point 1, released by the key-off on the eighth tick",
         envelope({{0, 64}, {4, 32}, {8, 0}}, on | sustain, 1),
         cell(key_off),
         {64, 56, 48, 40, 32, 32, 32, 32, 24, 16, 8, 0, 0}},
        {"sustain held without a key-off",
         envelope({{0, 64}, {4, 32}, {8, 0}}, on | sustain, 1),
         cell(0),
         {64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 32, 32}},
        {"sustain at point 0 holds from the first tick",
         envelope({{0, 48}, {4, 0}}, on | sustain, 0),
         cell(0),
         {48, 48, 48, 48, 48, 48}},
        {"loop over the whole envelope: a triangle of 8 ticks",
         envelope({{0, 0}, {4, 64}, {8, 0}}, on | loop, 0, 0, 2),
         cell(0),
         {0, 16, 32, 48, 64, 48, 32, 16, 0, 16, 32, 48, 64, 48, 32, 16, 0}},
        {"sustain on the loop end never holds; the loop end's own value is never output",
         envelope({{0, 0}, {4, 64}, {8, 32}}, on | sustain | loop, 2, 1, 2),
         cell(0),
         {0, 16, 32, 48, 64, 56, 48, 40, 64, 56, 48, 40, 64, 56}},
        {"a point whose tick lies behind the clock is reached at once, not slid past",
         envelope({{0, 64}, {4, 32}, {2, 0}}),
         cell(0),
         {64, 56, 48, 40, 32, 0, 0}},
        {"rising line runs up to one unit below the straight line",
         envelope({{0, 0}, {3, 64}}),
         cell(0),
         {0, 21, 42, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case, so no envelope state carries from one case to the next.
        ReplayHarness h(note_song(with_volume_envelope(c.shape), c.second_row));
        const int count = static_cast<int>(c.values.size());
        EXPECT_EQ(trace(h, count, [](const Channel& ch) { return ch.volume_env.value; }), c.values);
    }
}

TEST(ReplayEnvelope, EndedEnvelopeIsDoneAndItsClockStands) {
    ReplayHarness h(note_song(with_volume_envelope({{{0, 64}, {10, 0}}})));
    h.ticks(10);
    // After ten ticks the clock sits on the last point, yet the slope of the segment just run is
    // still stored and the envelope is not yet marked done.
    EXPECT_EQ(h.channel().volume_env.step, -419430);
    EXPECT_FALSE(h.channel().volume_env.done);
    // The eleventh tick finds no point after the last one and sets done; from then on the clock
    // stays at 10 and the value at the last point's 0.
    h.tick();
    EXPECT_TRUE(h.channel().volume_env.done);
    h.ticks(3);
    EXPECT_EQ(h.channel().volume_env.tick, 10);
    EXPECT_EQ(h.channel().volume_env.value, 0);

    // sustain at point 0: the clock never leaves 0
    ReplayHarness held(
        note_song(with_volume_envelope({{{0, 48}, {4, 0}}, ENVELOPE_ON | ENVELOPE_SUSTAIN, 0})));
    // Five ticks, all at the sustain point, with no key-off to release it.
    held.ticks(5);
    EXPECT_EQ(held.channel().volume_env.tick, 0);
}

TEST(ReplayEnvelope, PanningEnvelopeMovesTheVoicePanning) {
    // panning 128 swings by 4 per envelope unit: envelope 0 is hard right, 64 hard left
    ReplayHarness h(note_song(with_panning_envelope({{{0, 32}, {2, 0}, {4, 64}}})));
    // The panning envelope falls from 32 to 0 over two ticks, then rises by 16 per tick to 64 and
    // holds there past the last point.
    const std::vector<int> values = trace(h, 6, [](const Channel& ch) { return ch.panning_env.value; });
    EXPECT_EQ(values, (std::vector<int>{32, 16, 0, 32, 64, 64}));
    // Envelope 64 is 32 units above centre, so the voice panning becomes 128 + 32 * 4 = 256,
    // limited to 255.
    EXPECT_EQ(h.voice().mix_panning, 255);
    EXPECT_EQ(h.channel().volume_env.value, 64);  // the volume envelope is off and untouched
}

TEST(ReplayEnvelope, KeyOffStartsTheFadeOut) {
    InstrumentSpec instrument = with_volume_envelope({{{0, 64}, {4, 64}}, ENVELOPE_ON | ENVELOPE_SUSTAIN, 0});
    instrument.fadeout = 512;  // stored halved: 1024 per tick
    ReplayHarness h(note_song(instrument, cell(key_off)));
    // Seven ticks play row 0 at speed 7; until the key-off, the fade-out volume stays at full
    // scale.
    h.ticks(7);
    EXPECT_EQ(h.channel().fadeout_volume, 65536);
    // The trace starts on the eighth tick, the row tick holding the key-off, and 65536 / 1024
    // gives 64 steps down to 0.
    const std::vector<int> fade = trace(h, 66, [](const Channel& ch) { return ch.fadeout_volume; });
    EXPECT_EQ(fade[0], 64512);  // the key-off tick is the first step
    EXPECT_EQ(fade[1], 63488);
    EXPECT_EQ(fade[62], 1024);
    EXPECT_EQ(fade[63], 0);  // the 64th tick
    EXPECT_EQ(fade[65], 0);
    // With fade-out volume 0 the mix is silent, even though the volume envelope is held at its
    // sustain point.
    EXPECT_EQ(h.voice().mix_volume, 0);

    // fade-out 0: the note never fades
    instrument.fadeout = 0;
    ReplayHarness steady(note_song(instrument, cell(key_off)));
    steady.ticks(20);
    EXPECT_TRUE(steady.channel().key_off);
    EXPECT_EQ(steady.channel().fadeout_volume, 65536);
}

TEST(ReplayEnvelope, KeyOffWithoutVolumeEnvelopeSilencesAtOnce) {
    // A default instrument has no volume envelope, so the key-off on row 1 silences the note
    // through the envelope value rather than through a fade.
    ReplayHarness h(note_song(InstrumentSpec{}, cell(key_off)));
    h.ticks(7);
    EXPECT_EQ(h.voice().mix_volume, 382);
    // The key-off row tick drops the envelope value to 0, and the mixed volume falls with it.
    h.tick();
    EXPECT_EQ(h.channel().volume_env.value, 0);
    EXPECT_EQ(h.voice().mix_volume, 0);
    h.ticks(3);
    EXPECT_EQ(h.channel().volume_env.value, 0);
}

// The auto-vibrato reads its sine from a quarter-period table: the same values as the formula it
// stands for, at every position.
TEST(ReplayEnvelope, AutoVibratoSineTableIsTheFormula) {
    // The float constant is widened to double so that the reference uses exactly the step the
    // table was built from: one 256th of a full sine period per position.
    const double scale = static_cast<double>(0.024543688f);
    for (int p = 0; p <= 255; ++p)
        EXPECT_EQ(autovibrato_wave(0, p), static_cast<int32_t>(std::nearbyint(std::sin(p * scale) * 64.0))) << p;
}

TEST(ReplayEnvelope, AutoVibratoWaveformsAndSweep) {
    struct Case {
        const char* name;
        // The expected offsets are period offsets after each tick. The position advances by the
        // rate each tick over a 256-position cycle, so rate 32 walks the sine in eighths.
        uint8_t type, depth, sweep, rate;
        std::vector<int> offsets;
    };
    // Sweep scales the depth by the ticks so far over the sweep. On the second tick the sine is at
    // +64 with depth 16 * 1 / 4 = 4, giving 4. On the fourth tick it is at -64 with depth 12,
    // giving -12. Full depth holds from the fifth tick on.
    const Case cases[] = {
        {"sine at full depth is the waveform itself", 0, 64, 0, 32, {0, 45, 64, 45, 0, -45, -64, -45, 0}},
        {"sine, depth 16, sweep 4: the depth grows over 4 ticks",
         0,
         16,
         4,
         64,
         {0, 4, 0, -12, 0, 16, 0, -16}},
        {"square, depth 1", 1, 1, 0, 128, {1, -1, 1}},
        {"falling saw rounds toward minus infinity: -1 >> 6 is -1", 2, 1, 0, 1, {0, -1, -1}},
        {"falling saw, quarter steps", 2, 64, 0, 64, {0, -32, 64, 32, 0}},
        {"rising saw, quarter steps", 3, 64, 0, 64, {0, 32, 64, -32, 0}},
        {"no waveform defined for type 4", 4, 64, 0, 64, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentSpec instrument;
        instrument.vibrato_type = c.type;
        instrument.vibrato_depth = c.depth;
        instrument.vibrato_sweep = c.sweep;
        instrument.vibrato_rate = c.rate;
        ReplayHarness h(note_song(instrument));
        const int count = static_cast<int>(c.offsets.size());
        // The row tick that starts the note already applies the vibrato at position 0, so every
        // list starts with the waveform's value there.
        EXPECT_EQ(trace(h, count, [](const Channel& ch) { return ch.period_offset; }), c.offsets);
    }
}

TEST(ReplayEnvelope, AutoVibratoReachesTheVoicePitch) {
    InstrumentSpec instrument;
    instrument.vibrato_type = 1;
    instrument.vibrato_depth = 64;  // +64: one semitone up
    ReplayHarness h(note_song(instrument));
    // On this one tick the square wave at position 0 is at its top, so the full depth lifts the
    // pitch by 64 period units straight away.
    h.tick();
    EXPECT_EQ(h.voice().frequency, 8860);  // 8363 * 2^(1/12), rounded
}
