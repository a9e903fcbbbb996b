// The voice update: volume, panning and pitch handed to the mixer voice, the note start with
// its hand-over to the partner voice, and the rewind.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/timing.h"
#include "mixer/voice.h"
#include "replay/replay.h"
#include "tests/support/replay_harness.h"

using namespace dravo;

namespace {

// Drives channel_update_voice directly on one channel bound to mixer voice 3, with no harness.
// Each test raises the flags it wants handled and reads the mixer voices afterwards.
struct VoiceFixture : testing::Test {
    Song song{};  // dravo's own behaviour
    Replayer replayer{};
    Sample sample{};
    Channel channel{};
    void SetUp() override {
        // Resets the mixer before the fields below are set; after it the voices are idle, which
        // the trigger tests rely on.
        mixer_reset(&replayer.mixer);
        replayer.global_volume = 64;
        sample.number = 1;
        sample.length = 64;
        sample.loop_length = 64;
        sample.loop_mode = LOOP_NONE;
        // In the tests below, voice 3's partner for the hand-over is voice 35, 32 above it.
        channel.voice = 3;
        // Period 4608 with no offset plays at 8363 Hz, as PitchFromThePeriod shows.
        channel.period = 4608;
        channel.volume = 64;
        // Envelope 64, fade-out 65536 and global volume 64 are all full scale, so volume 64 mixes
        // to 128.
        channel.volume_env.value = 64;
        channel.fadeout_volume = 65536;
        channel.panning = 128;
        // Panning envelope 32 is its centre, which leaves panning 128 unchanged.
        channel.panning_env.value = 32;
    }
    void update(uint8_t flags) {
        channel.update_flags = flags;
        // Output rate 44100 Hz, the same rate expected_fraction divides by.
        channel_update_voice(&replayer, &channel, &sample, 44100);
    }
};

uint32_t expected_fraction(uint64_t frequency) {
    // The step's fractional part in 32-bit fixed point: the remainder of frequency over 44100,
    // shifted up 32 bits and divided by 44100. For 8363 Hz this gives 814485521.
    return static_cast<uint32_t>(((frequency % 44100) << 32) / 44100);
}

}  // namespace

using ReplayVoice = VoiceFixture;

TEST_F(ReplayVoice, VolumeScalesByEnvelopeFadeOutAndGlobalVolume) {
    struct Case {
        int32_t volume, offset, envelope, fadeout, global;
        int32_t expected;
    };
    // The mixed volume is volume plus offset, times envelope over 64, fade-out over 65536 and
    // global volume over 64, scaled so that full scale is 127.5, then rounded with ties to even.
    // For example, 40 after the -24 offset gives 79.6875, so 80.
    const Case cases[] = {
        {64, 0, 64, 65536, 64, 128},   // 127.5: ties to even
        {64, 0, 64, 65536, 192, 382},  // 382.5: ties to even
        {80, 0, 64, 65536, 64, 159},   // C50 is not clamped
        {64, -24, 64, 65536, 64, 80}, {64, 0, 32, 65536, 64, 64},
        {64, 0, 64, 32768, 64, 64},   {64, -64, 64, 65536, 64, 0},
    };
    for (const Case& c : cases) {
        channel.volume = c.volume;
        channel.volume_offset = c.offset;
        channel.volume_env.value = c.envelope;
        channel.fadeout_volume = c.fadeout;
        replayer.global_volume = c.global;
        update(UPDATE_VOLUME);
        const Voice& v = replayer.mixer.voices[3];
        EXPECT_EQ(v.mix_volume, c.expected)
            << c.volume << " " << c.offset << " " << c.envelope << " " << c.fadeout << " " << c.global;
        // The mix volume and the plain volume field receive the same value.
        EXPECT_EQ(v.volume, c.expected);
    }
}

TEST_F(ReplayVoice, VolumeTargetsUseThePanningTheVoiceHas) {
    // Only the volume flag is raised, so the left and right split uses the panning already in the
    // voice.
    replayer.mixer.voices[3].mix_panning = 128;
    update(UPDATE_VOLUME);
    // Mix volume 128 at panning 128 splits into 64 and 63; at panning 255 all of it goes left.
    EXPECT_EQ(replayer.mixer.voices[3].target_left, 64);
    EXPECT_EQ(replayer.mixer.voices[3].target_right, 63);
    replayer.mixer.voices[3].mix_panning = 255;
    update(UPDATE_VOLUME);
    EXPECT_EQ(replayer.mixer.voices[3].target_left, 128);
    EXPECT_EQ(replayer.mixer.voices[3].target_right, 0);
}

