// The shared effect routines and single effect actions, called directly on channel records.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "replay/channel.h"
#include "replay/effects.h"
#include "replay/replayer.h"
#include "song/effect.h"
#include "song/song.h"

using namespace dravo;

namespace {

// One channel bound to a voice, with a song, an instrument and a sample to hand to the effects.
struct Bench {
    // Only its address reaches the effects, through pass.song; the song_length of 4 set in the
    // constructor decides where the jump and break tests wrap their order position back to 0.
    Song song{};
    Replayer replayer{};
    Channel channel{};
    // Members are built in declaration order, so replayer exists before this reference binds to
    // its mixer's first voice. That is the voice named by channel.voice = 0, and the sample offset
    // test reads start_offset through it.
    Voice& voice = replayer.mixer.voices[0];  // the channel's
    Instrument instrument{};
    Sample sample{};
    RowPass pass{};
    // Defaults every test starts from: a 44100 rate in the pass, order positions 0 to 3, and speed
    // 6, which tests of speed-dependent effects such as EEy override first.
    Bench() {
        channel.voice = 0;
        pass.song = &song;
        pass.rate = 44100;
        song.song_length = 4;
        replayer.speed = 6;
    }
    // Runs an effect's tick-0 part on a cell with no note, instrument or volume byte, so only the
    // effect column acts. replayer.tick is left as the last later_tick set it.
    void row_tick(uint8_t effect, uint8_t parameter) {
        const Cell cell{0, 0, 0, effect, parameter};
        effect_row_tick(&replayer, &channel, &cell, &instrument, &sample, &pass);
    }
    // The fields an effect may write, for checking that one left the channel alone.
    std::vector<int32_t> state() const {
        const Channel& c = channel;
        return {c.period,
                c.volume,
                c.panning,
                c.volume_offset,
                c.period_offset,
                c.update_flags,
                c.volume_env.point,
                c.volume_env.tick,
                c.volume_env.value,
                c.volume_env.done,
                c.vibrato_position,
                c.tremolo_position,
                c.tremor_counter,
                c.waveform_control,
                c.loop_counter,
                c.loop_start_row,
                static_cast<int32_t>(voice.start_offset),
                replayer.global_volume,
                replayer.speed,
                replayer.next_row,
                replayer.next_order,
                replayer.pattern_delay_ticks,
                replayer.row,
                replayer.finetunes[sample.number]};
    }
    // Sets replayer.tick first, since later-tick effects such as multi retrigger compare the tick
    // with their interval. Unlike row_tick, no row pass is handed over.
    void later_tick(int32_t tick, uint8_t effect, uint8_t parameter) {
        const Cell cell{0, 0, 0, effect, parameter};
        replayer.tick = tick;
        effect_later_tick(&replayer, &channel, &cell, &instrument, &sample);
    }
};

}  // namespace

// Sine magnitudes are symmetric in three ways: phase -p and phase 32 - p give the same value as p,
// and phase -32 gives 0. The ramp rises 8 per step from 0 (phase 31 gives 248), is 255 at -32 and
// falls 8 per step to 7 at -1. Waveforms 2 and 3 give the constant 255.
TEST(Oscillator, SineRampAndSquareMagnitudes) {
    const int32_t sine[17] = {0, 25, 50, 74, 98, 121, 142, 162, 181, 198, 213, 226, 237, 245, 251, 255, 256};
    for (int p = 0; p <= 16; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(oscillator_magnitude(0, static_cast<int8_t>(p)), sine[p]);
        EXPECT_EQ(oscillator_magnitude(0, static_cast<int8_t>(-p)), sine[p]);
        if (p >= 1) {
            // Starts at p = 1, so 32 - p stays within -31..31.
            EXPECT_EQ(oscillator_magnitude(0, static_cast<int8_t>(32 - p)), sine[p]);
        }
    }
    // The half period is where the mirrored table ends, so this phase is checked on its own.
    EXPECT_EQ(oscillator_magnitude(0, -32), 0);

    const int8_t ramp_phase[] = {0, 1, 31, -32, -31, -1};
    const int32_t ramp[] = {0, 8, 248, 255, 247, 7};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(oscillator_magnitude(1, ramp_phase[k]), ramp[k]) << int(ramp_phase[k]);

    EXPECT_EQ(oscillator_magnitude(2, -7), 255);
    EXPECT_EQ(oscillator_magnitude(3, 0), 255);
}

// oscillator_magnitude reads the sine from a quarter-period table: the same values as the
// formula it stands for, for every phase.
TEST(Oscillator, SineTableIsTheFormula) {
    for (int p = -128; p <= 127; ++p) {
        // The expected value is |sin| of the phase angle, scaled by 256 and rounded to nearest.
        // Every int8 phase is checked, including those outside -32..31 that the vibrato advance
        // never produces.
        const double formula = std::nearbyint(std::fabs(std::sin(p * 2 * 0.049087375)) * 256.0);
        EXPECT_EQ(oscillator_magnitude(0, static_cast<int8_t>(p)), static_cast<int32_t>(formula)) << p;
    }
}

