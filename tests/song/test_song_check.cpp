// Checking packed streams from files: every record inside the stream, every constraint the loader
// and the replayer rely on, the first fault named.
#include <gtest/gtest.h>

#include <functional>

#include "base/bytes.h"
#include "codec/codec_format.h"
#include "data/song_data.h"
#include "song/effect.h"
#include "song/envelope.h"
#include "song/song.h"
#include "song/song_check.h"
#include "tests/support/mutation.h"
#include "tests/support/stream_builder.h"

using namespace dravo;

namespace {

// Two patterns (one stored without cells), an instrument with three samples (A-law, a looped
// A-law and MS ADPCM), one without samples and one whose sample has no block.
SongSpec rich_spec() {
    SongSpec plan;
    plan.channel_count = 2;
    // The orders play pattern 0 twice and pattern 1 once. Bytes 11 and 12 hold the first two
    // orders, as the order-1 fault reported at byte 12 below shows.
    plan.orders = {0, 1, 0};
    plan.patterns = {
        PatternSpec{.rows = 2,
                    .cells = {cell(49, 1, 0x40, EFFECT_SET_VOLUME, 0x20), cell(97), cell(0), cell(1, 3)}},
        PatternSpec{.rows = 3, .cells = {}, .empty = true}};
    InstrumentSpec a;
    SampleSpec looped;
    looped.loop_type = 1;
    looped.loop_start = 8;
    looped.loop_end = 64;
    SampleSpec adpcm;
    adpcm.codec = CODEC_MS_ADPCM;
    adpcm.codec_data.assign(256, 0);
    a.samples = {SampleSpec{}, looped, adpcm};
    // Note 10 plays the MS ADPCM sample. Values of 16 and above, such as 16 and 255, pass the
    // check and play nothing, while 3 is rejected because the instrument has only samples 0 to 2.
    a.note_to_sample[10] = 2;
    a.note_to_sample[94] = 16;  // 16 and above play nothing
    a.note_to_sample[95] = 255;
    // The sustain at point 1 and loop end at point 2 both lie inside the three points.
    a.volume_envelope = {{0, 64}, {10, 32}, {20, 0}};
    a.volume_envelope_flags = ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP;
    a.volume_sustain_point = 1;
    a.volume_loop_end = 2;
    a.panning_sustain_point = 5;  // stale indices of an envelope that is off
    a.panning_loop_end = 9;
    InstrumentSpec b;
    b.samples = {};
    InstrumentSpec c;
    c.samples = {SampleSpec{.has_block = false}};
    c.samples[0].loop_end = 1000;  // ignored without a loop
    plan.instruments = {a, b, c};
    return plan;
}

// Both forms of the check run, and "" is returned when the stream is well formed, so tests compare
// fault strings directly.
std::string check(const std::vector<uint8_t>& stream, PackedLayout* layout = nullptr) {
    std::string fault;
    const bool well_formed = song_check(stream.data(), stream.size(), &fault, layout);
    // the player's form of the check: the same verdict in the same words
    char text[song_check_fault_size] = "";
    // song_check_text must give the same verdict as song_check, and on a fault its text must equal
    // song_check's words.
    EXPECT_EQ(song_check_text(stream.data(), stream.size(), text, sizeof text), well_formed);
    if (!well_formed) {
        EXPECT_EQ(std::string(text), fault);
    }
    return well_formed ? "" : fault;
}

}  // namespace

