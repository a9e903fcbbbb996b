// The row tick: notes and their periods, instruments and key maps, the volume column,
// key-off, and the instrument reset.
#include <gtest/gtest.h>

#include <vector>

#include "replay/effects.h"
#include "replay/replay.h"
#include "song/effect.h"
#include "tests/support/replay_harness.h"

using namespace dravo;

namespace {

// Note value read as a key-off; notes above it are dropped, as NotesAboveKeyOffAreNoNotes checks.
constexpr uint8_t key_off = 97;

// Relative note and finetune feed the period; volume and panning are what the instrument reset
// copies into the channel.
SampleSpec sample_with(uint8_t volume, int8_t relative_note = 0, int8_t finetune = 0, uint8_t panning = 128) {
    SampleSpec sample;
    sample.volume = volume;
    sample.relative_note = relative_note;
    sample.finetune = finetune;
    sample.panning = panning;
    return sample;
}

InstrumentSpec instrument_with(std::vector<SampleSpec> samples) {
    InstrumentSpec instrument;
    // Samples fill the instrument's slots in order, so the first lands in slot 0.
    instrument.samples = std::move(samples);
    return instrument;
}

// One channel, speed 2, rows as given.
SongSpec rows_song(std::vector<InstrumentSpec> instruments, std::vector<Cell> rows) {
    SongSpec plan;
    // Speed 2 gives each row two ticks, so the row tick of row k is tick 2k + 1, counted from 1.
    plan.initial_speed = 2;
    plan.instruments = std::move(instruments);
    PatternSpec pattern;
    // The pattern has one row more than the cells, so the last given cell is followed by an empty
    // row of the same pattern.
    pattern.rows = static_cast<int>(rows.size()) + 1;
    pattern.cells = std::move(rows);
    plan.patterns = {pattern};
    return plan;
}

// The number a voice names the song's sample by.
uint16_t sample_number(int instrument, int slot) { return static_cast<uint16_t>(instrument * sample_slots + slot); }

}  // namespace

TEST(ReplayRow, NotePeriodFromRelativeNoteAndFinetune) {
    struct Case {
        uint8_t note;
        int8_t relative_note;
        int8_t finetune;
        int32_t period;
    };
    // The period is 7680 - 64 * (note - 1 + relative note) - finetune / 2 with C division. Note 49
    // gives 7680 - 64 * 48 = 4608, and finetune 100 takes 50 off that, giving 4558.
    const Case cases[] = {
        {49, 0, 0, 4608},
        {49, 0, -3, 4609},  // -3 / 2 truncates to -1
        {49, 0, 100, 4558},
        {49, 12, 0, 3840},
        {1, -1, 0, 7680 - 64 * 255},  // the real note wraps to 255
        {96, 0, -128, 7680 - 64 * 95 + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << int(c.note) << " relative " << int(c.relative_note)
                                        << " finetune " << int(c.finetune));
        ReplayHarness h(
            rows_song({instrument_with({sample_with(64, c.relative_note, c.finetune)})}, {cell(c.note, 1)}));
        h.tick();
        // The channel stores the note zero-based, one below the cell's note.
        EXPECT_EQ(h.channel().note, c.note - 1);
        EXPECT_EQ(h.channel().period, c.period);
        // Without a portamento, the period and the target period agree on the row tick.
        EXPECT_EQ(h.channel().note_period, c.period);
        EXPECT_EQ(h.voice().sample, sample_number(0, 0));
    }
}

TEST(ReplayRow, VolumeColumnAfterTheInstrumentReset) {
    ReplayHarness h(rows_song({instrument_with({sample_with(40)})}, {cell(49, 1, 0x20)}));
    h.tick();
    // The column value 0x20 sets volume 16 after the instrument reset has set the sample's 40, so
    // the column wins.
    EXPECT_EQ(h.channel().volume, 16);
}