// The offset is magnitude * depth >> 5 with the low two bits cleared. Phases 0..31 give a negative
// period offset, and -32..-1 give a positive one.
TEST(Vibrato, OffsetFromPhaseDepthAndWaveform) {
    struct Case {
        uint8_t waveform_control;
        int8_t phase;
        uint8_t depth;
        int32_t offset;
    };
    // Example: sine at phase 3 is 74, and 74 * 5 >> 5 = 11. Clearing the low two bits leaves 8,
    // and the positive phase makes it -8.
    const Case cases[] = {
        {0x00, 16, 15, -120},                        // 256 * 15 >> 5 = 120: the first half lowers the pitch
        {0x00, 8, 15, -84},                          // 181 * 15 >> 5 = 84
        {0x00, -16, 15, 120}, {0x00, 5, 15, -56},    // 121 * 15 >> 5 = 56
        {0x00, 3, 5, -8},                            // 74 * 5 >> 5 = 11, low two bits cleared
        {0x00, -32, 15, 0},   {0x01, -32, 15, 116},  // ramp 255: 119 cleared to 116
        {0x01, 4, 8, -8},                            // ramp 32 * 8 >> 5 = 8
        {0x02, 1, 15, -116},                         // square
        {0x03, -1, 15, 116},                         // 3 is a square for the vibrato
        {0xF4, 16, 15, -120},  // the tremolo nibble and the keep-phase bit do not matter
    };
    // A fresh channel per case, so update_flags must equal the frequency bit alone. A nonzero
    // speed shows that channel_vibrato leaves the phase where it is.
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveform_control = c.waveform_control;
        channel.vibrato_position = c.phase;
        channel.vibrato_depth = c.depth;
        channel.vibrato_speed = 9;
        channel_vibrato(&channel);
        EXPECT_EQ(channel.period_offset, c.offset) << int(c.waveform_control) << " " << int(c.phase);
        EXPECT_EQ(channel.vibrato_position, c.phase) << "the vibrato itself does not move the phase";
        EXPECT_EQ(channel.update_flags, UPDATE_FREQUENCY);
    }
}

// The position moves by the speed and wraps by 64 into -32..31. For example 20 + 15 = 35 becomes
// -29, and 17 + 15 = 32 becomes -32.
TEST(Vibrato, PhaseAdvanceWrapsIntoMinus32To31) {
    const int8_t from[] = {0, 31, 20, -32, 17};
    const uint8_t speed[] = {15, 1, 15, 15, 15};
    const int8_t to[] = {15, -32, -29, -17, -32};
    for (int k = 0; k < 5; ++k) {
        Channel channel{};
        channel.vibrato_position = from[k];
        channel.vibrato_speed = speed[k];
        channel_vibrato_advance(&channel);
        EXPECT_EQ(channel.vibrato_position, to[k]) << int(from[k]) << " + " << int(speed[k]);
    }
}

// The tremolo takes its waveform from the high nibble of waveform_control and computes magnitude *
// depth >> 6. The sign follows the phase, positive for 0..31, opposite to the vibrato. The offset
// is then limited so that volume + offset stays in 0..64, and the volume itself is never written.
TEST(Tremolo, OffsetKeepsTheAudibleVolumeWithin0To64) {
    struct Case {
        uint8_t waveform_control;
        int8_t phase;
        uint8_t depth;
        int32_t volume;
        int32_t offset;
    };
    // Example: sine at 16 is 256, and 256 * 15 >> 6 = 60. With volume 40 this is limited to 64 -
    // 40 = 24.
    const Case cases[] = {
        {0x00, 16, 15, 40, 24},                          // 60 limited to 64 - 40
        {0x00, -16, 15, 40, -40},                        // -60 limited to -40
        {0x00, 8, 4, 40, 11},                            // 181 * 4 >> 6
        {0x00, -8, 4, 40, -11},   {0x30, 8, 4, 40, 11},  // 3 is a sine for the tremolo
        {0x10, -1, 8, 40, 0},                            // ramp 7 * 8 >> 6 = 0
        {0x10, 31, 8, 20, 31},                           // ramp 248 * 8 >> 6
        {0x20, 3, 8, 20, 31},                            // square 255 * 8 >> 6
        {0x0F, 16, 2, 10, 8},                            // the vibrato nibble does not matter
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveform_control = c.waveform_control;
        channel.tremolo_position = c.phase;
        channel.tremolo_depth = c.depth;
        channel.tremolo_speed = 8;
        channel.volume = c.volume;
        channel_tremolo(&channel);
        EXPECT_EQ(channel.volume_offset, c.offset) << int(c.waveform_control) << " " << int(c.phase);
        EXPECT_EQ(channel.volume, c.volume);
        EXPECT_EQ(channel.update_flags, UPDATE_VOLUME);
    }
    // Unlike channel_vibrato, channel_tremolo advances its phase after use: 28 + 8 = 36 wraps to
    // -28.
    Channel channel{};
    channel.tremolo_position = 28;
    channel.tremolo_speed = 8;
    channel_tremolo(&channel);
    EXPECT_EQ(channel.tremolo_position, -28) << "the tremolo advances its own phase";
}

