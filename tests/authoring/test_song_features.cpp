// dravo-pack analyze's reading of a song: each small song uses one thing, and is said to use that
// and nothing else; the header it writes for the build.
#include <gtest/gtest.h>

#include "authoring/song_features.h"
#include "base/bytes.h"
#include "codec/codec_format.h"
#include "song/effect.h"
#include "song/song.h"
#include "tests/support/stream_builder.h"

using namespace dravo;

namespace {

// Checks that song_features_read, run on a stream built from a SongSpec, reports exactly the
// features that song uses, and that song_features_text and song_features_header render them. Each
// FeatureCase pairs a small song, made with with_cell, with_instrument, looped or enveloped, with
// the text expected after the "behaviour dravo" line that every plain stream starts with. cases()
// builds the table and adds the ten volume-column commands and three instrument features in code.
// A second stream is edited by hand to carry the FT2 mark, and the header's flags are checked for
// song_features_all and for a song that uses only vibrato. A stream one byte short must be refused
// with a message.
struct FeatureCase {
    const char* name;
    SongSpec song;
    const char* expected;  // song_features_text, line by line
};

// Puts the single cell c in pattern 0 and leaves every other SongSpec field at its default.
SongSpec with_cell(Cell c) {
    SongSpec song;
    song.patterns[0].cells = {c};
    return song;
}

// Gives the song exactly one instrument; each case built this way that keeps the default sample
// codec expects a last line of "codec alaw".
SongSpec with_instrument(InstrumentSpec instrument) {
    SongSpec song;
    song.instruments = {instrument};
    return song;
}

// Sets a loop of 8..40 on sample 0 with the given type bits; the table expects 1 to read as
// forward, 2 as ping-pong and 3 as forward.
InstrumentSpec looped(uint8_t loop_type) {
    InstrumentSpec instrument;
    instrument.samples[0].loop_start = 8;
    instrument.samples[0].loop_end = 40;
    instrument.samples[0].loop_type = loop_type;
    return instrument;
}

// The conditional picks the volume or panning member as an lvalue, so one assignment fills
// whichever envelope is asked for with the same three points and flags.
InstrumentSpec enveloped(bool panning, uint8_t flags) {
    InstrumentSpec instrument;
    std::vector<EnvelopePoint> points = {{0, 64}, {8, 32}, {16, 0}};
    (panning ? instrument.panning_envelope : instrument.volume_envelope) = points;
    (panning ? instrument.panning_envelope_flags : instrument.volume_envelope_flags) = flags;
    // Both loop ends are 2, the index of the last of the three points, so a loop flag always finds
    // an end inside the envelope that was filled.
    instrument.volume_loop_end = instrument.panning_loop_end = 2;
    return instrument;
}

std::vector<FeatureCase> cases() {
    // The empty song and a cell with effect 0, parameter 0 must give no lines, while effect 0 with
    // 0x37 is arpeggio; an envelope with SUSTAIN but without ON reports nothing about the
    // envelope.
    std::vector<FeatureCase> table = {
        {"nothing", SongSpec{}, ""},
        {"an empty cell's 000", with_cell(cell(49)), ""},
        {"arpeggio", with_cell(cell(0, 0, 0, EFFECT_ARPEGGIO, 0x37)), "effect 0xy arpeggio\n"},
        {"portamento up", with_cell(cell(0, 0, 0, EFFECT_PORTAMENTO_UP, 0)), "effect 1xx portamento up\n"},
        {"vibrato", with_cell(cell(0, 0, 0, EFFECT_VIBRATO, 0x44)), "effect 4xy vibrato\n"},
        {"tremor", with_cell(cell(0, 0, 0, EFFECT_TREMOR, 0x11)), "effect Txy tremor\n"},
        {"extra fine portamento", with_cell(cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x12)),
         "effect Xxy extra fine portamento\n"},
        {"retrigger", with_cell(cell(0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_RETRIGGER, 3))),
         "effect E9y retrigger\n"},
        {"pattern loop", with_cell(cell(0, 0, 0, EFFECT_EXTENDED, effect_sub(EXTENDED_PATTERN_LOOP, 0))),
         "effect E6y pattern loop\n"},
        {"global volume slide and a volume column",
         with_cell(cell(0, 0, 0x40, EFFECT_GLOBAL_VOLUME_SLIDE, 1)),
         "effect Hxy global volume slide\nvolume column set volume\n"},
        {"volume envelope", with_instrument(enveloped(false, ENVELOPE_ON)), "volume envelope\ncodec alaw\n"},
        {"volume sustain and loop",
         with_instrument(enveloped(false, ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP)),
         "volume envelope\nvolume envelope sustain\nvolume envelope loop\ncodec alaw\n"},
        {"an envelope that is off", with_instrument(enveloped(false, ENVELOPE_SUSTAIN)), "codec alaw\n"},
        {"panning envelope with a loop", with_instrument(enveloped(true, ENVELOPE_ON | ENVELOPE_LOOP)),
         "panning envelope\npanning envelope loop\ncodec alaw\n"},
        {"forward loop", with_instrument(looped(1)), "forward loop\ncodec alaw\n"},
        {"ping-pong loop", with_instrument(looped(2)), "ping-pong loop\ncodec alaw\n"},
        {"both loop bits: forward", with_instrument(looped(3)), "forward loop\ncodec alaw\n"},
    };
    const char* volume_commands[] = {
        "6x volume slide down",    "7x volume slide up",    "8x fine volume slide down",
        "9x fine volume slide up", "Ax set vibrato speed",  "Bx vibrato",
        "Cx set panning",          "Dx panning slide left", "Ex panning slide right",
        "Fx tone portamento"};
    // Static because FeatureCase keeps only the c_str() pointer, which would dangle once cases()
    // returned if the strings were local; each call rewrites the same text.
    static std::string volume_expected[10];
    for (int k = 0; k < 10; ++k) {
        volume_expected[k] = std::string("volume column ") + volume_commands[k] + "\n";
        // The volume byte is (k + 6) << 4 | 2, so k = 0 gives 0x62 for "6x volume slide down" and
        // k = 9 gives 0xF2 for "Fx tone portamento".
        table.push_back({volume_commands[k], with_cell(cell(0, 0, static_cast<uint8_t>((k + 6) << 4 | 2))),
                         volume_expected[k].c_str()});
    }
    InstrumentSpec vibrating;
    vibrating.vibrato_depth = 4;
    vibrating.vibrato_rate = 8;
    table.push_back({"auto-vibrato", with_instrument(vibrating), "auto-vibrato\ncodec alaw\n"});
    InstrumentSpec fading;
    fading.fadeout = 256;
    table.push_back({"fade-out", with_instrument(fading), "fade-out\ncodec alaw\n"});
    // A mu-law sample replaces the "codec alaw" line, so this case expects no other line.
    InstrumentSpec mulaw;
    mulaw.samples[0].codec = CODEC_MULAW;
    table.push_back({"mu-law", with_instrument(mulaw), "codec mulaw\n"});
    return table;
}