TEST(ReplayRow, ToneportamentoCellKeepsNoteAndInstrumentButResetsFromTheOldSample) {
    // instrument 1: volume 40, relative note 0; instrument 2: volume 10, relative note 5
    ReplayHarness h(rows_song({instrument_with({sample_with(40)}), instrument_with({sample_with(10, 5)})},
                              {cell(49, 1, 0x18), cell(61, 2, 0, EFFECT_TONE_PORTAMENTO, 0x10)}));
    // The first row's column 0x18 sets volume 8 over the sample's 40.
    h.ticks(2);
    EXPECT_EQ(h.channel().volume, 8);
    // On row 1's row tick the tone portamento keeps note and instrument and works out its target
    // from note 61 on the sample already playing. The instrument byte still resets volume from
    // that sample.
    h.tick();
    EXPECT_EQ(h.channel().note, 48);
    EXPECT_EQ(h.channel().instrument_index, 0);
    EXPECT_EQ(h.channel().period, 4608);
    EXPECT_EQ(h.channel().note_period, 3840);  // note 61 on instrument 1's sample
    EXPECT_EQ(h.channel().volume, 40);         // reset from the sample that keeps playing
}

TEST(ReplayRow, VolumeColumnToneportamentoTakesTheNoteWithoutRetrigger) {
    ReplayHarness h(rows_song({instrument_with({sample_with(64)})}, {cell(49, 1), cell(61, 0, 0xF3)}));
    // Three ticks: row 0 takes two, and the third is row 1's row tick, where the column 0xF3 acts.
    h.ticks(3);
    const Channel& ch = h.channel();
    EXPECT_EQ(ch.note, 60);
    EXPECT_EQ(ch.period, 3840);
    EXPECT_EQ(ch.porta_target_period, 3840);
    // The column's low nibble times 16 is the portamento speed, so 3 gives 48.
    EXPECT_EQ(ch.tone_porta_speed, 48);
    EXPECT_EQ(ch.voice, 0);                 // no trigger: no hand-over to the partner voice
    EXPECT_EQ(h.voice().frequency, 16726);  // the new pitch is heard at once
}

TEST(ReplayRow, VolumeColumnTable) {
    struct Case {
        uint8_t byte;
        int32_t volume, panning;
        uint8_t flags;
        int vibrato_speed = 1, vibrato_depth = 2;
    };
    // channel before each byte: volume 40, panning 250, vibrato speed 1 and depth 2
    const Case cases[] = {
        {0x05, 40, 250, 0},
        {0x10, 0, 250, UPDATE_VOLUME},
        {0x50, 64, 250, UPDATE_VOLUME},
        {0x51, 40, 250, 0},
        {0x62, 38, 250, UPDATE_VOLUME},
        {0x8F, 25, 250, UPDATE_VOLUME},
        {0x75, 45, 250, UPDATE_VOLUME},
        {0x9F, 55, 250, UPDATE_VOLUME},
        {0xA3, 40, 250, 0, 3, 2},
        {0xA0, 40, 250, 0, 0, 2},
        {0xB7, 40, 250, 0, 1, 7},
        {0xC4, 40, 64, UPDATE_PANNING},
        {0xD3, 40, 247, UPDATE_PANNING},
        {0xE9, 40, 259, UPDATE_PANNING},  // not clamped
    };
    // Bytes 0x10 to 0x50 set the volume to the byte minus 0x10, so 0x51 is ignored. 0x6x and 0x8x
    // lower the volume by x, while 0x7x and 0x9x raise it. 0xAx and 0xBx set vibrato speed and
    // depth. 0xCx sets panning to x * 16, and 0xDx and 0xEx slide it down and up by x. 0x05 falls
    // in no range.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.byte));
        Channel ch{};
        ch.volume = 40;
        ch.panning = 250;
        ch.vibrato_speed = 1;
        ch.vibrato_depth = 2;
        // Called directly, without a row tick, so only the column's own effect shows.
        channel_volume_column(&ch, c.byte);
        EXPECT_EQ(ch.volume, c.volume);
        EXPECT_EQ(ch.panning, c.panning);
        // Volume and panning changes raise their update flag; the vibrato bytes raise none.
        EXPECT_EQ(ch.update_flags, c.flags);
        EXPECT_EQ(ch.vibrato_speed, c.vibrato_speed);
        EXPECT_EQ(ch.vibrato_depth, c.vibrato_depth);
    }
    // slides stop at 0 and 64
    Channel ch{};
    ch.volume = 3;
    // 0x6F would take 15 from 3; the slide stops at 0 instead of going negative.
    channel_volume_column(&ch, 0x6F);
    EXPECT_EQ(ch.volume, 0);
    ch.volume = 60;
    // 0x7F would add 15 to 60; the slide stops at 64.
    channel_volume_column(&ch, 0x7F);
    EXPECT_EQ(ch.volume, 64);
}