// on and off hold tick counts, not the Txy digits; the row tick stores x + 1 and y + 1, so T12 has
// 2 on and 3 off. The cycle then repeats every on + off ticks, muting by the full volume. With
// both counts 0 every tick is muted.
TEST(Tremor, OnAndOffTicksRepeat) {
    struct Case {
        uint8_t on, off;
        std::vector<int32_t> offsets;
    };
    const Case cases[] = {
        {2, 3, {0, 0, -50, -50, -50, 0, 0, -50, -50, -50, 0}},  // T12
        {2, 1, {0, 0, -50, 0, 0, -50}},                         // T10
        {0, 0, {-50, -50, -50}},                                // T00 before any setting: always muted
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.volume = 50;
        channel.tremor_on_ticks = c.on;
        channel.tremor_off_ticks = c.off;
        for (size_t k = 0; k < c.offsets.size(); ++k) {
            // Cleared before each call, so each entry shows only what that call left in the
            // offset.
            channel.volume_offset = 0;
            channel_tremor(&channel);
            EXPECT_EQ(channel.volume_offset, c.offsets[k]) << int(c.on) << "/" << int(c.off) << " tick " << k;
            EXPECT_EQ(channel.update_flags, UPDATE_VOLUME);
        }
    }
}

// The period moves by 4 * speed toward the target and stops on it from either side: 4608 + 40 =
// 4648, and 4690 ends at 4700, not 4730. The frequency bit is set even at speed 0 or when already
// on target.
TEST(TonePortamento, MovesTowardTheTargetAndStopsThere) {
    struct Case {
        int32_t period, target;
        uint8_t speed;
        int32_t result;
    };
    const Case cases[] = {
        {4608, 4700, 10, 4648}, {4690, 4700, 10, 4700}, {4800, 4700, 10, 4760},
        {4720, 4700, 10, 4700}, {4700, 4700, 10, 4700}, {4608, 4700, 0, 4608},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.period = c.period;
        channel.porta_target_period = c.target;
        channel.tone_porta_speed = c.speed;
        channel_tone_portamento(&channel);
        EXPECT_EQ(channel.period, c.result) << c.period << " -> " << c.target << " speed " << int(c.speed);
        EXPECT_EQ(channel.update_flags, UPDATE_FREQUENCY) << "set also when nothing moves";
    }
}

// On later ticks only 0x6y, 0x7y, 0xBy, 0xDy, 0xEy and 0xFy act. The volume slides clamp to 0..64,
// so 0x73 from 80 lands on 64, while the panning slides leave 2 - 3 = -1 and 254 + 3 = 257. Every
// other byte leaves the channel and its flags alone.
TEST(VolumeColumnLaterTick, ActsOnlyForItsContinuousCommands) {
    struct Case {
        uint8_t byte;
        int32_t volume, panning;  // before
        int32_t new_volume, new_panning;
        uint8_t flags;
    };
    const Case cases[] = {
        {0x62, 40, 128, 38, 128, UPDATE_VOLUME},
        {0x6F, 5, 128, 0, 128, UPDATE_VOLUME},
        {0x72, 63, 128, 64, 128, UPDATE_VOLUME},
        {0x73, 80, 128, 64, 128, UPDATE_VOLUME},  // above 64 from Cxx: the slide up clamps
        {0xD3, 40, 2, 40, -1, UPDATE_PANNING},    // panning slides are not clamped
        {0xE3, 40, 254, 40, 257, UPDATE_PANNING},
        {0x10, 40, 128, 40, 128, 0},
        {0x50, 40, 128, 40, 128, 0},
        {0x82, 40, 128, 40, 128, 0},
        {0x92, 40, 128, 40, 128, 0},
        {0xA5, 40, 128, 40, 128, 0},
        {0xC5, 40, 128, 40, 128, 0},
        {0x05, 40, 128, 40, 128, 0},
        {0x55, 40, 128, 40, 128, 0},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.volume = c.volume;
        channel.panning = c.panning;
        volume_column_later_tick(&channel, c.byte);
        EXPECT_EQ(channel.volume, c.new_volume) << std::hex << int(c.byte);
        EXPECT_EQ(channel.panning, c.new_panning) << std::hex << int(c.byte);
        EXPECT_EQ(channel.update_flags, c.flags) << std::hex << int(c.byte);
    }

    // 0xBy stores y as the depth, applies the vibrato at the current phase and then advances it:
    // phase 16 with depth 15 gives -120, and the phase moves 16 + 4 = 20.
    Channel vibrato{};
    vibrato.vibrato_position = 16;
    vibrato.vibrato_speed = 4;
    vibrato.vibrato_depth = 1;
    volume_column_later_tick(&vibrato, 0xBF);
    EXPECT_EQ(vibrato.vibrato_depth, 15);
    EXPECT_EQ(vibrato.period_offset, -120);
    EXPECT_EQ(vibrato.vibrato_position, 20);

    // 0xFy slides at the stored tone_porta_speed, not at y: 4 * 16 = 64 down from 4608.
    Channel porta{};
    porta.period = 4608;
    porta.porta_target_period = 4000;
    porta.tone_porta_speed = 16;
    volume_column_later_tick(&porta, 0xF3);  // the speed came from tick 0
    EXPECT_EQ(porta.period, 4544);
    EXPECT_EQ(porta.update_flags, UPDATE_FREQUENCY);
}

