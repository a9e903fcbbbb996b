// The packed-stream reader and the song model it builds.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/codec_format.h"
#include "data/song_data.h"
#include "song/effect.h"
#include "song/song.h"
#include "tests/support/stream_builder.h"

using namespace dravo;

namespace {

// Parses a stream into a freshly zeroed Song and frees it on destruction; size and consumed let
// each test check that the reader stopped exactly at the stream's end, and a failed parse shows up
// as a gtest failure carrying the reader's error text.
struct Loaded {
    Song* song = nullptr;
    size_t consumed = 0;
    size_t size = 0;
    explicit Loaded(const std::vector<uint8_t>& stream) : size(stream.size()) {
        song = static_cast<Song*>(mem_alloc_zeroed(sizeof(Song)));
        char error[song_error_size] = "";
        EXPECT_TRUE(song_parse(song, stream.data(), &consumed, error, sizeof error)) << error;
    }
    explicit Loaded(const SongSpec& plan) : Loaded(build_stream(plan)) {}
    ~Loaded() { song_free(song); }
};

// Encodes a ramp of k * 97 - 9000 for k = 0, 1, ..., so the sample data changes along its length
// and seam copies can be checked against fixed positions; for 300 samples the last value is 299 *
// 97 - 9000 = 20003, still inside int16_t.
std::vector<uint8_t> ramp_alaw(size_t count) {
    std::vector<uint8_t> data(count);
    for (size_t k = 0; k < count; ++k) data[k] = alaw_encode(static_cast<int16_t>(k * 97 - 9000));
    return data;
}

}  // namespace

// Each spec field reads back unchanged; order_table[1] is 1 from orders {0, 1, 0}, no instruments
// leaves the pointer null, and consumed equal to size shows nothing is left unread.
TEST(SongLoad, HeaderFieldsAndOrderTable) {
    SongSpec plan;
    plan.channel_count = 3;
    plan.restart_position = 1;
    plan.initial_speed = 5;
    plan.initial_bpm = 140;
    plan.orders = {0, 1, 0};
    plan.patterns = {PatternSpec{}, PatternSpec{}};
    Loaded loaded(plan);
    const Song* s = loaded.song;
    EXPECT_EQ(s->song_length, 3);
    EXPECT_EQ(s->restart_position, 1);
    EXPECT_EQ(s->channel_count, 3);
    EXPECT_EQ(s->pattern_count, 2);
    EXPECT_EQ(s->instrument_count, 0);
    EXPECT_EQ(s->initial_speed, 5);
    EXPECT_EQ(s->initial_bpm, 140);
    EXPECT_EQ(s->order_table[1], 1);
    EXPECT_EQ(s->instruments, nullptr);
    EXPECT_EQ(loaded.consumed, loaded.size);
}

TEST(SongLoad, ShortHeaderLeavesUnreachedOrdersAtZeroAndMovesOn) {
    // header of 4 + 7 + 2 bytes: two order entries, then the first pattern
    StreamWriter w;
    // The header length 13 is 4 for itself, seven one-byte fields starting with song length 2, and
    // two order bytes; the reader must continue at byte 13 instead of assuming a full 256-entry
    // table.
    w.u32(13).u8(2).u8(0).u8(1).u8(1).u8(0).u8(6).u8(125).u8(0).u8(0);
    // A 7-byte pattern header whose final u16, the count of packed cell bytes, is 0, so consumed
    // comes to 13 + 7 = 20.
    w.u32(7).u8(0).u16(0);
    Loaded loaded(w.bytes);
    EXPECT_EQ(loaded.song->song_length, 2);
    // All 256 entries are zero: the two stored orders are 0 and the other 254 are never read.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(loaded.song->order_table[k], 0);
    EXPECT_EQ(loaded.consumed, w.size());
}