TEST(SongCheck, WellFormedStreamsPassAndAreMapped) {
    const std::vector<uint8_t> stream = build_stream(rich_spec());
    PackedLayout layout;
    ASSERT_EQ(check(stream, &layout), "");
    EXPECT_EQ(layout.channel_count, 2);
    ASSERT_EQ(layout.patterns.size(), 2u);
    // The first pattern starts right after the 267-byte song header. The second follows the
    // first's 7-byte header and packed cells.
    EXPECT_EQ(layout.patterns[0].offset, 267u);
    EXPECT_EQ(layout.patterns[1].offset, 267u + 7 + layout.patterns[0].packed_size);
    EXPECT_EQ(layout.patterns[1].rows, 3);
    ASSERT_EQ(layout.instruments.size(), 3u);
    const PackedInstrumentLayout& a = layout.instruments[0];
    // Pattern 1 is stored empty, so instrument 0 follows its 7-byte header directly.
    EXPECT_EQ(a.offset, layout.patterns[1].offset + 7);
    ASSERT_EQ(a.samples.size(), 3u);
    EXPECT_EQ(a.samples[0].header_offset, a.offset + 220);
    // All three 17-byte sample headers follow the 220-byte instrument header before any block, so
    // sample 0's block starts 220 + 51 bytes in.
    EXPECT_EQ(a.samples[0].block_offset, a.offset + 220 + 3 * 17);
    // Each block is an 11-byte head plus its data, and sample 0 carries 64 bytes.
    EXPECT_EQ(a.samples[1].block_offset, a.samples[0].block_offset + 11 + 64);
    EXPECT_EQ(a.samples[2].codec, CODEC_MS_ADPCM);
    // 256 bytes of MS ADPCM decode to 1000 bytes, the same figure the decoded_bytes case below
    // names.
    EXPECT_EQ(a.samples[2].decoded_bytes, 1000u);
    EXPECT_EQ(layout.instruments[1].sample_count, 0);
    // The blockless sample is recorded with block_offset 0.
    EXPECT_EQ(layout.instruments[2].samples[0].block_offset, 0u);

    // A header shorter than 267 bytes leaves the orders it does not reach at 0.
    StreamWriter shortened;
    // This 13-byte header ends after order 1, so orders 2 onward are not stored and read as 0.
    shortened.u32(13).u8(2).u8(0).u8(1).u8(1).u8(0).u8(6).u8(125).u8(0).u8(0);
    // Next comes a single 7-byte pattern record whose remaining fields are zero.
    shortened.u32(7).u8(0).u16(0);
    EXPECT_EQ(check(shortened.bytes), "");
}

TEST(SongCheck, TheCarriedSongPassesToItsLastByte) {
    const std::vector<uint8_t> stream(song_packed, song_packed + song_packed_size);
    EXPECT_EQ(check(stream), "");
    std::vector<uint8_t> longer = stream;
    // Even one trailing byte after the song is a fault.
    longer.push_back(0);
    EXPECT_NE(check(longer), "");
}

TEST(SongCheck, EveryTruncationIsAFault) {
    const std::vector<uint8_t> stream = build_stream(rich_spec());
    // Every proper prefix, from 0 bytes up to one short of the whole stream, must fail. rfind at
    // position 0 checks that the fault begins with "byte " and its offset.
    for (size_t size = 0; size < stream.size(); ++size) {
        // a copy of exactly the prefix, so the sanitizer sees any read past it
        const std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(size));
        const std::string fault = check(prefix);
        ASSERT_EQ(fault.rfind("byte ", 0), 0u) << size << ": \"" << fault << "\"";
    }
}