// On later ticks only, x0y slides up by x and 0xy slides down by y. When both nibbles are set the
// up nibble wins, so F1 gives +15. The result is clamped to 0..64, even from 80.
TEST(VolumeSlide, UpNibbleWinsAndMemoryIsSharedBy5_6_A) {
    struct Case {
        uint8_t parameter;
        int32_t volume, result;
    };
    const Case cases[] = {{0x10, 40, 41}, {0x0F, 40, 25}, {0xF1, 40, 55},
                          {0x03, 2, 0},   {0x20, 63, 64}, {0x10, 80, 64}};
    for (const Case& c : cases) {
        Bench b;
        b.channel.volume = c.volume;
        b.row_tick(EFFECT_VOLUME_SLIDE, c.parameter);
        EXPECT_EQ(b.channel.volume, c.volume) << "no slide on tick 0";
        b.later_tick(1, EFFECT_VOLUME_SLIDE, c.parameter);
        EXPECT_EQ(b.channel.volume, c.result) << std::hex << int(c.parameter);
        EXPECT_EQ(b.channel.update_flags, UPDATE_VOLUME);
    }

    // Memory chain from 40: A02 stores 02. 500 and 600 on later ticks each slide down 2, to 38 and
    // 36. The row tick of 630 stores 30, so A00's later tick adds 3, giving 39.
    Bench b;
    b.channel.volume = 40;
    b.row_tick(EFFECT_VOLUME_SLIDE, 0x02);
    b.row_tick(EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, 0x00);  // 500 and 600 slide with A02's memory
    b.later_tick(1, EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, 0x00);
    b.row_tick(EFFECT_VIBRATO_VOLUME_SLIDE, 0x00);
    b.later_tick(1, EFFECT_VIBRATO_VOLUME_SLIDE, 0x00);
    b.row_tick(EFFECT_VIBRATO_VOLUME_SLIDE, 0x30);  // and set it for Axx
    b.later_tick(1, EFFECT_VOLUME_SLIDE, 0x00);
    EXPECT_EQ(b.channel.volume, 39);
    EXPECT_EQ(b.channel.volume_slide_memory, 0x30);

    // A fresh channel has memory 0, so A00 has nothing to slide by.
    Bench fresh;  // A00 with no memory: nothing moves, the bit is still set
    fresh.channel.volume = 40;
    fresh.later_tick(1, EFFECT_VOLUME_SLIDE, 0x00);
    EXPECT_EQ(fresh.channel.volume, 40);
    EXPECT_EQ(fresh.channel.update_flags, UPDATE_VOLUME);
}

// Table of modes 0..F from volume 40, using interval 1 so tick 1 retriggers. Modes 1 to 5 subtract
// 1, 2, 4, 8 and 16, and 6 and 7 give 2/3 and 1/2. Modes 9 to D add the same steps, E gives 3/2,
// and F doubles with a clamp to 64. Modes 0 and 8 keep the volume. Only mode 0 leaves the volume
// bit off.
TEST(MultiRetrigger, VolumeModes) {
    // volume 40 retriggered once by R<mode>1
    const int32_t from_40[16] = {40, 39, 38, 36, 32, 24, 26, 20, 40, 41, 42, 44, 48, 56, 60, 64};
    for (uint8_t mode = 0; mode < 16; ++mode) {
        Bench b;
        b.channel.volume = 40;
        b.row_tick(EFFECT_MULTI_RETRIGGER, static_cast<uint8_t>(mode << 4 | 1));
        EXPECT_EQ(b.channel.update_flags, 0) << "nothing on tick 0";
        b.later_tick(1, EFFECT_MULTI_RETRIGGER, 0);
        EXPECT_EQ(b.channel.volume, from_40[mode]) << "mode " << int(mode);
        const uint8_t flags = mode == 0 ? UPDATE_TRIGGER : UPDATE_TRIGGER | UPDATE_VOLUME;
        EXPECT_EQ(b.channel.update_flags, flags) << "mode " << int(mode);
    }
    struct Limit {
        uint8_t mode;
        int32_t volume, result;
    };
    // Clamping depends on the mode. Mode 0 keeps 80 untouched, but mode 8 brings 80 down to 64.
    // Modes 5, 6 and 7 never go below 0, even from a negative volume.
    const Limit limits[] = {{0, 80, 80}, {8, 80, 64}, {5, 3, 0}, {6, -3, 0}, {7, -3, 0}, {15, 40, 64}};
    for (const Limit& l : limits) {
        Bench b;
        b.channel.volume = l.volume;
        b.row_tick(EFFECT_MULTI_RETRIGGER, static_cast<uint8_t>(l.mode << 4 | 1));
        b.later_tick(1, EFFECT_MULTI_RETRIGGER, 0);
        EXPECT_EQ(b.channel.volume, l.result) << "mode " << int(l.mode) << " from " << l.volume;
    }

    // R03 then R50: the interval follows the new y of 0, while the nonzero mode is stored. Tick 3,
    // which R03's interval would have hit, therefore triggers nothing.
    Bench b;  // R50 keeps the interval 0: no retrigger, but the mode is taken
    b.row_tick(EFFECT_MULTI_RETRIGGER, 0x03);
    b.row_tick(EFFECT_MULTI_RETRIGGER, 0x50);
    EXPECT_EQ(b.channel.retrig_volume_mode, 5);
    EXPECT_EQ(b.channel.retrig_interval, 0);
    b.later_tick(3, EFFECT_MULTI_RETRIGGER, 0);
    EXPECT_EQ(b.channel.update_flags, 0);
}