TEST_F(ReplayVoice, PanningFollowsTheEnvelopeByWholeSteps) {
    struct Case {
        int32_t panning, envelope, expected;
    };
    // Panning moves by (envelope - 32) times a step of (128 - |panning - 128|) / 32, truncated,
    // and is then limited to 0 to 255. Panning 200 has a step of 56 / 32 = 1 per unit, so envelope
    // 33 gives 201.
    const Case cases[] = {
        {128, 32, 128}, {128, 0, 0},   {128, 64, 255},  // 256 limited to 255
        {20, 0, 20},    {20, 64, 20},                   // near the edges the envelope has no room
        {100, 40, 124},                                 // (128 - 28) / 32 = 3 per envelope unit
        {200, 33, 201}, {255, 0, 255}, {300, 32, 255}, {-9, 32, 0},
    };
    for (const Case& c : cases) {
        channel.panning = c.panning;
        channel.panning_env.value = c.envelope;
        // At mix volume 255 the left target equals the panning and the right target its
        // complement, so the targets show the panning directly.
        replayer.mixer.voices[3].mix_volume = 255;
        update(UPDATE_PANNING);
        const Voice& v = replayer.mixer.voices[3];
        EXPECT_EQ(v.mix_panning, c.expected) << c.panning << " with envelope " << c.envelope;
        EXPECT_EQ(v.panning, c.expected);
        EXPECT_EQ(v.target_left, c.expected);
        EXPECT_EQ(v.target_right, 255 - c.expected);
    }
}

TEST_F(ReplayVoice, VolumeAndPanningTogetherTakeTheNewValuesForTheTargets) {
    // The old panning and volume are both 0; the targets only come out as 128 and 0 if the new
    // panning 255 and the new volume 128 are used together.
    replayer.mixer.voices[3].mix_panning = 0;
    replayer.mixer.voices[3].mix_volume = 0;
    channel.panning = 255;
    update(UPDATE_VOLUME | UPDATE_PANNING);
    EXPECT_EQ(replayer.mixer.voices[3].target_left, 128);
    EXPECT_EQ(replayer.mixer.voices[3].target_right, 0);
}

TEST_F(ReplayVoice, PitchFromThePeriod) {
    struct Case {
        int32_t period, offset, frequency;
        int32_t step_whole;
        uint64_t step_from;  // the frequency the step is worked out from
    };
    // Each 768 period units lower doubles the frequency from 8363 Hz at period 4608. Period 3840
    // gives 16726 and 2304 gives 66904, whose whole step 66904 / 44100 is 1.
    const Case cases[] = {
        {4608, 0, 8363, 0, 8363},
        {4608, 64, 8860, 0, 8860},       // a positive offset raises the pitch a semitone
        {3840, 0, 16726, 0, 16726},      // an octave up
        {2304, 0, 66904, 1, 66904},      // past the output rate
        {4608 + 768, 0, 4182, 0, 4182},  // 4181.5: ties to even
        {10000, 0, 64, 0, 100},          // below 100 Hz the step is the 100 Hz one
    };
    for (const Case& c : cases) {
        channel.period = c.period;
        channel.period_offset = c.offset;
        update(UPDATE_FREQUENCY);
        const Voice& v = replayer.mixer.voices[3];
        EXPECT_EQ(v.frequency, c.frequency) << c.period << " + " << c.offset;
        EXPECT_EQ(v.step_whole, c.step_whole);
        EXPECT_EQ(v.step_fraction, expected_fraction(c.step_from));
    }
    channel.period = 4608;
    channel.period_offset = 0;
    update(UPDATE_FREQUENCY);
    // Back at the base pitch, the fraction is checked against the literal value for 8363 Hz.
    EXPECT_EQ(replayer.mixer.voices[3].step_fraction, 814485521u);
}

TEST_F(ReplayVoice, PeriodSumOfZeroLeavesThePitch) {
    // The first update sets 8363 Hz; the next period and offset add to 0, and the frequency stays.
    update(UPDATE_FREQUENCY);
    channel.period = 100;
    channel.period_offset = -100;
    update(UPDATE_FREQUENCY | UPDATE_VOLUME);
    EXPECT_EQ(replayer.mixer.voices[3].frequency, 8363);
    EXPECT_EQ(replayer.mixer.voices[3].step_fraction, 814485521u);
    // Afterwards only the volume flag is left in the channel.
    EXPECT_EQ(channel.update_flags, UPDATE_VOLUME);
}