TEST(SongLoad, EmptyPatternTakesSevenBytesAndHasEmptyCells) {
    SongSpec plan;
    plan.channel_count = 4;
    plan.patterns = {PatternSpec{.rows = 3, .cells = {}, .empty = true}};
    Loaded loaded(plan);
    // 267 is 4 + 7 + 256 for a header with the full order table, and an empty pattern adds only
    // its 7-byte header with no cell bytes.
    EXPECT_EQ(loaded.consumed, 267u + 7u);
    const Pattern& p = loaded.song->patterns[0];
    EXPECT_EQ(p.row_count, 3);
    // 3 rows times 4 channels gives 12 cells, each compared with five zero bytes, one per Cell
    // field.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(std::memcmp(&p.cells[k], "\0\0\0\0\0", 5), 0);
}

TEST(SongLoad, CellForms) {
    struct Case {
        std::vector<uint8_t> bytes;
        Cell expected;
    };
    // A first byte with bit 7 set is a mask whose bits 0 to 4 pick which of note, instrument,
    // volume, effect and parameter follow, so 0x94 (bits 2 and 4) reads volume 0x22 and parameter
    // 0x33. Without bit 7 the byte is the note and four more bytes follow. Instrument values above
    // 128 come out as 0 in both forms.
    const Case cases[] = {
        {{0x80}, Cell{0, 0, 0, 0, 0}},
        {{0x9F, 1, 2, 3, 4, 5}, Cell{1, 2, 3, 4, 5}},
        {{0x00, 2, 3, 4, 5}, Cell{0, 2, 3, 4, 5}},  // note byte 0 still takes four more
        {{0x31, 7, 8, 9, 10}, Cell{0x31, 7, 8, 9, 10}},
        {{0x81, 0x40}, Cell{0x40, 0, 0, 0, 0}},
        {{0xE1, 0x40}, Cell{0x40, 0, 0, 0, 0}},  // bits 5 and 6 change nothing
        {{0x94, 0x22, 0x33}, Cell{0, 0, 0x22, 0, 0x33}},
        {{0x82, 128}, Cell{0, 128, 0, 0, 0}},
        {{0x82, 129}, Cell{0, 0, 0, 0, 0}},
        {{0x82, 255}, Cell{0, 0, 0, 0, 0}},
        {{0x61, 255, 0, 0, 0}, Cell{0x61, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        StreamWriter w;
        // Song length 1, two channels and one pattern, so cells[0] and cells[1] are the two
        // channels of the first row.
        w.u32(267).u8(1).u8(0).u8(2).u8(1).u8(0).u8(6).u8(125).zeros(256);
        // the cell under test, then a marker cell that must land in channel 1
        w.u32(7).u8(0).u16(static_cast<uint16_t>(c.bytes.size() + 2)).raw(c.bytes).raw({0x81, 0x55});
        Loaded loaded(w.bytes);
        const Cell* cells = loaded.song->patterns[0].cells;
        EXPECT_EQ(std::memcmp(&cells[0], &c.expected, sizeof(Cell)), 0) << "first byte " << int(c.bytes[0]);
        // The marker landing in channel 1 proves the reader took exactly as many bytes as the
        // first byte announced.
        EXPECT_EQ(cells[1].note, 0x55) << "first byte " << int(c.bytes[0]);
        EXPECT_EQ(loaded.consumed, w.size());
    }
}

TEST(SongLoad, NoteFormCellsAndMultiRowPatterns) {
    SongSpec plan;
    plan.channel_count = 2;
    plan.patterns = {PatternSpec{.rows = 2,
                                 .cells = {cell(1, 2, 0x40, EFFECT_SET_VOLUME, 0x20), cell(97), cell(0),
                                           cell(96, 128, 0, EFFECT_EXTENDED, 0xD3)},
                                 .empty = false,
                                 .mask_form = false}};
    Loaded loaded(plan);
    const Cell* cells = loaded.song->patterns[0].cells;
    EXPECT_EQ(cells[0].instrument, 2);
    EXPECT_EQ(cells[0].volume, 0x40);
    EXPECT_EQ(cells[1].note, 97);
    EXPECT_EQ(cells[3].parameter, 0xD3);
    // With mask_form false each cell is five plain bytes, so four cells (2 rows by 2 channels) add
    // 4 * 5 = 20 bytes after the headers.
    EXPECT_EQ(loaded.consumed, 267u + 7u + 4 * 5u);
}

TEST(SongLoad, InstrumentWithoutSamples) {
    SongSpec plan;
    InstrumentSpec in;
    in.header_size = 29;  // whatever it holds beyond the count is not read
    in.samples.clear();
    in.volume_envelope = {{0, 64}, {10, 0}};
    in.volume_envelope_flags = 1;
    in.fadeout = 1000;
    in.note_to_sample[0] = 3;
    plan.instruments = {in, InstrumentSpec{}};
    Loaded loaded(plan);
    const Instrument& i = loaded.song->instruments[0];
    // With a sample count of zero the rest of the instrument header does not reach the model: the
    // envelope, flags, fadeout and note_to_sample[0] = 3 from the spec all read back as zero.
    EXPECT_EQ(i.sample_count, 0);
    for (Sample* slot : i.samples) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(i.note_to_sample[0], 0);
    EXPECT_EQ(i.volume_point_count, 0);
    EXPECT_EQ(i.volume_envelope_flags, 0);
    EXPECT_EQ(i.fadeout, 0);
    // the next instrument starts at header_size
    EXPECT_EQ(loaded.song->instruments[1].sample_count, 1);
    EXPECT_EQ(loaded.consumed, loaded.size);
}

TEST(SongLoad, InstrumentHeaderFields) {
    SongSpec plan;
    InstrumentSpec in;
    in.header_size = 243;  // a longer header moves the sample headers with it
    in.note_to_sample[95] = 0;
    in.note_to_sample[10] = 1;
    in.samples = {SampleSpec{}, SampleSpec{}};
    in.volume_envelope = {{0, 64}, {4, 32}, {8, 0}};
    in.panning_envelope = {{0, 32}};  // one point: off whatever the flags say
    in.volume_sustain_point = 1;
    in.volume_loop_start = 0;
    in.volume_loop_end = 2;
    in.volume_envelope_flags = 7;
    in.panning_envelope_flags = 1;
    in.vibrato_type = 2;
    in.vibrato_sweep = 3;
    in.vibrato_depth = 4;
    in.vibrato_rate = 5;
    in.fadeout = 0x8001;  // doubled in 16 bits
    InstrumentSpec second;
    second.fadeout = 1000;
    plan.instruments = {in, second};
    Loaded loaded(plan);
    const Instrument& i = loaded.song->instruments[0];
    EXPECT_EQ(i.sample_count, 2);
    // Two samples fill slots 0 and 1; slot 2 stays null.
    EXPECT_NE(i.samples[1], nullptr);
    EXPECT_EQ(i.samples[2], nullptr);
    EXPECT_EQ(i.note_to_sample[10], 1);
    EXPECT_EQ(i.volume_point_count, 3);
    EXPECT_EQ(i.volume_envelope[1].tick, 4);
    EXPECT_EQ(i.volume_envelope[1].value, 32);
    EXPECT_EQ(i.volume_sustain_point, 1);
    EXPECT_EQ(i.volume_loop_end, 2);
    EXPECT_EQ(i.volume_envelope_flags, 7);
    // The single-point panning envelope reads its flags as 0 although the spec sets 1.
    EXPECT_EQ(i.panning_envelope_flags, 0);
    EXPECT_EQ(i.vibrato_type, 2);
    EXPECT_EQ(i.vibrato_sweep, 3);
    EXPECT_EQ(i.vibrato_depth, 4);
    EXPECT_EQ(i.vibrato_rate, 5);
    // 0x8001 doubled is 0x10002, which keeps 2 in 16 bits; 1000 doubles to 2000 without overflow.
    EXPECT_EQ(i.fadeout, 2);
    EXPECT_EQ(loaded.song->instruments[1].fadeout, 2000);
    EXPECT_EQ(loaded.consumed, loaded.size);
}

TEST(SongLoad, SampleHeaderAndLoopConversion) {
    SampleSpec plain;
    plain.codec_data = ramp_alaw(300);
    plain.loop_start = 17;  // ignored without a loop bit
    plain.loop_end = 40;
    plain.loop_type = 0xFC;
    plain.volume = 48;
    plain.finetune = -3;
    plain.panning = 200;
    plain.relative_note = -12;
    SampleSpec forward = plain;
    forward.loop_start = 100;
    forward.loop_end = 200;
    forward.loop_type = 3;  // bit 0 wins
    SampleSpec pingpong = plain;
    pingpong.loop_start = 100;
    pingpong.loop_end = 200;
    pingpong.loop_type = 2;
    SampleSpec no_block;
    no_block.has_block = false;
    no_block.loop_start = 5;
    no_block.loop_end = 9;
    no_block.loop_type = 1;
    InstrumentSpec in;
    in.samples = {plain, no_block, forward, pingpong};
    SongSpec plan;
    plan.instruments = {in};
    Loaded loaded(plan);
    Sample* const* s = loaded.song->instruments[0].samples;

    EXPECT_EQ(s[0]->length, 300u);
    // Without a loop bit the loop spans the whole sample, start 0 and length 300, whatever
    // loop_start and loop_end held; 0xFC has neither bit 0 nor bit 1 set.
    EXPECT_EQ(s[0]->loop_start, 0u);
    EXPECT_EQ(s[0]->loop_length, 300u);
    EXPECT_EQ(s[0]->loop_mode, LOOP_NONE);
    EXPECT_EQ(s[0]->volume, 48);
    EXPECT_EQ(s[0]->finetune, -3);
    EXPECT_EQ(s[0]->panning, 200);
    EXPECT_EQ(s[0]->relative_note, -12);
    EXPECT_EQ(s[0]->data[300], 0);  // no seam written without a loop

    // a sample without a block keeps its stored fields unconverted
    EXPECT_EQ(s[1]->data, nullptr);
    EXPECT_EQ(s[1]->length, 0u);
    EXPECT_EQ(s[1]->loop_start, 5u);
    // loop_end 9 lands in loop_length as stored, not as 9 - 5.
    EXPECT_EQ(s[1]->loop_length, 9u);
    EXPECT_EQ(s[1]->loop_mode, 1);

    EXPECT_EQ(s[2]->loop_mode, LOOP_FORWARD);
    EXPECT_EQ(s[2]->loop_start, 100u);
    // Loop length is end minus start, 200 - 100 = 100.
    EXPECT_EQ(s[2]->loop_length, 100u);
    // A forward loop copies the loop's first sample to data[200], just past the loop end.
    EXPECT_EQ(s[2]->data[200], s[2]->data[100]);
    EXPECT_NE(s[2]->data[200], s[2]->data[199]);

    EXPECT_EQ(s[3]->loop_mode, LOOP_PINGPONG);
    // A ping-pong loop instead repeats the last loop sample at data[200].
    EXPECT_EQ(s[3]->data[200], s[3]->data[199]);
    EXPECT_EQ(loaded.consumed, loaded.size);
}

TEST(SongLoad, LengthComesFromDecodedBytes) {
    SampleSpec big;
    big.codec_data = std::vector<uint8_t>(14720, 0xD5);
    SampleSpec odd;
    odd.codec_data = std::vector<uint8_t>(8, 0xD5);
    odd.decoded_bytes = 15;  // the last odd byte is ignored
    InstrumentSpec in;
    in.samples = {big, odd};
    SongSpec plan;
    plan.instruments = {in};
    Loaded loaded(plan);
    // Length follows the decoded byte count halved, not the codec byte count: 15 decoded bytes
    // give 15 / 2 = 7 samples, dropping the odd byte.
    EXPECT_EQ(loaded.song->instruments[0].samples[0]->length, 14720u);
    EXPECT_EQ(loaded.song->instruments[0].samples[1]->length, 7u);
}

TEST(SongLoad, BlockLengthMovesToTheNextBlock) {
    // block_length says 11 + 4 + 3: the reader skips three bytes of padding after the data
    StreamWriter w;
    // Song header with one channel, no patterns and one instrument.
    w.u32(267).u8(1).u8(0).u8(1).u8(0).u8(1).u8(6).u8(125).zeros(256);
    // Instrument header of 4 + 2 + 4 + 210 = 220 bytes declaring two samples.
    w.u32(220).u16(2).u32(40).zeros(210);
    // Each sample header opens with its block length, 18 for the first and 15 for the second.
    w.u32(18).u32(0).u32(0).raw({64, 0, 0, 128, 0});
    w.u32(15).u32(0).u32(0).raw({64, 0, 0, 128, 0});
    // First block: 4 + 4 + 3 header bytes, four codec bytes and three padding bytes, 18 in all.
    w.u32(8).u32(4).raw({0, 0, 0}).raw({0xD5, 0xD5, 0xD5, 0xD5}).raw({1, 2, 3});
    // Second block of 15 bytes with no padding; its first codec byte differs from the rest.
    w.u32(8).u32(4).raw({0, 0, 0}).raw({0x2A, 0xD5, 0xD5, 0xD5});
    Loaded loaded(w.bytes);
    EXPECT_EQ(loaded.consumed, w.size());
    // The second sample's first value must come from its own 0x2A byte, not from the first block's
    // padding.
    EXPECT_LT(loaded.song->instruments[0].samples[1]->data[0], -1000);
}

TEST(SongLoad, ReportsUndecodableSamples) {
    struct Case {
        const char* what;
        uint8_t codec;
        size_t bytes;
        const char* message;
    };
    const Case cases[] = {
        {"codec index 7", 7, 16, "codec index 7"},
        {"pcm of another size", CODEC_PCM, 16, "pcm data of 16 bytes cannot decode to 1000 bytes"},
        {"partial block", 2, 300, "partial block"},
    };
    for (const Case& c : cases) {
        SampleSpec bad;
        bad.codec = c.codec;
        bad.codec_data = std::vector<uint8_t>(c.bytes, 0);
        // 1000 decoded bytes is the size the 16 pcm bytes cannot produce.
        bad.decoded_bytes = 1000;
        InstrumentSpec in;
        in.samples = {SampleSpec{}, bad};
        SongSpec plan;
        plan.instruments = {InstrumentSpec{}, in};
        const std::vector<uint8_t> stream = build_stream(plan);
        char error[song_error_size] = "";
        // song_load returns null here and leaves the reason in error.
        EXPECT_EQ(song_load(stream.data(), error, sizeof error), nullptr) << c.what;
        // The message counts instruments from 1 and samples from 0: the bad sample is index 1 of
        // the second instrument.
        EXPECT_NE(std::strstr(error, "instrument 2, sample 1"), nullptr) << error;
        EXPECT_NE(std::strstr(error, c.message), nullptr) << error;
    }
}

TEST(SongLoad, ReleaseFreesOnlyWhatExists) {
    // no patterns, no instruments
    StreamWriter w;
    w.u32(267).u8(0).u8(0).u8(1).u8(0).u8(0).u8(6).u8(125).zeros(256);
    char error[song_error_size] = "";
    Song* song = song_load(w.bytes.data(), error, sizeof error);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns, nullptr);
    EXPECT_EQ(song->instruments, nullptr);
    song_free(song);
    // song_free accepts null.
    song_free(nullptr);

    // instruments without samples have none to free
    SongSpec plan;
    InstrumentSpec none;
    none.samples.clear();
    plan.instruments = {none, none};
    // Frees two instruments whose sample slots are all null.
    song_free(load_spec(plan));
}

TEST(SongLoad, MemoryFunctions) {
    // A zero-byte request yields null rather than a block, and mem_free accepts null.
    EXPECT_EQ(mem_alloc_zeroed(0), nullptr);
    mem_free(nullptr);
    auto* block = static_cast<uint8_t*>(mem_alloc_zeroed(4096));
    ASSERT_NE(block, nullptr);
    for (int k = 0; k < 4096; ++k) ASSERT_EQ(block[k], 0);
    mem_free(block);
}

TEST(CodecFormats, RecordsAreStandardWaveFormatsByteForByte) {
    const uint8_t ms_adpcm[18 + 32] = {
        0x02, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x20,
        0x00, 0xF4, 0x01, 0x07, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00,
        0xC0, 0x00, 0x40, 0x00, 0xF0, 0x00, 0x00, 0x00, 0xCC, 0x01, 0x30, 0xFF, 0x88, 0x01, 0x18, 0xFF};
    // The record is compared as raw bytes, header and extra bytes together.
    EXPECT_EQ(std::memcmp(&codec_formats[CODEC_MS_ADPCM], ms_adpcm, sizeof ms_adpcm), 0);
    const uint8_t truespeech[18 + 4] = {0x22, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x2B, 0x04, 0x00,
                                        0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x00, 0x01, 0x00, 0xF0, 0x00};
    EXPECT_EQ(std::memcmp(&codec_formats[CODEC_TRUESPEECH], truespeech, sizeof truespeech), 0);
    // Bytes 22 to 49 of entry 5, past an 18-byte header and 4 extra bytes, must be zero.
    for (int k = 22; k < 50; ++k) EXPECT_EQ(reinterpret_cast<const uint8_t*>(&codec_formats[5])[k], 0);
    struct Row {
        uint16_t tag, average, align, bits, extra;
        uint32_t samples_per_block;
    };
    // One row per codec giving format tag, average bytes per second, block align, bits per sample,
    // extra size and samples per block; every codec shares channel count 1 and rate 8000.
    const Row rows[CODEC_COUNT] = {{6, 8000, 1, 8, 0, 1},       {7, 8000, 1, 8, 0, 1},
                                   {2, 4096, 256, 4, 32, 500},  {0x11, 4055, 256, 4, 2, 505},
                                   {0x31, 1625, 65, 0, 2, 320}, {0x22, 1067, 32, 1, 32, 240}};
    for (int k = 0; k < CODEC_COUNT; ++k) {
        // packed fields are copied out before the comparisons bind references to them
        const WaveFormat& f = codec_formats[k].wave;
        const uint32_t fields[7] = {
            f.format_tag,  f.channels,        f.samples_per_second, f.average_bytes_per_second,
            f.block_align, f.bits_per_sample, f.extra_size};
        const uint32_t expected[7] = {rows[k].tag,  1, 8000, rows[k].average, rows[k].align, rows[k].bits,
                                      rows[k].extra};
        for (int field = 0; field < 7; ++field)
            EXPECT_EQ(fields[field], expected[field]) << "codec " << k << " field " << field;
        EXPECT_EQ(codec_samples_per_block(&codec_formats[k]), rows[k].samples_per_block);
    }
    const uint8_t pcm[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&pcm_format, pcm, 18), 0);
}

// The packed song carried in the program's data must parse and be read to exactly song_packed_size
// bytes.
TEST(CarriedSong, LoadsAndIsConsumedToItsLastByte) {
    Song* song = static_cast<Song*>(mem_alloc_zeroed(sizeof(Song)));
    size_t consumed = 0;
    char error[song_error_size] = "";
    ASSERT_TRUE(song_parse(song, song_packed, &consumed, error, sizeof error)) << error;
    EXPECT_EQ(consumed, song_packed_size);
    song_free(song);
}
