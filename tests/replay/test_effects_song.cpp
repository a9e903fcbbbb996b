// Effects and the volume column on short songs, checked tick by tick through the whole replayer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "replay/channel.h"
#include "song/effect.h"
#include "tests/support/replay_harness.h"
#include "tests/support/stream_builder.h"

using namespace dravo;

namespace {

// One instrument, mapping every note to one 64-sample unlooped sample of volume 64 and panning 128.
SongSpec one_channel_song(uint8_t speed, const std::vector<Cell>& rows) {
    SongSpec plan;
    plan.initial_speed = speed;
    plan.patterns = {PatternSpec{.rows = static_cast<int>(rows.size()), .cells = rows}};
    plan.instruments = {InstrumentSpec{}};
    return plan;
}

using Probe = std::function<int32_t(ReplayHarness&)>;

const Probe period = [](ReplayHarness& h) { return h.channel().period; };
const Probe period_offset = [](ReplayHarness& h) { return h.channel().period_offset; };
const Probe volume = [](ReplayHarness& h) { return h.channel().volume; };
const Probe volume_offset = [](ReplayHarness& h) { return h.channel().volume_offset; };
const Probe panning = [](ReplayHarness& h) { return h.channel().panning; };
const Probe global_volume = [](ReplayHarness& h) { return h.replayer.global_volume; };
const Probe envelope = [](ReplayHarness& h) { return h.channel().volume_env.value; };
const Probe triggered = [](ReplayHarness& h) { return (h.channel().update_flags & UPDATE_TRIGGER) ? 1 : 0; };
// what a waiting note must keep from the voice
const Probe voice_bits = [](ReplayHarness& h) {
    return h.channel().update_flags & (UPDATE_VOLUME | UPDATE_PANNING | UPDATE_TRIGGER);
};

// The probe read after each tick from the song's first tick on.
std::vector<int32_t> trace(ReplayHarness& h, const Probe& probe, size_t ticks) {
    std::vector<int32_t> values;
    for (size_t k = 0; k < ticks; ++k) {
        h.tick();
        values.push_back(probe(h));
    }
    return values;
}

struct TraceCase {
    std::string name;
    uint8_t speed;
    std::vector<Cell> rows;
    Probe probe;
    std::vector<int32_t> expected;
    std::function<void(SongSpec&)> setup = nullptr;
};

void sample_volume(SongSpec& plan, uint8_t value) { plan.instruments[0].samples[0].volume = value; }

const Cell note = cell(49, 1);  // C-4: period 4608

const TraceCase trace_cases[] = {
    // 0xy arpeggio: semitones x and y over the row's ticks
    {"Arpeggio037", 6, {cell(49, 1, 0, EFFECT_ARPEGGIO, 0x37)}, period_offset, {0, 192, 448, 0, 192, 448}},
    {"Arpeggio030", 3, {cell(49, 1, 0, EFFECT_ARPEGGIO, 0x30)}, period_offset, {0, 192, 0}},
    // 1xx stops at period 56; relative note 23 puts note 96 at period 128
    {"PortaUpFloor",
     3,
     {cell(96, 1, 0, EFFECT_PORTAMENTO_UP, 0x10)},
     period,
     {128, 64, 56},
     [](SongSpec& s) { s.instruments[0].samples[0].relative_note = 23; }},
    // E1y and X1y go below 56; the next 1xx tick raises the period to 56
    {"FineSlidesHaveNoFloor",
     2,
     {cell(96, 1, 0, EFFECT_EXTENDED, 0x1F), cell(0, 0, 0, EFFECT_EXTENDED, 0x10),
      cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x1F), cell(0, 0, 0, EFFECT_PORTAMENTO_UP, 0x01)},
     period,
     {68, 68, 8, 8, -7, -7, -7, 56},
     [](SongSpec& s) { s.instruments[0].samples[0].relative_note = 23; }},
    {"PortaDown", 3, {cell(49, 1, 0, EFFECT_PORTAMENTO_DOWN, 0x10)}, period, {4608, 4672, 4736}},
    {"FinePortaDown",
     2,
     {cell(49, 1, 0, EFFECT_EXTENDED, 0x23), cell(0, 0, 0, EFFECT_EXTENDED, 0x20)},
     period,
     {4620, 4620, 4632, 4632}},
    {"ExtraFinePortaDown",
     2,
     {cell(49, 1, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x23), cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x20),
      cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x33)},
     period,
     {4611, 4611, 4614, 4614, 4614, 4614}},
    // 3xx: 4 x 5 period units a tick toward C#4 (4544), then holding; no retrigger
    {"TonePortaReachesAndHolds",
     6,
     {note, cell(50, 0, 0, EFFECT_TONE_PORTAMENTO, 0x05)},
     period,
     {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4588, 4568, 4548, 4544, 4544}},
    {"TonePortaNoRetrigger",
     3,
     {note, cell(50, 1, 0, EFFECT_TONE_PORTAMENTO, 0x05)},
     triggered,
     {1, 0, 0, 0, 0, 0}},
    {"TonePortaSpeedZero",
     6,
     {note, cell(50, 0, 0, EFFECT_TONE_PORTAMENTO, 0x00)},
     period,
     {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4608, 4608, 4608, 4608, 4608}},
    // 5xy: the tone portamento keeps 3xx's speed, the parameter is a volume slide
    {"TonePortaVolumeSlidePeriod",
     3,
     {note, cell(0, 0, 0, EFFECT_TONE_PORTAMENTO, 0x05),
      cell(50, 0, 0, EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, 0x02)},
     period,
     {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4588, 4568}},
    {"TonePortaVolumeSlideVolume",
     3,
     {note, cell(0, 0, 0, EFFECT_TONE_PORTAMENTO, 0x05),
      cell(50, 0, 0, EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, 0x02)},
     volume,
     {64, 64, 64, 64, 64, 64, 64, 62, 60}},
    // 4xy: the phase stands on tick 0 and advances by 8 on each later tick
    {"Vibrato8F", 6, {cell(49, 1, 0, EFFECT_VIBRATO, 0x8F)}, period_offset, {0, 0, -84, -120, -84, 0}},
    {"VibratoTickZeroUsesTheCurrentPhase",
     3,
     {cell(49, 1, 0, EFFECT_VIBRATO, 0x8F), cell(0, 0, 0, EFFECT_VIBRATO, 0x00)},
     period_offset,
     {0, 0, -84, -120, -120, -84}},
    {"VibratoRampAfterE41",
     3,
     {cell(49, 1, 0, EFFECT_EXTENDED, 0x41), cell(0, 0, 0, EFFECT_VIBRATO, 0x88)},
     period_offset,
     {0, 0, 0, 0, 0, -16}},
    // 6xy: vibrato with 4xy's speed and depth, from the phase 4xy left, plus a volume slide
    {"VibratoVolumeSlideOffset",
     3,
     {cell(49, 1, 0, EFFECT_VIBRATO, 0x8F), cell(0, 0, 0, EFFECT_VIBRATO_VOLUME_SLIDE, 0x01)},
     period_offset,
     {0, 0, -84, -120, -120, -84}},
    {"VibratoVolumeSlideVolume",
     3,
     {cell(49, 1, 0, EFFECT_VIBRATO, 0x8F), cell(0, 0, 0, EFFECT_VIBRATO_VOLUME_SLIDE, 0x01)},
     volume,
     {64, 64, 64, 64, 63, 62}},
    // 7xy at volume 40: the audible volume stays within 0..64
    {"TremoloLimits",
     10,
     {cell(49, 1, 0, EFFECT_TREMOLO, 0x8F)},
     volume_offset,
     {0, 0, 24, 24, 24, 0, -40, -40, -40, 0},
     [](SongSpec& s) { sample_volume(s, 40); }},
    {"TremoloDepth4",
     10,
     {cell(49, 1, 0, EFFECT_TREMOLO, 0x84)},
     volume_offset,
     {0, 0, 11, 16, 11, 0, -11, -16, -11, 0},
     [](SongSpec& s) { sample_volume(s, 40); }},
    {"TremoloSquareAfterE72",
     3,
     {cell(49, 1, 0, EFFECT_EXTENDED, 0x72), cell(0, 0, 0, EFFECT_TREMOLO, 0x84)},
     volume_offset,
     {0, 0, 0, 0, 15, 15},
     [](SongSpec& s) { sample_volume(s, 40); }},
    // the last tremolo offset stays in the volume when a row without 7xy follows
    {"TremoloHandOver",
     3,
     {cell(49, 1, 0, EFFECT_TREMOLO, 0x84), cell(0)},
     volume,
     {40, 40, 40, 51, 51, 51},
     [](SongSpec& s) { sample_volume(s, 40); }},
    {"TremoloContinued",
     3,
     {cell(49, 1, 0, EFFECT_TREMOLO, 0x84), cell(0, 0, 0, EFFECT_TREMOLO, 0)},
     volume,
     {40, 40, 40, 40, 40, 40},
     [](SongSpec& s) { sample_volume(s, 40); }},
    // T12: two ticks on, three off, carried across rows
    {"TremorAcrossRows",
     3,
     {cell(49, 1, 0, EFFECT_TREMOR, 0x12), cell(0, 0, 0, EFFECT_TREMOR, 0x00),
      cell(0, 0, 0, EFFECT_TREMOR, 0x00)},
     volume_offset,
     {0, 0, -64, -64, -64, 0, 0, -64, -64}},
    {"Panning",
     1,
     {cell(49, 1, 0, EFFECT_SET_PANNING, 0x40), cell(0, 0, 0, EFFECT_EXTENDED, 0x8C)},
     panning,
     {0x40, 0xC0}},
    {"SetVolume",
     2,
     {cell(49, 1, 0, EFFECT_SET_VOLUME, 0x50), cell(0, 0, 0, EFFECT_VOLUME_SLIDE, 0x10)},
     volume,
     {80, 80, 80, 64}},
    {"VolumeSlide",
     3,
     {cell(49, 1, 0x30, EFFECT_VOLUME_SLIDE, 0x0F), cell(0, 0, 0, EFFECT_VOLUME_SLIDE, 0x00)},
     volume,
     {32, 17, 2, 2, 0, 0}},
    {"FineVolumeSlides",
     1,
     {cell(49, 1, 0x30, EFFECT_EXTENDED, 0xA5), cell(0, 0, 0, EFFECT_EXTENDED, 0xB0),
      cell(0, 0, 0, EFFECT_EXTENDED, 0xB0)},
     volume,
     {37, 32, 27}},
    {"GlobalVolume",
     1,
     {cell(49, 1, 0, EFFECT_GLOBAL_VOLUME, 0x20), cell(0, 0, 0, EFFECT_GLOBAL_VOLUME, 0x41)},
     global_volume,
     {32, 64}},
    // Hxy: up to 64 at most, down to 0 at least, from the starting 192
    {"GlobalSlideUpFrom192",
     3,
     {cell(49, 1, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x10)},
     global_volume,
     {192, 64, 64}},
    {"GlobalSlideDownFrom192",
     2,
     {cell(49, 1, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x02), cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x00)},
     global_volume,
     {192, 190, 190, 188}},
    {"GlobalSlideDownStopsAt0",
     2,
     {cell(49, 1, 0, EFFECT_GLOBAL_VOLUME, 0x02), cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x0F)},
     global_volume,
     {2, 2, 2, 0}},
    // Pxy: memory, at most 255, at least 0
    {"PanningSlideRight",
     3,
     {cell(49, 1, 0, EFFECT_PANNING_SLIDE, 0x40), cell(0, 0, 0, EFFECT_PANNING_SLIDE, 0x00)},
     panning,
     {250, 254, 255, 255, 255, 255},
     [](SongSpec& s) { s.instruments[0].samples[0].panning = 250; }},
    {"PanningSlideLeft", 3, {cell(49, 1, 0, EFFECT_PANNING_SLIDE, 0x0F)}, panning, {128, 113, 98}},
    {"PanningSlideLeftStopsAt0",
     3,
     {cell(49, 1, 0, EFFECT_PANNING_SLIDE, 0x0F)},
     panning,
     {5, 0, 0},
     [](SongSpec& s) { s.instruments[0].samples[0].panning = 5; }},
    // Rxy
    {"RetrigR21Volume", 6, {cell(49, 1, 0, EFFECT_MULTI_RETRIGGER, 0x21)}, volume, {64, 62, 60, 58, 56, 54}},
    {"RetrigR21Trigger", 6, {cell(49, 1, 0, EFFECT_MULTI_RETRIGGER, 0x21)}, triggered, {1, 1, 1, 1, 1, 1}},
    {"RetrigR83Volume",
     6,
     {cell(49, 1, 0, EFFECT_SET_VOLUME, 0x50), cell(0, 0, 0, EFFECT_MULTI_RETRIGGER, 0x83)},
     volume,
     {80, 80, 80, 80, 80, 80, 80, 80, 80, 64, 64, 64}},
    {"RetrigR83Trigger",
     6,
     {cell(49, 1, 0, EFFECT_SET_VOLUME, 0x50), cell(0, 0, 0, EFFECT_MULTI_RETRIGGER, 0x83)},
     triggered,
     {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {"RetrigR05Trigger", 6, {cell(49, 1, 0, EFFECT_MULTI_RETRIGGER, 0x05)}, triggered, {1, 0, 0, 0, 0, 1}},
    {"RetrigR05Volume",
     6,
     {cell(49, 1, 0x30, EFFECT_MULTI_RETRIGGER, 0x05)},
     volume,
     {32, 32, 32, 32, 32, 32}},
    // E9y, ECy
    {"RetriggerE93", 6, {cell(49, 1, 0, EFFECT_EXTENDED, 0x93)}, triggered, {1, 0, 0, 1, 0, 0}},
    {"RetriggerE93Bits",
     6,
     {cell(49, 1, 0, EFFECT_EXTENDED, 0x93)},
     voice_bits,
     {14, 0, 0, UPDATE_TRIGGER | UPDATE_VOLUME, 0, 0}},
    {"RetriggerE90", 6, {cell(49, 1, 0, EFFECT_EXTENDED, 0x90)}, triggered, {1, 0, 0, 0, 0, 0}},
    {"NoteCutEC3", 6, {cell(49, 1, 0, EFFECT_EXTENDED, 0xC3)}, volume, {64, 64, 64, 0, 0, 0}},
    {"NoteCutEC0", 6, {cell(49, 1, 0, EFFECT_EXTENDED, 0xC0)}, volume, {64, 64, 64, 64, 64, 64}},
    {"NoteCutBeyondTheRow", 6, {cell(49, 1, 0, EFFECT_EXTENDED, 0xC6)}, volume, {64, 64, 64, 64, 64, 64}},
    // EDy: the old note (volume 32, period 4608) stays with the voice until tick y
    // (flat envelopes ask for the volume and panning on every tick)
    {"NoteDelayVoiceBits",
     6,
     {cell(49, 1, 0x30), cell(61, 0, 0, EFFECT_EXTENDED, 0xD3)},
     voice_bits,
     {14, 6, 6, 6, 6, 6, 0, 0, 0, 14, 0, 0},
     [](SongSpec& s) {
         s.instruments[0].volume_envelope = {{0, 64}, {100, 64}};
         s.instruments[0].panning_envelope = {{0, 32}, {100, 32}};
         s.instruments[0].volume_envelope_flags = ENVELOPE_ON;
         s.instruments[0].panning_envelope_flags = ENVELOPE_ON;
     }},
    {"NoteDelayVolume",
     6,
     {cell(49, 1, 0x30), cell(61, 0, 0, EFFECT_EXTENDED, 0xD3)},
     volume,
     {32, 32, 32, 32, 32, 32, 32, 32, 32, 64, 64, 64}},
    {"NoteDelayVolumeColumn",
     6,
     {cell(49, 1, 0x30), cell(61, 0, 0x20, EFFECT_EXTENDED, 0xD3)},
     volume,
     {32, 32, 32, 32, 32, 32, 32, 32, 32, 16, 16, 16}},
    {"NoteDelayPanning",
     6,
     {cell(49, 1, 0, EFFECT_SET_PANNING, 0x40), cell(61, 1, 0, EFFECT_EXTENDED, 0xD3)},
     panning,
     {64, 64, 64, 64, 64, 64, 64, 64, 64, 128, 128, 128}},
    {"NoteDelayPeriod",
     3,
     {cell(49, 1, 0x30), cell(61, 0, 0, EFFECT_EXTENDED, 0xD2)},
     period,
     {4608, 4608, 4608, 4608, 4608, 3840}},
    {"NoteDelayED0", 3, {note, cell(61, 0, 0, EFFECT_EXTENDED, 0xD0)}, triggered, {1, 0, 0, 0, 0, 0}},
    {"NoteDelayBeyondTheRow",
     3,
     {note, cell(61, 0, 0, EFFECT_EXTENDED, 0xD3)},
     triggered,
     {1, 0, 0, 0, 0, 0}},
    // E5y changes the sample, so the next note of that sample, not the note of its own cell
    {"SetFinetune", 1, {cell(49, 1, 0, EFFECT_EXTENDED, 0x58), note}, period, {4608, 4604}},
    // Lxx on volume envelope (0, 64), (10, 0): inside it the envelope goes on from tick 5
    {"EnvelopePositionInside",
     3,
     {cell(49, 1, 0, EFFECT_ENVELOPE_POSITION, 0x05)},
     envelope,
     {32, 25, 19},
     [](SongSpec& s) {
         s.instruments[0].volume_envelope = {{0, 64}, {10, 0}};
         s.instruments[0].volume_envelope_flags = ENVELOPE_ON;
     }},
    {"EnvelopePositionPast",
     3,
     {cell(49, 1, 0, EFFECT_ENVELOPE_POSITION, 0x0B)},
     envelope,
     {0, 0, 0},
     [](SongSpec& s) {
         s.instruments[0].volume_envelope = {{0, 64}, {10, 0}};
         s.instruments[0].volume_envelope_flags = ENVELOPE_ON;
     }},
    // volume column: 0x6y and 0x7y act on every tick, 0x8y and 0x9y on tick 0 only
    {"VolumeColumnSlideDown", 6, {cell(49, 1, 0x62)}, volume, {62, 60, 58, 56, 54, 52}},
    {"VolumeColumnFineDown", 6, {cell(49, 1, 0x82)}, volume, {62, 62, 62, 62, 62, 62}},
    {"VolumeColumnSlideUp", 3, {cell(49, 1, 0x30), cell(0, 0, 0x72)}, volume, {32, 32, 32, 34, 36, 38}},
    {"VolumeColumnFineUp", 3, {cell(49, 1, 0x30), cell(0, 0, 0x92)}, volume, {32, 32, 32, 34, 34, 34}},
    {"VolumeColumnSetVolume",
     1,
     {cell(49, 1, 0x10), cell(0, 0, 0x50), cell(0, 0, 0x51), cell(0, 0, 0x0F)},
     volume,
     {0, 64, 64, 64}},
    {"VolumeColumnPanning",
     3,
     {cell(49, 1, 0xC4), cell(0, 0, 0xD3), cell(0, 0, 0xE5)},
     panning,
     {64, 64, 64, 61, 58, 55, 60, 65, 70}},
    // 0xAy sets the speed, 0xBy the depth, which vibrates from tick 1
    {"VolumeColumnVibrato", 3, {cell(49, 1, 0xA8), cell(0, 0, 0xBF)}, period_offset, {0, 0, 0, 0, 0, -84}},
    // 0xFy: the cell's note is taken at once, without a retrigger ...
    {"VolumeColumnTonePortaTakesTheNote", 2, {note, cell(61, 0, 0xF1)}, period, {4608, 4608, 3840, 3840}},
    {"VolumeColumnTonePortaNoTrigger", 2, {note, cell(61, 0, 0xF1)}, triggered, {1, 0, 0, 0}},
    // ... and on a cell without a note it slides toward the last note at 16 x y
    {"VolumeColumnTonePortaSlides",
     3,
     {note, cell(61, 0, 0, EFFECT_TONE_PORTAMENTO, 0x00), cell(0, 0, 0xF1)},
     period,
     {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4544, 4480}},
};

class EffectTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(EffectTrace, TickByTick) {
    const TraceCase& c = GetParam();
    SongSpec plan = one_channel_song(c.speed, c.rows);
    if (c.setup) c.setup(plan);
    ReplayHarness h(plan);
    ASSERT_NE(h.song, nullptr);
    EXPECT_EQ(trace(h, c.probe, c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectTrace, testing::ValuesIn(trace_cases),
                         [](const testing::TestParamInfo<TraceCase>& param_info) {
                             return param_info.param.name;
                         });

}  // namespace

TEST(EffectSong, ArpeggioKeepsCyclingThroughAPatternDelay) {
    SongSpec plan;
    plan.channel_count = 2;
    plan.initial_speed = 3;
    plan.patterns = {PatternSpec{
        .rows = 2, .cells = {cell(49, 1, 0, EFFECT_ARPEGGIO, 0x37), cell(0, 0, 0, EFFECT_EXTENDED, 0xE2)}}};
    plan.instruments = {InstrumentSpec{}};
    ReplayHarness h(plan);
    std::vector<int32_t> offsets, ticks;
    for (int k = 0; k < 10; ++k) {
        ticks.push_back(h.replayer.tick);
        h.tick();
        offsets.push_back(h.channel().period_offset);
    }
    EXPECT_EQ(ticks, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, 192, 448, 0, 192, 448, 0, 192, 448, 0}));
}