TEST_F(ReplayVoice, TriggerOnAnIdleVoiceStartsInPlace) {
    Voice& v = replayer.mixer.voices[3];
    // Leftover state from an earlier note, all of which the trigger must overwrite.
    v.start_offset = 20;
    v.position = 50;
    v.position_fraction = 7;
    v.direction = DIRECTION_BACKWARD;
    v.current_left = 999;
    v.ramp_remaining = 5;
    // With voice 3 idle, the channel stays on voice 3 and the partner voice 35 stays idle.
    update(UPDATE_TRIGGER);
    EXPECT_EQ(channel.voice, 3);
    EXPECT_EQ(v.sample, sample.number);
    EXPECT_EQ(v.position, 20);
    EXPECT_EQ(v.position_fraction, 0u);
    EXPECT_EQ(v.direction, DIRECTION_FORWARD);
    EXPECT_EQ(v.start_offset, 0u);
    EXPECT_EQ(v.current_left, 0);
    EXPECT_EQ(v.ramp_remaining, 0);
    EXPECT_EQ(replayer.mixer.voices[35].sample, voice_idle);

    // an offset at or past the loop end starts from 0
    v.sample = voice_idle;
    // Start offset 64 equals the end of the 64-frame loop, so the note starts from position 0.
    v.start_offset = 64;
    update(UPDATE_TRIGGER);
    EXPECT_EQ(v.position, 0);
}

TEST_F(ReplayVoice, TriggerOnASoundingVoiceHandsOverToThePartner) {
    Sample old_sample = sample;
    old_sample.number = 2;
    Voice& old_voice = replayer.mixer.voices[3];
    // The first trigger on the idle voice; from here on voice 3 sounds.
    update(UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PANNING | UPDATE_FREQUENCY);
    // Voice 3 now plays another sample, with position and ramp state that the hand-over must leave
    // alone.
    old_voice.sample = old_sample.number;
    old_voice.position = 40;
    old_voice.current_left = 5000;
    old_voice.start_offset = 12;  // a sample offset stored on this row
    channel.volume = 32;
    // A second start while voice 3 sounds moves the channel to voice 35. Voice 35 takes a copy of
    // voice 3's record, then the new sample, the stored start offset as its position, and fresh
    // ramp state.
    update(UPDATE_TRIGGER | UPDATE_VOLUME);

    Voice& copy = replayer.mixer.voices[35];
    EXPECT_EQ(channel.voice, 35);
    EXPECT_EQ(copy.index, 35);
    EXPECT_EQ(copy.sample, sample.number);
    EXPECT_EQ(copy.position, 12);
    EXPECT_EQ(copy.start_offset, 0u);
    EXPECT_EQ(copy.current_left, 0);
    EXPECT_EQ(copy.step_fraction, 814485521u);  // carried over from the old record
    EXPECT_EQ(copy.mix_panning, 128);
    // Volume 32 gives 63.75, rounded to 64, and at panning 128 the left target is 32.
    EXPECT_EQ(copy.mix_volume, 64);
    EXPECT_EQ(copy.target_left, 32);

    // the old note keeps playing from where it was, its gains heading for silence
    EXPECT_EQ(old_voice.index, 3);
    EXPECT_EQ(old_voice.sample, old_sample.number);
    EXPECT_EQ(old_voice.position, 40);
    EXPECT_EQ(old_voice.current_left, 5000);
    EXPECT_EQ(old_voice.volume, 0);
    EXPECT_EQ(old_voice.mix_volume, 0);
    EXPECT_EQ(old_voice.target_left, 0);
    EXPECT_EQ(old_voice.target_right, 0);

    // the next start while the copy sounds goes back to voice 3
    update(UPDATE_TRIGGER);
    EXPECT_EQ(channel.voice, 3);
    EXPECT_EQ(old_voice.index, 3);
    EXPECT_EQ(old_voice.mix_volume, 64);
    EXPECT_EQ(copy.mix_volume, 0);
}

TEST_F(ReplayVoice, RewindGoesBackToTheStartWithoutStartingAnything) {
    Voice& v = replayer.mixer.voices[3];
    update(UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PANNING | UPDATE_FREQUENCY);
    v.position = 30;
    v.position_fraction = 99;
    v.start_offset = 5;
    v.current_left = 700;
    v.direction = DIRECTION_BACKWARD;  // inside a ping-pong loop
    // A rewind only, with no trigger flag.
    update(UPDATE_REWIND);
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(v.position_fraction, 0u);
    EXPECT_EQ(v.start_offset, 0u);
    EXPECT_EQ(v.direction, DIRECTION_FORWARD);  // so it cannot run back before its data
    EXPECT_EQ(v.sample, sample.number);
    // The ramp value and the mix volume stay as they were, so the note carries on without a new
    // start.
    EXPECT_EQ(v.current_left, 700);
    EXPECT_EQ(v.mix_volume, 128);
    EXPECT_EQ(channel.voice, 3);
}