// The behaviour mark after the order table: what this player knows of it, and the faults.
TEST(SongCheck, ReadsTheBehaviourMark) {
    const std::vector<uint8_t> plain = build_stream(rich_spec());
    const struct {
        std::vector<uint8_t> mark;
        const char* fault;  // "" when valid
        uint8_t frequency_table;
    } cases[] = {
        {{1, 1, 0, 0}, "", FREQUENCY_LINEAR},
        {{1, 1, 1, 0}, "", FREQUENCY_AMIGA},
        {{2, 1, 0, 0}, "byte 267: behaviour mark: version 2 is not the 1 this player knows", 0},
        {{1, 0, 0, 0}, "byte 268: behaviour mark: behaviour 0 is not ft2 (1)", 0},
        {{1, 1, 2, 0}, "byte 269: behaviour mark: unknown flags 2, 0", 0},
        {{1, 1, 0, 9}, "byte 269: behaviour mark: unknown flags 0, 9", 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> marked = plain;
        // The 4-byte mark goes right after the 267-byte header, at offsets 267 to 270. header_size
        // is rewritten to 271, the one size that carries a mark.
        marked.insert(marked.begin() + 267, c.mark.begin(), c.mark.end());
        write_u32(marked.data(), 271);
        PackedLayout l;
        const std::string fault = check(marked, &l);
        if (c.fault[0] == '\0') {
            EXPECT_EQ(fault, "");
            EXPECT_TRUE(l.marked);
            EXPECT_EQ(l.behaviour, BEHAVIOUR_FT2);
            EXPECT_EQ(l.frequency_table, c.frequency_table);
            // the loader keeps what the mark says, and the rest as without it
            char error[song_error_size] = "";
            Song* song = song_load(marked.data(), error, sizeof error);
            ASSERT_NE(song, nullptr) << error;
            EXPECT_EQ(song->behaviour, BEHAVIOUR_FT2);
            EXPECT_EQ(song->frequency_table, c.frequency_table);
            EXPECT_EQ(song->pattern_count, l.patterns.size());
            song_free(song);
        } else {
            // The expected text need only begin the fault, so offsets and wording after it may
            // vary.
            EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
        }
    }
    // the header alone, as a reader of a file's first bytes checks it
    std::vector<uint8_t> newer = plain;
    newer.insert(newer.begin() + 267, {7, 1, 0, 0});
    write_u32(newer.data(), 271);
    char fault[song_check_fault_size];
    // Only the first 300 bytes are given, and version 7 is already rejected from the header alone.
    EXPECT_FALSE(song_check_header_text(newer.data(), 300, fault, sizeof fault));
}

TEST(SongCheck, BrokenConstraintsNameTheFirstFault) {
    const std::vector<uint8_t> base = build_stream(rich_spec());
    // The base stream's layout supplies the offsets each change below aims at.
    PackedLayout l;
    ASSERT_EQ(check(base, &l), "");
    const size_t p0 = l.patterns[0].offset;
    const size_t i1 = l.instruments[0].offset;
    const size_t i2 = l.instruments[1].offset;
    const PackedSampleLayout& plain = l.instruments[0].samples[0];
    const PackedSampleLayout& looped = l.instruments[0].samples[1];
    const PackedSampleLayout& adpcm = l.instruments[0].samples[2];
    const PackedSampleLayout& blockless = l.instruments[2].samples[0];
    struct Case {
        std::string expected;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // Each change applies to a fresh copy of base. The expected text need only appear somewhere in
    // the fault, so cases written without a byte prefix still match.
    const std::vector<Case> cases = {
        {"byte 0: song header: header_size 268 is not 4 to 267, nor 271 with a behaviour mark",
         [](auto& b) { write_u32(b.data(), 268); }},
        {"byte 0: song header: header_size 3", [](auto& b) { write_u32(b.data(), 3); }},
        {"byte 6: song header: channel_count 0", [](auto& b) { b[6] = 0; }},
        {"byte 6: song header: channel_count 33", [](auto& b) { b[6] = 33; }},
        {"byte 12: order 1 names pattern 2, but there are 2 patterns", [](auto& b) { b[12] = 2; }},
        {"byte " + std::to_string(p0 + 7) + ": pattern 0, row 0, channel 0: note 98 is above 97",
         [&](auto& b) { b[p0 + 8] = 98; }},
        {"byte " + std::to_string(p0 + 5) + ": pattern 0: packed_size", [&](auto& b) { ++b[p0 + 5]; }},
        {"byte " + std::to_string(i1 + 4) + ": instrument 1: sample_count 17 is above 16",
         [&](auto& b) { b[i1 + 4] = 17; }},
        {"byte " + std::to_string(i1) + ": instrument 1: header_size 217 is below 218",
         [&](auto& b) { write_u32(b.data() + i1, 217); }},
        {"byte " + std::to_string(i2) + ": instrument 2: header_size 5 is shorter than its 6-byte head",
         [&](auto& b) { write_u32(b.data() + i2, 5); }},
        {"byte " + std::to_string(i1 + 12) +
             ": instrument 1: note 3 maps to sample 3, but the instrument has 3",
         [&](auto& b) { b[i1 + 12] = 3; }},
        {"instrument 1: 13 volume envelope points", [&](auto& b) { b[i1 + 202] = 13; }},
        {"byte " + std::to_string(i1 + 112) +
             ": instrument 1: volume envelope point 1 has value 65; envelope "
             "values are 0 to 64",
         [&](auto& b) { b[i1 + 112] = 65; }},
        {"instrument 1: volume envelope point 2 has value 32768", [&](auto& b) { b[i1 + 117] = 0x80; }},
        {"instrument 1: panning envelope point 1 has value 65535",
         [&](auto& b) {
             // Point count 2 and ENVELOPE_ON turn on the panning envelope. Values are two bytes,
             // low byte first, so 0xFF at both bytes gives point 1 the value 65535.
             b[i1 + 203] = 2;
             b[i1 + 211] = ENVELOPE_ON;
             b[i1 + 160] = 0xFF;
             b[i1 + 161] = 0xFF;
         }},
        {"instrument 1: volume sustain point 3 is not below the 3 points", [&](auto& b) { b[i1 + 204] = 3; }},
        {"instrument 1: volume loop 0..3 is not below the 3 points", [&](auto& b) { b[i1 + 206] = 3; }},
        {"instrument 1: panning sustain point 5 is not below the 2 points",
         [&](auto& b) {
             // With its sustain bit now set, the panning envelope's stale sustain index 5 from
             // rich_spec is checked against its 2 points.
             b[i1 + 203] = 2;
             b[i1 + 211] = ENVELOPE_ON | ENVELOPE_SUSTAIN;
         }},
        {"byte " + std::to_string(plain.block_offset + 8) + ": instrument 1, sample 0: codec 7 is not 0 to 6",
         [&](auto& b) { b[plain.block_offset + 8] = 7; }},
        {"instrument 1, sample 0: decoded_bytes 100, but 64 bytes of pcm decode to 128 (8-bit) or, when even, 64",
         [&](auto& b) {
             // Switching sample 0 to PCM makes its 64 source bytes allow only 128 or 64 decoded
             // bytes, so 100 is rejected.
             b[plain.block_offset + 8] = CODEC_PCM;
             write_u32(b.data() + plain.block_offset, 100);
         }},
        {"instrument 1, sample 0: source_bytes 63 does not match block_length 75",
         [&](auto& b) { write_u32(b.data() + plain.block_offset + 4, 63); }},
        {"instrument 1, sample 0: block_length 10 is shorter than the 11-byte block head",
         [&](auto& b) { write_u32(b.data() + plain.header_offset, 10); }},
        {"instrument 1, sample 2: 100 bytes of ms-adpcm data end in a partial 256-byte block",
         [&](auto& b) {
             // source_bytes and block_length change together, 100 + 11 = 111, so only the partial
             // 256-byte block rule fails.
             write_u32(b.data() + adpcm.block_offset + 4, 100);
             write_u32(b.data() + adpcm.header_offset, 111);
         }},
        {"instrument 1, sample 2: decoded_bytes 1002, but 256 bytes of ms-adpcm decode to 1000",
         [&](auto& b) { write_u32(b.data() + adpcm.block_offset, 1002); }},
        {"instrument 1, sample 2: block of 4000011 bytes runs past the end",
         [&](auto& b) {
             // Here too both lengths stay consistent, 4000000 + 11, so the fault is the block
             // running past the stream's end.
             write_u32(b.data() + adpcm.block_offset + 4, 4000000);
             write_u32(b.data() + adpcm.header_offset, 4000011);
         }},
        {"instrument 1, sample 1: loop 8..65 is not inside the sample's 64 samples",
         [&](auto& b) { write_u32(b.data() + looped.header_offset + 8, 65); }},
        {"instrument 1, sample 1: loop 64..64",
         [&](auto& b) { write_u32(b.data() + looped.header_offset + 4, 64); }},
        {"instrument 1, sample 0: loop 0..0", [&](auto& b) { b[plain.header_offset + 14] = 2; }},
        {"instrument 3, sample 0: loop 0..1000 is not inside the sample's 0 samples",
         [&](auto& b) { b[blockless.header_offset + 14] = 1; }},
        {"byte " + std::to_string(base.size()) + ": 1 bytes follow the end of the song",
         [](auto& b) { b.push_back(0); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stream = base;
        c.change(stream);
        const std::string fault = check(stream);
        // The test uses find rather than equality, matching the partial expectations above.
        EXPECT_NE(fault.find(c.expected), std::string::npos)
            << "expected \"" << c.expected << "\", got \"" << fault << "\"";
    }
}

// The envelope checks both the packed checker and the XM model's use: each fault, the order in
// which they are found, and what goes unchecked (an envelope that is off or keeps fewer than 2
// points, a sustain or loop whose bit is clear, everything but the count when only it is asked).
TEST(EnvelopeCheck, FirstFaultOfAnEnvelope) {
    constexpr uint8_t on = ENVELOPE_ON, sustain = ENVELOPE_SUSTAIN, loop = ENVELOPE_LOOP;
    // ENVELOPE_CHECK_ALL checks everything, while ENVELOPE_CHECK_POINT_COUNT checks only the
    // number of points.
    constexpr uint8_t all = ENVELOPE_CHECK_ALL, count_only = ENVELOPE_CHECK_POINT_COUNT;
    struct Case {
        const char* name;
        uint8_t count, flags, sustain_point, loop_start, loop_end;
        uint16_t high_value;  // the value of point 1
        uint8_t scope;
        uint8_t kind, point;
    };
    // The cases fix the search order: the point count first, even for an envelope that is off or
    // under count-only scope, then values, then the sustain, then the loop. For example, "value
    // before sustain" reports the value at point 1 although sustain 7 is also outside.
    const Case cases[] = {
        {"fine", 3, on | sustain | loop, 2, 0, 2, 64, all, ENVELOPE_FINE, 0},
        {"13 points", 13, on, 0, 0, 0, 64, all, ENVELOPE_TOO_MANY_POINTS, 0},
        {"13 points, count only", 13, 0, 0, 0, 0, 64, count_only, ENVELOPE_TOO_MANY_POINTS, 0},
        {"13 points of an envelope that is off", 13, 0, 0, 0, 0, 64, all, ENVELOPE_TOO_MANY_POINTS, 0},
        {"value 65", 3, on, 0, 0, 0, 65, all, ENVELOPE_VALUE_TOO_HIGH, 1},
        {"value before sustain", 3, on | sustain, 7, 0, 0, 65, all, ENVELOPE_VALUE_TOO_HIGH, 1},
        {"sustain at the count", 3, on | sustain, 3, 0, 0, 64, all, ENVELOPE_SUSTAIN_OUTSIDE, 0},
        {"sustain before loop", 3, on | sustain | loop, 3, 3, 3, 64, all, ENVELOPE_SUSTAIN_OUTSIDE, 0},
        {"loop start at the count", 3, on | loop, 0, 3, 1, 64, all, ENVELOPE_LOOP_OUTSIDE, 0},
        {"loop end at the count", 3, on | loop, 0, 0, 3, 64, all, ENVELOPE_LOOP_OUTSIDE, 0},
        {"sustain bit clear", 3, on | loop, 9, 0, 2, 64, all, ENVELOPE_FINE, 0},
        {"loop bit clear", 3, on | sustain, 2, 9, 9, 64, all, ENVELOPE_FINE, 0},
        {"off", 3, sustain | loop, 9, 9, 9, 65, all, ENVELOPE_FINE, 0},
        {"one point", 1, on | sustain | loop, 9, 9, 9, 65, all, ENVELOPE_FINE, 0},
        {"count only", 3, on | sustain | loop, 9, 9, 9, 65, count_only, ENVELOPE_FINE, 0},
    };
    for (const Case& c : cases) {
        // Twelve slots are given, with the first three set, and point 1 carries the case's value.
        EnvelopePoint points[12] = {{0, 0}, {4, c.high_value}, {8, 64}};
        const InstrumentEnvelope envelope{points,          c.count,      c.flags,
                                          c.sustain_point, c.loop_start, c.loop_end};
        // The result gives the first fault's kind and the point it concerns, with 0 when no point
        // applies.
        const EnvelopeFault fault = envelope_check(envelope, c.scope);
        EXPECT_EQ(fault.kind, c.kind) << c.name;
        EXPECT_EQ(fault.point, c.point) << c.name;
    }
}

// Whatever passes the check is safe to load: random changes to the structural bytes of a stream
// (the sanitizer build catches any read or write outside what the loader allocates).
TEST(SongCheck, StreamsThatPassLoadSafely) {
    const std::vector<uint8_t> base = build_stream(rich_spec());
    PackedLayout layout;
    ASSERT_EQ(check(base, &layout), "");
    // This marks the codec data after each 11-byte block head, so the mutations change only
    // structural bytes. Samples with block_offset 0 have no data to mark.
    std::vector<bool> codec_data(base.size(), false);
    for (const PackedInstrumentLayout& in : layout.instruments)
        for (const PackedSampleLayout& s : in.samples)
            for (size_t k = s.block_offset + 11; s.block_offset != 0 && k < s.block_offset + s.block_length;
                 ++k)
                codec_data[k] = true;
    // The fixed seed 12345 makes the 3000 rounds repeat the same streams on every run.
    Mutation mutation{12345, {}, true};
    for (size_t k = 0; k < base.size(); ++k)
        if (!codec_data[k]) mutation.places.push_back(k);

    int passed = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::vector<uint8_t> stream = mutation_next(&mutation, base);
        // Rejected streams are skipped. Each accepted one must parse and consume every byte.
        if (!check(stream).empty()) continue;
        ++passed;
        auto* song = static_cast<Song*>(mem_alloc_zeroed(sizeof(Song)));
        size_t consumed = 0;
        char error[song_error_size] = "";
        EXPECT_TRUE(song_parse(song, stream.data(), &consumed, error, sizeof error)) << round << ": " << error;
        EXPECT_EQ(consumed, stream.size()) << round;
        song_free(song);
    }
    EXPECT_GT(passed, 300);  // enough of the changed streams stay valid to exercise the loader
}