TEST(EffectSong, PatternDelayUsesTheSpeedInForceAtItsChannel) {
    SongSpec plan;
    plan.channel_count = 2;
    plan.initial_speed = 6;
    plan.patterns = {PatternSpec{
        .rows = 2, .cells = {cell(0, 0, 0, EFFECT_EXTENDED, 0xE3), cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x04)}}};
    ReplayHarness h(plan);
    h.tick();
    EXPECT_EQ(h.replayer.pattern_delay_ticks, 18);
    EXPECT_EQ(h.replayer.speed, 4);
    int ticks = 1;
    while (h.replayer.tick != 0) {
        h.tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 4 + 18);
    EXPECT_EQ(h.replayer.pattern_delay_ticks, 0);
}

TEST(EffectSong, TempoFromFxxSetsTheTickLength) {
    SongSpec plan = one_channel_song(
        6, {cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x20), cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x7D)});
    ReplayHarness h(plan);
    h.tick();
    EXPECT_EQ(h.replayer.frames_per_tick, 3445);
    EXPECT_EQ(h.replayer.speed, 6);
    h.ticks(6);
    EXPECT_EQ(h.replayer.frames_per_tick, 882);
}

TEST(EffectSong, PositionJumpAndBreakInEitherChannelOrder) {
    struct Case {
        Cell first, second;
        int32_t order, row;
    };
    const Case cases[] = {
        {cell(0, 0, 0, EFFECT_POSITION_JUMP, 0x02), cell(0, 0, 0, EFFECT_PATTERN_BREAK, 0x05), 2,
         5},  // the break comes after the jump
        {cell(0, 0, 0, EFFECT_PATTERN_BREAK, 0x05), cell(0, 0, 0, EFFECT_POSITION_JUMP, 0x02), 2,
         0},                                                         // the jump comes after the break
        {cell(0, 0, 0, EFFECT_POSITION_JUMP, 0x09), cell(0), 0, 0},  // past the order list
    };
    for (const Case& c : cases) {
        SongSpec plan;
        plan.channel_count = 2;
        plan.initial_speed = 1;
        plan.orders = {0, 0, 0};
        plan.patterns = {PatternSpec{.rows = 8, .cells = {c.first, c.second}}};
        ReplayHarness h(plan);
        h.ticks(2);
        EXPECT_EQ(h.replayer.order_position, c.order) << int(c.first.effect) << " then " << int(c.second.effect);
        EXPECT_EQ(h.replayer.row, c.row) << int(c.first.effect) << " then " << int(c.second.effect);
    }
}