TEST(ReplayVoiceExp2, RoundsToSinglePrecision) {
    // Whole, half and fractional inputs of both signs; each result must equal the double exp2
    // rounded once to float.
    for (const float x : {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, -7.0208335f, 3.2513020f, -2.9986980f}) {
        EXPECT_EQ(exp2_float(x), static_cast<float>(std::exp2(static_cast<double>(x)))) << x;
    }
    EXPECT_EQ(exp2_float(0.0f), 1.0f);
    EXPECT_EQ(exp2_float(-2.0f), 0.25f);
}

// exp2_float scales by a power of two it builds itself rather than through trunc() and ldexp():
// the same bits for every period difference over 768, near and far (infinite and 0 included).
TEST(ReplayVoiceExp2, ScalesAsLdexpDoes) {
    // The reference splits off the integer part with trunc, takes exp2 of the fraction in double,
    // scales it with ldexp and rounds once to float.
    const auto through_ldexp = [](float x) {
        const float whole = std::trunc(x);
        return static_cast<float>(std::ldexp(std::exp2(static_cast<double>(x - whole)), static_cast<int>(whole)));
    };
    const auto check = [&](int64_t difference) {
        // The exponent for a period difference: the difference times the float constant,
        // multiplied in double and rounded once to float.
        const float x = static_cast<float>(static_cast<double>(difference) * static_cast<double>(0.0013020834f));
        const float expected = through_ldexp(x);
        // Bits are compared rather than values, so infinities, zeros and their signs must match
        // exactly.
        if (std::bit_cast<uint32_t>(exp2_float(x)) != std::bit_cast<uint32_t>(expected)) {
            ADD_FAILURE() << "period difference " << difference << ": " << exp2_float(x) << ", not " << expected;
            return false;
        }
        return true;
    };
    // Every difference within 200000 either way is checked, then a stride of 65521 across plus and
    // minus 2^32, where the result overflows to infinity or underflows to 0. The first mismatch
    // ends the test.
    for (int64_t difference = -200000; difference <= 200000; ++difference)
        if (!check(difference)) return;
    for (int64_t difference = -(int64_t{1} << 32); difference <= int64_t{1} << 32; difference += 65521)
        if (!check(difference)) return;
}

TEST(ReplayVoiceSong, SecondNoteMovesTheChannelToItsPartnerVoice) {
    SongSpec plan;
    // Four channels, with every note on channel 3, whose partner voice is 35.
    plan.channel_count = 4;
    plan.initial_speed = 1;
    plan.instruments = {InstrumentSpec{}};
    PatternSpec pattern;
    pattern.rows = 4;
    // Cells are row-major, four per row: index 3 is row 0, index 7 is row 1 and index 15 is row 3,
    // all on channel 3.
    pattern.cells.resize(16);
    pattern.cells[3] = cell(49, 1);
    pattern.cells[7] = cell(61, 1);
    pattern.cells[15] = cell(49, 1);
    plan.patterns = {pattern};
    ReplayHarness h(plan, 64);
    // At speed 1 every tick is a row tick.
    h.tick();
    EXPECT_EQ(h.channel(3).voice, 3);
    EXPECT_EQ(h.voice(3).mix_volume, 128);
    EXPECT_EQ(h.voice(3).frequency, 8363);
    // Row 1's note, arriving while voice 3 still sounds, moves channel 3 to voice 35. h.voice(3)
    // then reads the voice channel 3 now uses, while mixer voice 3's targets drop to 0.
    h.tick();
    EXPECT_EQ(h.channel(3).voice, 35);
    EXPECT_EQ(h.replayer.mixer.voices[3].target_left, 0);
    EXPECT_EQ(h.voice(3).frequency, 16726);
    EXPECT_EQ(h.voice(3).target_left, 64);
    // an idle voice (its sample ended) takes the next note in place
    h.replayer.mixer.voices[35].sample = voice_idle;
    // Row 2 is empty and row 3 holds note 49 again; with voice 35 idle, the channel stays on it.
    h.ticks(2);
    EXPECT_EQ(h.channel(3).voice, 35);
    EXPECT_EQ(h.voice(3).frequency, 8363);
}