// Each effect keeps its own memory of its last nonzero parameter. Fine slides move 4 per unit, so
// E13 and E10 each take 12 off the period. Extra fine slides move 1 per unit, so X13 and X10 take
// 3 each, and X22 and X20 add 2 each. X3y changes nothing.
TEST(RowTick, MemoriesKeepTheLastNonZeroParameter) {
    Bench b;
    b.channel.period = 4000;
    b.row_tick(EFFECT_EXTENDED, 0x13);  // E13
    b.row_tick(EFFECT_EXTENDED, 0x10);
    EXPECT_EQ(b.channel.period, 4000 - 24);
    b.row_tick(EFFECT_EXTENDED, 0x25);  // E25, its own memory
    b.row_tick(EFFECT_EXTENDED, 0x20);
    EXPECT_EQ(b.channel.period, 4000 - 24 + 40);
    b.row_tick(EFFECT_EXTRA_FINE_PORTAMENTO, 0x13);  // X13: a quarter of E13
    b.row_tick(EFFECT_EXTRA_FINE_PORTAMENTO, 0x10);
    b.row_tick(EFFECT_EXTRA_FINE_PORTAMENTO, 0x22);
    b.row_tick(EFFECT_EXTRA_FINE_PORTAMENTO, 0x20);
    b.row_tick(EFFECT_EXTRA_FINE_PORTAMENTO, 0x35);  // X3y does nothing
    EXPECT_EQ(b.channel.period, 4000 - 24 + 40 - 6 + 4);
    EXPECT_EQ(b.channel.fine_porta_up_memory, 3);
    EXPECT_EQ(b.channel.extra_fine_porta_up_memory, 3);

    // EAy and EBy share one memory and act on the row tick, clamped to 0..64. 60 + 6 is 64, EB0
    // reuses the 6 to reach 58, and four EBF reach 0.
    b.channel.volume = 60;
    b.row_tick(EFFECT_EXTENDED, 0xA6);  // EA6: to 64 at most
    EXPECT_EQ(b.channel.volume, 64);
    b.row_tick(EFFECT_EXTENDED, 0xB0);  // EB0 uses EA6's memory
    EXPECT_EQ(b.channel.volume, 58);
    b.row_tick(EFFECT_EXTENDED, 0xBF);
    b.row_tick(EFFECT_EXTENDED, 0xBF);
    b.row_tick(EFFECT_EXTENDED, 0xBF);
    b.row_tick(EFFECT_EXTENDED, 0xBF);
    EXPECT_EQ(b.channel.volume, 0);

    // Vibrato and tremolo store each nonzero nibble on its own. 4x0 changes only the speed, and
    // 703 changes only the depth.
    b.row_tick(EFFECT_VIBRATO, 0x37);
    b.row_tick(EFFECT_VIBRATO, 0x00);
    b.row_tick(EFFECT_VIBRATO, 0x50);  // 4x0 keeps the depth
    EXPECT_EQ(b.channel.vibrato_speed, 5);
    EXPECT_EQ(b.channel.vibrato_depth, 7);
    b.row_tick(EFFECT_TREMOLO, 0x24);
    b.row_tick(EFFECT_TREMOLO, 0x03);
    EXPECT_EQ(b.channel.tremolo_speed, 2);
    EXPECT_EQ(b.channel.tremolo_depth, 3);

    // 3xx takes its target from note_period and keeps the nonzero speed. 5xy stores its parameter
    // as volume slide memory and leaves the porta speed at 9.
    b.channel.note_period = 3000;
    b.row_tick(EFFECT_TONE_PORTAMENTO, 0x09);
    b.row_tick(EFFECT_TONE_PORTAMENTO, 0x00);
    b.row_tick(EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, 0x42);  // 5xy is a volume slide parameter, not a speed
    EXPECT_EQ(b.channel.tone_porta_speed, 9);
    EXPECT_EQ(b.channel.porta_target_period, 3000);
    EXPECT_EQ(b.channel.volume_slide_memory, 0x42);

    b.row_tick(EFFECT_PORTAMENTO_UP, 0x21);
    b.row_tick(EFFECT_PORTAMENTO_UP, 0x00);
    b.row_tick(EFFECT_PORTAMENTO_DOWN, 0x12);
    b.row_tick(EFFECT_PORTAMENTO_DOWN, 0x00);
    b.row_tick(EFFECT_GLOBAL_VOLUME_SLIDE, 0x31);
    b.row_tick(EFFECT_GLOBAL_VOLUME_SLIDE, 0x00);
    EXPECT_EQ(b.channel.porta_up_memory, 0x21);
    EXPECT_EQ(b.channel.porta_down_memory, 0x12);
    EXPECT_EQ(b.replayer.global_volume_slide_memory, 0x31);
}

