// The song the program carries: a well-formed stream of the intended shape, the codec mix, the
// instrument features and effects it is meant to show, and one pass of it through the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/timing.h"
#include "codec/codec_format.h"
#include "data/song_data.h"
#include "mixer/voice.h"
#include "output/player.h"
#include "song/song.h"
#include "song/song_check.h"

using namespace dravo;

namespace {

// The parsed song, freed at the end of the scope.
struct Parsed {
    // The Song is allocated zeroed before song_parse fills it, so any field the parser does not
    // reach is zero when song_free gets it in the destructor. Members initialise in declaration
    // order, so song, consumed and error all exist before ok calls song_parse with them.
    Song* song = static_cast<Song*>(mem_alloc_zeroed(sizeof(Song)));
    size_t consumed = 0;
    char error[song_error_size] = "";
    // Each test checks ok before touching song. When ok is false, error holds the parser's
    // message.
    bool ok = song_parse(song, song_packed, &consumed, error, sizeof error);
    ~Parsed() { song_free(song); }
};

}  // namespace

TEST(CarriedSong, IsWellFormedAndConsumedToItsLastByte) {
    // The carried stream must fit in 64 KiB, at most 65536 bytes.
    EXPECT_LE(song_packed_size, 65536u);
    std::string fault;
    // song_check runs on the raw bytes apart from the parser, and both must accept the stream.
    // Then consumed equal to song_packed_size shows the parser stops exactly at the last byte.
    EXPECT_TRUE(song_check(song_packed, song_packed_size, &fault)) << fault;
    Parsed parsed;
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.consumed, song_packed_size);
}

TEST(CarriedSong, Shape) {
    Parsed parsed;
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const Song* s = parsed.song;
    EXPECT_EQ(s->channel_count, 8);
    EXPECT_EQ(s->song_length, 6);
    EXPECT_EQ(s->restart_position, 0);
    EXPECT_EQ(s->initial_speed, 6);
    EXPECT_EQ(s->initial_bpm, 125);
    ASSERT_EQ(s->pattern_count, 4);
    // The 64 rows per pattern asserted here, with the speed of 6 above, are the figures the
    // playback test uses to size one pass.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(s->patterns[p].row_count, 64) << "pattern " << p;
    bool every_pattern_played[4] = {};
    // Order entries index patterns, so marking those of the first song_length orders exposes an
    // unplayed one. For example, orders 0,1,2,3,0,1 mark all four, while 0,1,1,2,0,2 leave pattern
    // 3 unmarked and fail below.
    for (int k = 0; k < s->song_length; ++k) every_pattern_played[s->order_table[k]] = true;
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(every_pattern_played[p]) << "pattern " << p << " is never played";

    ASSERT_EQ(s->instrument_count, 7);
    int forward = 0, ping_pong = 0;
    for (int i = 0; i < 7; ++i) {
        const Instrument& instrument = s->instruments[i];
        // Messages count instruments from 1 while the loop index starts at 0.
        ASSERT_EQ(instrument.sample_count, 1) << "instrument " << i + 1;
        const Sample& sample = *instrument.samples[0];
        EXPECT_GT(sample.length, 0u) << "instrument " << i + 1;
        // A bool adds as 0 or 1, so these count the samples in each loop mode. At least one of
        // each must exist.
        forward += sample.loop_mode == LOOP_FORWARD;
        ping_pong += sample.loop_mode == LOOP_PINGPONG;
    }
    EXPECT_GE(forward, 1);
    EXPECT_GE(ping_pong, 1);
}

TEST(CarriedSong, CodecMixAndCrossfadedLoops) {
    PackedLayout layout;
    std::string fault;
    // song_check fills layout with what the parsed Song does not keep: offsets, the codec and the
    // cross-fade percentage of each packed sample.
    ASSERT_TRUE(song_check(song_packed, song_packed_size, &fault, &layout)) << fault;
    int count[CODEC_COUNT] = {};
    for (const PackedInstrumentLayout& instrument : layout.instruments) {
        ASSERT_EQ(instrument.samples.size(), 1u);
        const PackedSampleLayout& sample = instrument.samples[0];
        // A block_offset of 0 marks a sample stored without a block, so every sample here must
        // carry data.
        ASSERT_NE(sample.block_offset, 0u);
        count[sample.codec] += 1;
        // Only the low two bits of loop_type decide whether a sample loops. A cross-fade must be
        // present exactly when they are non-zero, in both directions.
        const bool looped = (sample.loop_type & 3) != 0;
        EXPECT_EQ(sample.crossfade_percent != 0, looped) << "a cross-fade belongs to looped samples only";
    }
    EXPECT_EQ(count[CODEC_GSM610], 4);
    EXPECT_EQ(count[CODEC_MS_ADPCM], 1);
    EXPECT_EQ(count[CODEC_IMA_ADPCM], 1);
    // Either companding codec may serve this sample. With the 4, 1 and 1 above, this accounts for
    // all seven instruments that the Shape test asserts.
    EXPECT_EQ(count[CODEC_ALAW] + count[CODEC_MULAW], 1);
    EXPECT_EQ(count[CODEC_TRUESPEECH], 0);
}