TEST(ReplayRow, VolumeColumnToneportamentoClearsOnlyTheTrigger) {
    Channel ch{};
    // note_period is what the column takes as the portamento target.
    ch.note_period = 3000;
    ch.tone_porta_speed = 9;
    // A trigger plus two other flags, so the test can see which one the column clears.
    ch.update_flags = UPDATE_TRIGGER | UPDATE_FREQUENCY | UPDATE_VOLUME;
    channel_volume_column(&ch, 0xF0);  // speed 0 keeps the old speed
    EXPECT_EQ(ch.tone_porta_speed, 9);
    EXPECT_EQ(ch.porta_target_period, 3000);
    EXPECT_EQ(ch.update_flags, UPDATE_FREQUENCY | UPDATE_VOLUME);
    // A nonzero nibble replaces the speed: 2 * 16 = 32.
    channel_volume_column(&ch, 0xF2);
    EXPECT_EQ(ch.tone_porta_speed, 32);
}

TEST(ReplayRow, InstrumentOutsideTheSongPlaysTheStandIn) {
    // Instrument 5 in a song with one instrument: the index is still stored, zero-based.
    ReplayHarness h(rows_song({instrument_with({sample_with(64, 7, 50)})}, {cell(49, 5)}));
    h.tick();
    EXPECT_EQ(h.channel().instrument_index, 4);
    EXPECT_EQ(h.channel().period, 4608);  // relative note 0 and finetune 0
    EXPECT_EQ(h.voice().sample, stand_in_sample_number);
    EXPECT_EQ(song_sample(h.song, stand_in_sample_number)->data, nullptr);
    EXPECT_EQ(h.channel().volume, 0);
    EXPECT_EQ(h.voice().mix_volume, 0);
}

TEST(ReplayRow, KeyMapEntriesWithoutASampleGiveTheStandIn) {
    InstrumentSpec instrument = instrument_with({sample_with(64), sample_with(64)});
    // note_to_sample is indexed by the zero-based note, so entry 48 serves cell note 49.
    instrument.note_to_sample[48] = 1;
    instrument.note_to_sample[49] = 20;  // 16 and above: no sample
    instrument.note_to_sample[50] = 5;   // a slot the instrument does not fill
    // Cell notes 49, 50 and 51 read entries 48, 49 and 50. Note 52 reads entry 51, left at 0, so
    // slot 0 plays.
    for (const auto& [note, slot] :
         std::vector<std::pair<uint8_t, int>>{{49, 1}, {50, -1}, {51, -1}, {52, 0}}) {
        ReplayHarness h(rows_song({instrument}, {cell(note, 1)}));
        h.tick();
        EXPECT_EQ(h.voice().sample, slot < 0 ? stand_in_sample_number : sample_number(0, slot)) << int(note);
    }
}

TEST(ReplayRow, NotesAboveKeyOffAreNoNotes) {
    for (const uint8_t note : {uint8_t{98}, uint8_t{120}, uint8_t{255}}) {
        // The column 0x30 sits beside the note, so the volume shows whether the cell was processed
        // at all.
        ReplayHarness h(rows_song({instrument_with({sample_with(64)})}, {cell(49, 1), cell(note, 0, 0x30)}));
        h.ticks(3);
        EXPECT_EQ(h.channel().note, 48) << int(note);
        EXPECT_EQ(h.channel().period, 4608);
        EXPECT_FALSE(h.channel().key_off);
        EXPECT_EQ(h.channel().volume, 32);  // the rest of the cell still acts
        EXPECT_EQ(h.channel().voice, 0) << "no trigger";
    }
}

TEST(ReplayRow, KeyOffFromNoteOrEffectKeepsTheNote) {
    // Both the key-off note and the key-off effect are tried. After row 1's row tick the flag is
    // set, while the note and the voice stay as row 0 left them.
    for (const Cell off : {cell(key_off), cell(0, 0, 0, EFFECT_KEY_OFF, 0x33)}) {
        ReplayHarness h(rows_song({instrument_with({sample_with(64)})}, {cell(49, 1), off}));
        h.ticks(3);
        EXPECT_TRUE(h.channel().key_off);
        EXPECT_EQ(h.channel().note, 48);
        EXPECT_EQ(h.channel().voice, 0);
    }
}