// Each case starts from the flags a note cell leaves. 8xx and E8y set the panning bit, and E8C
// sets the panning to 12 * 16 = 192. Cxx stores 80 without clamping. P10 sets the panning bit but
// moves nothing on tick 0. 3xx and 5xy clear the trigger and frequency bits, leaving only the
// volume bit.
TEST(RowTick, SettingsAndTheirUpdateBits) {
    struct Case {
        uint8_t effect, parameter;
        int32_t volume, panning;
        uint8_t flags;
    };
    // starting from volume 32, panning 100 and the bits of a note cell
    const uint8_t note_bits = UPDATE_TRIGGER | UPDATE_FREQUENCY | UPDATE_VOLUME;
    const Case cases[] = {
        {EFFECT_SET_PANNING, 0xF0, 32, 0xF0, note_bits | UPDATE_PANNING},
        {EFFECT_SET_VOLUME, 0x50, 80, 100, note_bits},  // Cxx is not clamped
        {EFFECT_EXTENDED, 0x8C, 32, 192, note_bits | UPDATE_PANNING},
        {EFFECT_PANNING_SLIDE, 0x00, 32, 100, note_bits},  // P00 does not set the panning bit on tick 0
        {EFFECT_PANNING_SLIDE, 0x10, 32, 100, note_bits | UPDATE_PANNING},
        {EFFECT_TONE_PORTAMENTO, 0x00, 32, 100, UPDATE_VOLUME},
        {EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, 0x00, 32, 100, UPDATE_VOLUME},
        {EFFECT_ARPEGGIO, 0x37, 32, 100, note_bits},
        {EFFECT_KEY_OFF, 0x00, 32, 100, note_bits},
    };
    for (const Case& c : cases) {
        Bench b;
        b.channel.volume = 32;
        b.channel.panning = 100;
        b.channel.update_flags = note_bits;
        b.row_tick(c.effect, c.parameter);
        SCOPED_TRACE(testing::Message() << int(c.effect) << "/" << std::hex << int(c.parameter));
        EXPECT_EQ(b.channel.volume, c.volume);
        EXPECT_EQ(b.channel.panning, c.panning);
        EXPECT_EQ(b.channel.update_flags, c.flags);
        EXPECT_EQ(b.channel.period_offset, 0);
    }

    // E4y writes the low nibble of waveform_control and E7y the high one, each keeping the other
    // nibble.
    Bench b;
    b.row_tick(EFFECT_EXTENDED, 0x4F);
    b.row_tick(EFFECT_EXTENDED, 0x76);
    EXPECT_EQ(b.channel.waveform_control, 0x6F);
    b.row_tick(EFFECT_EXTENDED, 0x41);
    EXPECT_EQ(b.channel.waveform_control, 0x61);

    // Gxx clamps to 64, so 0x41 stores 64, and it sets the channel's volume bit.
    b.replayer.global_volume = 192;
    b.row_tick(EFFECT_GLOBAL_VOLUME, 0x41);
    EXPECT_EQ(b.replayer.global_volume, 64);
    b.row_tick(EFFECT_GLOBAL_VOLUME, 0x20);
    EXPECT_EQ(b.replayer.global_volume, 32);
    EXPECT_EQ(b.channel.update_flags, UPDATE_VOLUME);

    // Below 0x20 the parameter becomes the speed, 0 included. From 0x20 up it becomes the bpm and
    // the speed is left alone.
    b.row_tick(EFFECT_SPEED_TEMPO, 0x1F);
    EXPECT_EQ(b.replayer.speed, 31);
    b.row_tick(EFFECT_SPEED_TEMPO, 0x00);
    EXPECT_EQ(b.replayer.speed, 0);
    b.row_tick(EFFECT_SPEED_TEMPO, 0x20);
    EXPECT_EQ(b.replayer.speed, 0);
    EXPECT_EQ(b.replayer.bpm, 32);

    // Txy stores x + 1 and y + 1, and the row tick runs one tremor step, moving the counter from 1
    // to 2.
    b.channel.tremor_counter = 1;
    b.row_tick(EFFECT_TREMOR, 0x12);
    EXPECT_EQ(b.channel.tremor_on_ticks, 2);
    EXPECT_EQ(b.channel.tremor_off_ticks, 3);
    EXPECT_EQ(b.channel.tremor_counter, 2) << "tick 0 counts as a tremor tick";

    // EEy delays by speed * y ticks: 4 * 3 = 12.
    b.replayer.speed = 4;
    b.row_tick(EFFECT_EXTENDED, 0xE3);
    EXPECT_EQ(b.replayer.pattern_delay_ticks, 12);
}