TEST(CarriedSong, InstrumentsUseEnvelopesFadeOutAndAutoVibrato) {
    Parsed parsed;
    ASSERT_TRUE(parsed.ok) << parsed.error;
    bool sustained_with_fadeout = false, panning_envelope = false, auto_vibrato = false;
    for (int i = 0; i < parsed.song->instrument_count; ++i) {
        const Instrument& instrument = parsed.song->instruments[i];
        // The mask-and-compare needs both bits. Flags holding ENVELOPE_ON alone give ENVELOPE_ON,
        // which differs from sustain and so does not count.
        const uint8_t sustain = ENVELOPE_ON | ENVELOPE_SUSTAIN;
        // The |= accumulates over instruments, so each feature needs just one instrument showing
        // it, not all three on the same one.
        sustained_with_fadeout |=
            (instrument.volume_envelope_flags & sustain) == sustain && instrument.fadeout != 0;
        panning_envelope |= (instrument.panning_envelope_flags & ENVELOPE_ON) != 0;
        auto_vibrato |= instrument.vibrato_depth != 0 && instrument.vibrato_rate != 0;
    }
    EXPECT_TRUE(sustained_with_fadeout);
    EXPECT_TRUE(panning_envelope);
    EXPECT_TRUE(auto_vibrato);
}

TEST(CarriedSong, CellsShowTheEffects) {
    Parsed parsed;
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const Song* s = parsed.song;
    struct Use {
        const char* what;
        std::function<bool(const Cell&)> found_in;
    };
    // Each entry pairs a label with a predicate over one cell. Effect 0 with parameter 0 is an
    // empty cell, hence the non-zero parameter for arpeggio. Volume-column values 0x60 to 0x7F
    // count as a volume slide alongside effect A. The E-effects compare the parameter's high
    // nibble.
    const Use uses[] = {
        {"arpeggio 0xy", [](const Cell& c) { return c.effect == 0x0 && c.parameter != 0; }},
        {"portamento up 1xx", [](const Cell& c) { return c.effect == 0x1; }},
        {"portamento down 2xx", [](const Cell& c) { return c.effect == 0x2; }},
        {"tone portamento 3xx", [](const Cell& c) { return c.effect == 0x3; }},
        {"vibrato 4xy", [](const Cell& c) { return c.effect == 0x4; }},
        {"set panning 8xx", [](const Cell& c) { return c.effect == 0x8; }},
        {"volume slide",
         [](const Cell& c) { return c.effect == 0xA || (c.volume >= 0x60 && c.volume < 0x80); }},
        {"note delay EDy", [](const Cell& c) { return c.effect == 0xE && (c.parameter >> 4) == 0xD; }},
        {"retrigger Rxy or E9y",
         [](const Cell& c) { return c.effect == 27 || (c.effect == 0xE && (c.parameter >> 4) == 0x9); }},
        {"key-off", [](const Cell& c) { return c.note == 97 || c.effect == 20; }},
    };
    for (const Use& use : uses) {
        bool found = false;
        // Cells of a pattern form one flat array of row_count times channel_count entries. The
        // !found conditions end both loops at the first match.
        for (int p = 0; p < s->pattern_count && !found; ++p) {
            const Pattern& pattern = s->patterns[p];
            for (int k = 0; k < pattern.row_count * s->channel_count && !found; ++k)
                found = use.found_in(pattern.cells[k]);
        }
        EXPECT_TRUE(found) << use.what;
    }
}

// One pass through the song, as the player renders it at its starting global volume: no frame
// of the mix reaches the 16-bit limits and no second is silent.
TEST(CarriedSong, OnePassPlaysWithoutClippingOrGaps) {
    Player player{};
    char error[song_error_size] = "";
    // The player is opened from the packed bytes with timing derived for 44100 Hz. On failure the
    // ASSERT returns before any player_close is needed.
    ASSERT_TRUE(player_open(&player, song_packed, timing_derive(44100), error, sizeof error)) << error;
    const Song* song = player.song;
    const int segment_frames = player.timing.segment_frames;

    // One pass is song_length orders of 64 rows at 6 ticks each, as Shape asserts. For example, 6
    // orders give 6 × 64 × 6 = 2304 ticks, times frames_per_tick.
    const int frames_per_pass = song->song_length * 64 * 6 * player.replayer.frames_per_tick;
    // The division rounds up, so the trailing partial segment is still rendered.
    const int segments = (frames_per_pass + segment_frames - 1) / segment_frames;
    // Segment k falls in second k / segments_per_second, so one bucket collects
    // segments_per_second whole segments.
    const int segments_per_second = player.timing.rate / segment_frames;
    float peak = 0.0f;
    // There is one bucket per full second plus one for the trailing partial second, which is
    // dropped after rendering.
    std::vector<double> energy_per_second(segments / segments_per_second + 1, 0.0);
    for (int k = 0; k < segments; ++k) {
        render_segment(&player);
        // mix holds two values per frame, so a segment yields segment_frames × 2 values.
        for (int f = 0; f < segment_frames * 2; ++f) {
            peak = std::fmax(peak, std::fabs(player.mix[f]));
            energy_per_second[k / segments_per_second] += static_cast<double>(player.mix[f]) * player.mix[f];
        }
    }
    // The peak must stay strictly below 32767, so no value reaches the 16-bit limit.
    EXPECT_LT(peak, 32767.0f);
    energy_per_second.pop_back();  // the last, partial second
    for (size_t second = 0; second < energy_per_second.size(); ++second) {
        // The divisor is the count of values summed into one full-second bucket, making this the
        // RMS of that second.
        const double rms = std::sqrt(energy_per_second[second] / (segments_per_second * segment_frames * 2));
        EXPECT_GT(rms, 300.0) << "second " << second << " is nearly silent";
    }
    player_close(&player);
}