TEST(ReplayRow, TremoloOffsetStaysInTheVolumeWhenTheTremoloEnds) {
    struct Case {
        uint8_t next_effect;
        int32_t volume;
    };
    // Row 0 runs a tremolo; row 1 either drops it (arpeggio) or keeps it.
    for (const Case c : {Case{EFFECT_ARPEGGIO, 30}, Case{EFFECT_TREMOLO, 40}}) {
        ReplayHarness h(rows_song({instrument_with({sample_with(40)})},
                                  {cell(49, 1, 0, EFFECT_TREMOLO, 0), cell(0, 0, 0, c.next_effect)}));
        h.ticks(2);
        // Written between row 0's last tick and row 1's row tick.
        h.channel().volume_offset = -10;  // what the tremolo left on the row's last tick
        h.tick();
        // Without a tremolo on the new row, the offset is folded into the volume: 40 - 10 = 30.
        // With a tremolo the volume stays at 40. Both cases leave the offset cleared.
        EXPECT_EQ(h.channel().volume, c.volume) << "next effect " << int(c.next_effect);
        EXPECT_EQ(h.channel().volume_offset, 0);
    }
}

TEST(ReplayRow, NoteWithoutAnyInstrumentIsSilent) {
    // cell(49) carries instrument 0, and no earlier row chose one.
    ReplayHarness h(rows_song({instrument_with({sample_with(64)})}, {cell(49)}));
    h.tick();
    // The voice is still given the first instrument's slot 0, but its mix volume is 0.
    EXPECT_EQ(h.voice().sample, sample_number(0, 0));
    EXPECT_EQ(h.voice().mix_volume, 0);
}

TEST(ReplayRow, InstrumentResetRestartsFromTheSample) {
    struct Case {
        uint8_t waveform_control;
        int8_t vibrato_after, tremolo_after;
    };
    // a waveform-control nibble of 4 or more keeps that oscillator's phase
    for (const Case c :
         {Case{0x00, 0, 0}, Case{0x33, 0, 0}, Case{0x04, 9, 0}, Case{0xF3, 0, -7}, Case{0x4F, 9, -7}}) {
        // The blank sample has every field zero, so the reset volume and panning come out as 0.
        Channel ch{};
        const Sample blank{};
        // The low nibble governs the vibrato and the high nibble the tremolo. 0x04 keeps vibrato
        // position 9, 0xF3 keeps the tremolo's -7, and 0x4F keeps both.
        ch.waveform_control = c.waveform_control;
        ch.vibrato_position = 9;
        ch.tremolo_position = -7;
        // Every field the reset might touch starts away from its reset value, so each expectation
        // below shows whether it was reset.
        ch.volume_env.fixed = 123456;
        ch.volume_env.point = 3;
        ch.panning_env.done = 1;
        ch.key_off = 1;
        ch.fadeout_volume = 100;
        ch.autovibrato_position = 77;
        ch.autovibrato_sweep_counter = 5;
        ch.tremor_counter = 2;
        ch.tremor_on_ticks = 3;
        ch.period = 1234;
        ch.update_flags = UPDATE_TRIGGER;
        channel_reset_instrument(&ch, &blank);
        SCOPED_TRACE(testing::Message() << "waveform control 0x" << std::hex << int(c.waveform_control));
        EXPECT_EQ(ch.vibrato_position, c.vibrato_after);
        EXPECT_EQ(ch.tremolo_position, c.tremolo_after);
        EXPECT_EQ(ch.volume, 0);
        EXPECT_EQ(ch.panning, 0);
        EXPECT_EQ(ch.volume_env.value, 64);
        EXPECT_EQ(ch.volume_env.point, 0);
        EXPECT_EQ(ch.volume_env.fixed, 123456);  // the first step sets it
        EXPECT_EQ(ch.panning_env.value, 32);
        EXPECT_EQ(ch.panning_env.done, 0);
        EXPECT_EQ(ch.key_off, 0);
        EXPECT_EQ(ch.fadeout_volume, 65536);
        EXPECT_EQ(ch.autovibrato_position, 0);
        EXPECT_EQ(ch.autovibrato_sweep_counter, 0);
        EXPECT_EQ(ch.tremor_counter, 0);
        // The tremor on-ticks and the period keep their values; only the tremor counter is
        // cleared.
        EXPECT_EQ(ch.tremor_on_ticks, 3);
        EXPECT_EQ(ch.period, 1234);
        // The reset adds the volume and panning flags to the trigger flag already set.
        EXPECT_EQ(ch.update_flags, UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PANNING);
    }
}