// Dxy reads x * 10 + y. 0x1F gives 10 + 15 = 25, and 0x64 gives 64, which becomes row 0. The order
// moves to order_position + 1, wrapping to 0 at song_length, so 3 becomes 0. After a jump already
// seen in the row, the jump's order is kept. Bxx sets the order, row 0 and jump_seen, and any
// target at or past song_length becomes 0.
TEST(RowTick, PatternJumpsAndBreaks) {
    struct Case {
        int32_t order_position;
        uint8_t effect, parameter;
        bool jump_seen;
        int32_t next_order, next_row;
    };
    const Case cases[] = {
        {0, EFFECT_PATTERN_BREAK, 0x0A, false, 1, 10},
        {0, EFFECT_PATTERN_BREAK, 0x10, false, 1, 10},
        {0, EFFECT_PATTERN_BREAK, 0x1F, false, 1, 25},
        {0, EFFECT_PATTERN_BREAK, 0x64, false, 1, 0},
        {3, EFFECT_PATTERN_BREAK, 0x05, false, 0, 5},  // past the last order: position 0
        {0, EFFECT_PATTERN_BREAK, 0x05, true, 2, 5},   // after B02 in an earlier channel
        {1, EFFECT_POSITION_JUMP, 0x02, false, 2, 0},
        {1, EFFECT_POSITION_JUMP, 0x04, false, 0, 0},  // at or past song_length: 0
    };
    for (const Case& c : cases) {
        Bench b;
        b.replayer.order_position = c.order_position;
        // 2 stands for the order stored by an earlier channel's B02; otherwise -1 means no target
        // yet.
        b.replayer.next_order = c.jump_seen ? 2 : -1;
        b.replayer.next_row = -1;
        b.pass.jump_seen = c.jump_seen;
        b.row_tick(c.effect, c.parameter);
        SCOPED_TRACE(testing::Message() << int(c.effect) << "/" << std::hex << int(c.parameter));
        EXPECT_EQ(b.replayer.next_order, c.next_order);
        EXPECT_EQ(b.replayer.next_row, c.next_row);
        EXPECT_EQ(b.pass.jump_seen, c.jump_seen || c.effect == EFFECT_POSITION_JUMP);
    }
}

// Lxx places the clock on the volume envelope and finds the segment holding it. point is the
// segment's end point, value is interpolated, and fixed and step are in 16.16. From (0, 64) to (4,
// 32) the step is -8 << 16 per tick, so clock 3 gives 64 - 24 = 40.
TEST(RowTick, EnvelopePositionInsideAndPastTheEnvelope) {
    struct Case {
        uint8_t parameter;
        int32_t point, clock, value, fixed, step;
        uint8_t done;
    };
    // points (0, 64), (4, 32), (8, 0)
    const Case cases[] = {
        {0, 1, 0, 64, 64 << 16, -524288, 0},
        {3, 1, 3, 40, (64 << 16) - 3 * 524288, -524288, 0},
        {4, 1, 4, 32, 32 << 16, -524288, 0},
        {6, 2, 6, 16, 16 << 16, -524288, 0},
        {8, 2, 8, 0, 0, -524288, 0},
        {9, 2, 99, 0, 99, 99, 1},  // past the last point: only point, value and done change
    };
    // The 99s and done = 1 are planted so that each case shows which of them Lxx overwrites.
    for (const Case& c : cases) {
        Bench b;
        b.instrument.volume_envelope_flags = ENVELOPE_ON;
        b.instrument.volume_point_count = 3;
        b.instrument.volume_envelope[0] = {0, 64};
        b.instrument.volume_envelope[1] = {4, 32};
        b.instrument.volume_envelope[2] = {8, 0};
        b.channel.volume_env.tick = 99;
        b.channel.volume_env.fixed = 99;
        b.channel.volume_env.step = 99;
        b.channel.volume_env.done = 1;
        b.channel.panning_env.tick = 7;
        b.row_tick(EFFECT_ENVELOPE_POSITION, c.parameter);
        SCOPED_TRACE(int(c.parameter));
        EXPECT_EQ(b.channel.volume_env.point, c.point);
        EXPECT_EQ(b.channel.volume_env.tick, c.clock);
        EXPECT_EQ(b.channel.volume_env.value, c.value);
        EXPECT_EQ(b.channel.volume_env.fixed, c.fixed);
        EXPECT_EQ(b.channel.volume_env.step, c.step);
        EXPECT_EQ(b.channel.volume_env.done, c.done);
        EXPECT_EQ(b.channel.panning_env.tick, 7);
        EXPECT_EQ(b.channel.update_flags, 0);
    }

    // Without ENVELOPE_ON in the flags, nothing moves even with points present.
    Bench off;  // the envelope is off: Lxx does nothing
    off.instrument.volume_point_count = 3;
    off.channel.volume_env.value = 64;
    off.row_tick(EFFECT_ENVELOPE_POSITION, 5);
    EXPECT_EQ(off.channel.volume_env.value, 64);
    EXPECT_EQ(off.channel.volume_env.point, 0);

    // a first point after tick 0 (no tracker writes one): before it, Lxx puts the clock on it
    Bench late;
    late.instrument.volume_envelope_flags = ENVELOPE_ON;
    late.instrument.volume_point_count = 2;
    late.instrument.volume_envelope[0] = {600, 10};
    late.instrument.volume_envelope[1] = {601, 64};
    // Effect number 21 with parameter 0 at a clock before the first point. The clock is moved to
    // 600 with value 10, and the step is (64 - 10) / (601 - 600) per tick in 16.16.
    late.row_tick(21, 0);
    EXPECT_EQ(late.channel.volume_env.tick, 600);
    EXPECT_EQ(late.channel.volume_env.value, 10);
    EXPECT_EQ(late.channel.volume_env.fixed, 10 << 16);
    EXPECT_EQ(late.channel.volume_env.step, 54 << 16);
}