TEST(SongFeatures, NamesExactlyWhatEachSmallSongUses) {
    for (const FeatureCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> stream = build_stream(c.song);
        SongFeatures features;
        std::string error;
        ASSERT_TRUE(song_features_read(stream.data(), stream.size(), &features, &error)) << error;
        // Exact equality means any feature reported beyond the expected ones fails the case.
        EXPECT_EQ(song_features_text(features), "behaviour dravo\n" + std::string(c.expected));
    }
    // FT2's mark, with the Amiga table, and samples kept whole
    InstrumentSpec whole;
    whole.samples[0].codec = CODEC_PCM;
    whole.samples[0].codec_data.assign(64, 1);
    whole.samples[0].decoded_bytes = 128;
    std::vector<uint8_t> marked = build_stream(with_instrument(whole));
    // Four bytes go in at offset 267 and the u32 at offset 0 becomes 271, which is 267 plus the
    // four inserted bytes; the text then shows ft2 in place of dravo, plus the Amiga table and the
    // PCM codec.
    marked.insert(marked.begin() + 267, {1, BEHAVIOUR_FT2, 1, 0});
    write_u32(marked.data(), 271);
    SongFeatures features;
    std::string error;
    ASSERT_TRUE(song_features_read(marked.data(), marked.size(), &features, &error)) << error;
    EXPECT_EQ(song_features_text(features), "behaviour ft2\namiga frequency table\ncodec pcm\n");
    const std::string header = song_features_header(features);
    for (const char* flag : {"song_uses_dravo_behaviour = false;", "song_uses_ft2_behaviour = true;",
                             "song_uses_amiga_table = true;", "song_uses_pcm = true;"})
        EXPECT_NE(header.find(flag), std::string::npos) << flag;
}

TEST(SongFeatures, RefusesWhatTheCheckerRefuses) {
    std::vector<uint8_t> stream = build_stream(SongSpec{});
    // Dropping the last byte must make the read fail and leave a non-empty error.
    stream.pop_back();
    SongFeatures features;
    std::string error;
    EXPECT_FALSE(song_features_read(stream.data(), stream.size(), &features, &error));
    EXPECT_FALSE(error.empty());
}

TEST(SongFeatures, TheHeaderSaysEachFlag) {
    const std::string all = song_features_header(song_features_all());
    // song_features_all turns on every flag, so the whole header has no "false", and it has no
    // song_uses_codec flag at all.
    EXPECT_EQ(all.find("false"), std::string::npos);
    EXPECT_NE(all.find("constexpr bool song_uses_effect[36] = {true, true"), std::string::npos);
    EXPECT_EQ(all.find("song_uses_codec"), std::string::npos)
        << "the system's codec service decodes every telephony codec";
    EXPECT_NE(all.find("constexpr bool song_uses_pingpong = true;"), std::string::npos);

    const std::vector<uint8_t> stream = build_stream(with_cell(cell(0, 0, 0, EFFECT_VIBRATO, 0x44)));
    SongFeatures features;
    std::string error;
    ASSERT_TRUE(song_features_read(stream.data(), stream.size(), &features, &error)) << error;
    const std::string header = song_features_header(features);
    // Only entry 4 of the 36-entry effect array is true here, matching the "4xy vibrato" effect;
    // entries 0 to 3 stay false.
    EXPECT_NE(header.find("song_uses_effect[36] = {false, false, false, false, true, false"),
              std::string::npos);
    EXPECT_NE(header.find("constexpr bool song_uses_pingpong = false;"), std::string::npos);
    EXPECT_NE(header.find("constexpr bool song_uses_fadeout = false;"), std::string::npos);
    for (const char* flag : {"song_uses_dravo_behaviour = true;", "song_uses_ft2_behaviour = false;",
                             "song_uses_amiga_table = false;", "song_uses_pcm = false;"})
        EXPECT_NE(header.find(flag), std::string::npos) << flag;
}

}  // namespace