TEST(EffectSong, PatternBreakReadsTwoDecimalDigits) {
    struct Case {
        uint8_t parameter;
        int32_t row;
    };
    const Case cases[] = {{0x0A, 10}, {0x10, 10}, {0x1F, 25}, {0x64, 0}, {0x3F, 45}};
    for (const Case& c : cases) {
        std::vector<Cell> rows(2);
        rows[1] = cell(0, 0, 0, EFFECT_PATTERN_BREAK, c.parameter);
        SongSpec plan = one_channel_song(1, rows);
        plan.orders = {0, 1};
        plan.patterns.push_back(PatternSpec{.rows = 64, .cells = {}});
        ReplayHarness h(plan);
        h.ticks(3);
        EXPECT_EQ(h.replayer.order_position, 1) << std::hex << int(c.parameter);
        EXPECT_EQ(h.replayer.row, c.row) << std::hex << int(c.parameter);
    }
}

TEST(EffectSong, PatternLoopPlaysItsRowsFourTimes) {
    std::vector<Cell> rows(20);
    rows[8] = cell(0, 0, 0, EFFECT_EXTENDED, 0x60);
    rows[15] = cell(0, 0, 0, EFFECT_EXTENDED, 0x63);
    ReplayHarness h(one_channel_song(1, rows));
    std::vector<int32_t> played;
    for (int k = 0; k < 8 + 4 * 8 + 4; ++k) {
        h.tick();
        played.push_back(h.replayer.row);
    }
    std::vector<int32_t> expected;
    for (int r = 0; r < 8; ++r) expected.push_back(r);
    for (int pass = 0; pass < 4; ++pass) {
        for (int r = 8; r < 15; ++r) expected.push_back(r);
        expected.push_back(pass < 3 ? 7 : 15);  // a loop jump moves the row to the start - 1 at once
    }
    for (int r = 16; r < 20; ++r) expected.push_back(r);
    EXPECT_EQ(played, expected);
    EXPECT_EQ(h.channel().loop_counter, 0);
}