// The offset is the parameter * 256. It must lie below loop_start + loop_length, so 512 passes
// against 513 but fails against exactly 512. Past that end the voice's offset becomes 0, and the
// trigger bit is swapped for the rewind bit, keeping frequency.
TEST(RowTick, SampleOffsetWithinOrBeyondTheLoopEnd) {
    struct Case {
        uint32_t loop_start, loop_length;
        uint8_t parameter;
        uint32_t start_offset;
        uint8_t flags;
    };
    const uint8_t note_bits = UPDATE_TRIGGER | UPDATE_FREQUENCY;
    const Case cases[] = {
        {0, 600, 0x02, 512, note_bits},
        {0, 512, 0x02, 0, UPDATE_FREQUENCY | UPDATE_REWIND},
        {400, 113, 0x02, 512, note_bits},  // below loop start + length
        {0, 600, 0x00, 256, note_bits},    // 900 takes the memory, set to 1 beforehand
        {0, 0, 0x01, 0, UPDATE_FREQUENCY | UPDATE_REWIND},
    };
    for (const Case& c : cases) {
        Bench b;
        b.sample.loop_start = c.loop_start;
        b.sample.loop_length = c.loop_length;
        // Memory 1, so 900 gives 256.
        b.channel.sample_offset_memory = 1;
        b.channel.update_flags = note_bits;
        b.row_tick(EFFECT_SAMPLE_OFFSET, c.parameter);
        SCOPED_TRACE(testing::Message() << c.loop_start << "+" << c.loop_length << " 9" << int(c.parameter));
        EXPECT_EQ(b.voice.start_offset, c.start_offset);
        EXPECT_EQ(b.channel.update_flags, c.flags);
    }
}

// Letters without an effect, EFFECT_COUNT and 255 lie beyond the named effects. E0y, E3y, EFy, E9y
// and ECy do nothing on tick 0 either. Each must leave every field of state() as it was.
TEST(RowTick, EffectsWithoutMeaningDoNothing) {
    const uint8_t effects[] = {EFFECT_I, EFFECT_J, EFFECT_M, EFFECT_N, EFFECT_O, EFFECT_Q,     EFFECT_S,
                               EFFECT_U, EFFECT_V, EFFECT_W, EFFECT_Y, EFFECT_Z, EFFECT_COUNT, 255};
    const uint8_t extended[] = {0x0F, 0x3F, 0xFF, 0x9F, 0xCF};  // E9y and ECy act on later ticks only
    std::vector<std::pair<uint8_t, uint8_t>> cells;
    for (uint8_t effect : effects) cells.push_back({effect, 0xFF});
    for (uint8_t parameter : extended) cells.push_back({EFFECT_EXTENDED, parameter});
    for (auto [effect, parameter] : cells) {
        Bench b;
        b.channel.volume = 40;
        b.channel.period = 4000;
        b.channel.panning = 128;
        b.replayer.global_volume = 50;
        const std::vector<int32_t> before = b.state();
        b.row_tick(effect, parameter);
        EXPECT_EQ(b.state(), before) << int(effect) << "/" << std::hex << int(parameter);
    }
}

// Tick-0 effects run on tick 2 with parameters 00, 12 and FF must change nothing. The volume
// envelope is switched on with a point at 10, so Lxx would have something to move.
TEST(LaterTick, EffectsThatActOnlyOnTickZeroDoNothing) {
    const uint8_t effects[] = {EFFECT_SET_PANNING,
                               EFFECT_SAMPLE_OFFSET,
                               EFFECT_POSITION_JUMP,
                               EFFECT_SET_VOLUME,
                               EFFECT_PATTERN_BREAK,
                               EFFECT_SPEED_TEMPO,
                               EFFECT_GLOBAL_VOLUME,
                               EFFECT_KEY_OFF,
                               EFFECT_ENVELOPE_POSITION,
                               EFFECT_EXTRA_FINE_PORTAMENTO,
                               EFFECT_I,
                               EFFECT_J,
                               EFFECT_M,
                               EFFECT_O,
                               EFFECT_Q,
                               EFFECT_S,
                               EFFECT_U,
                               EFFECT_Z};
    for (uint8_t effect : effects) {
        for (uint8_t parameter : {uint8_t(0x00), uint8_t(0x12), uint8_t(0xFF)}) {
            Bench b;
            b.channel.volume = 40;
            b.channel.period = 4000;
            b.channel.panning = 128;
            b.replayer.global_volume = 50;
            b.instrument.volume_envelope_flags = ENVELOPE_ON;
            b.instrument.volume_point_count = 2;
            b.instrument.volume_envelope[1] = {10, 64};
            const std::vector<int32_t> before = b.state();
            b.later_tick(2, effect, parameter);
            b.replayer.tick = 0;
            EXPECT_EQ(b.state(), before) << int(effect) << "/" << std::hex << int(parameter);
        }
    }
    // Every extended subcommand except E9y, ECy and EDy, which act on later ticks, must stay quiet
    // on tick 2.
    const uint8_t quiet_extended[] = {0x0F, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F,
                                      0x7F, 0x8F, 0xAF, 0xBF, 0xEF, 0xFF};
    for (uint8_t parameter : quiet_extended) {
        Bench b;
        b.channel.volume = 40;
        b.channel.period = 4000;
        const std::vector<int32_t> before = b.state();
        b.later_tick(2, EFFECT_EXTENDED, parameter);
        b.replayer.tick = 0;
        EXPECT_EQ(b.state(), before) << std::hex << int(parameter);
    }
}