TEST(EffectSong, LaterTicksOfALoopEndReadTheRowThatWasProcessed) {
    std::vector<Cell> rows(4);
    rows[0] = cell(49, 1, 0, EFFECT_EXTENDED, 0x60);
    rows[2] = cell(0, 0, 0x61, EFFECT_EXTENDED, 0x61);  // jumps back once, and slides on every tick
    ReplayHarness h(one_channel_song(2, rows));
    // rows 0, 1, 2, 0, 1, 2, 3: row 2's later tick slides too, though the row is already -1
    std::vector<int32_t> volumes = trace(h, volume, 14);
    EXPECT_EQ(volumes, (std::vector<int32_t>{64, 64, 64, 64, 63, 62, 64, 64, 64, 64, 63, 62, 62, 62}));
}

TEST(EffectSong, SampleOffsetStartsTheNoteOrRewindsWithoutATrigger) {
    SongSpec plan = one_channel_song(
        1, {cell(49, 1, 0, EFFECT_SAMPLE_OFFSET, 0x01), cell(49, 1, 0, EFFECT_SAMPLE_OFFSET, 0x03),
            cell(0, 0, 0, EFFECT_SAMPLE_OFFSET, 0x02)});
    plan.instruments[0].samples[0].codec_data = std::vector<uint8_t>(600, 0xD5);
    ReplayHarness h(plan);
    h.tick();
    EXPECT_EQ(h.voice().index, 0);
    EXPECT_EQ(h.voice().position, 256);
    h.voice().position = 300;  // as if the mixer had played on
    h.tick();                  // 768 lies beyond the 600 samples: back to 0, no new note
    EXPECT_EQ(h.channel().update_flags & UPDATE_TRIGGER, 0);
    EXPECT_EQ(h.voice().index, 0) << "no hand-over without a trigger";
    EXPECT_EQ(h.voice().position, 0);
    h.tick();  // no note: the offset waits in the voice for the next trigger
    EXPECT_EQ(h.voice().start_offset, 512u);
    EXPECT_EQ(h.voice().position, 0);
}
