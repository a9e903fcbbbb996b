// The packed layout's figures, cell encoding and record readers and writers, against the streams
// the test support writes field by field on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "song/packed_layout.h"
#include "tests/support/stream_builder.h"

using namespace dravo;

namespace {

// The cells are compared byte for byte, so all five fields must match at once.
bool same_cell(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

}  // namespace

TEST(PackedLayout, RecordSizesAreTheFormatsFigures) {
    struct Case {
        const char* what;
        size_t size;
        size_t figure;
    };
    // Each layout constant is checked against its fixed figure. The 218 and 220 cases separate the
    // least instrument header that may carry samples from the header build_stream packs.
    const Case cases[] = {
        {"song header", packed_song_header_size, 267},
        {"order table", packed_order_table_size, 256},
        {"pattern header", packed_pattern_header_size, 7},
        {"instrument without samples", packed_instrument_head_size, 6},
        {"instrument settings", packed_instrument_settings_size, 208},
        {"least instrument header with samples", packed_instrument_fields_end, 218},
        {"instrument header as packed", packed_instrument_header_size, 220},
        {"sample header", packed_sample_header_size, 17},
        {"block head", packed_block_head_size, 11},
        {"longest cell", packed_cell_size_max, 6},
    };
    // The stream below is then checked to be exactly the sum of these record sizes.
    for (const Case& c : cases) EXPECT_EQ(c.size, c.figure) << c.what;

    // one pattern without cells, one instrument without samples, one with a sample of 64 bytes
    SongSpec plan;
    // A pattern marked empty is stored without cells, so it adds only its 7-byte header.
    plan.patterns = {PatternSpec{.rows = 4, .cells = {}, .empty = true, .mask_form = true}};
    InstrumentSpec empty;
    // A header_size of 6 with no samples makes this instrument just its head.
    empty.header_size = 6;
    empty.samples.clear();
    // The second instrument keeps the defaults: one sample with 64 bytes of block data. The
    // expected size is 267 + 7 + 6 + 220 + 17 + 11 + 64 = 592. No order table is added, since it
    // lies inside the 267-byte song header.
    plan.instruments = {empty, InstrumentSpec{}};
    const std::vector<uint8_t> stream = build_stream(plan);
    EXPECT_EQ(stream.size(), packed_song_header_size + packed_pattern_header_size +
                                 packed_instrument_head_size + packed_instrument_header_size +
                                 packed_sample_header_size + packed_block_head_size + 64);
}

TEST(PackedLayout, CellSizeFollowsTheFirstByte) {
    struct Case {
        uint8_t first;
        size_t size;
    };
    // A first byte with its high bit set is a mask: one byte plus one per set bit among its low
    // five bits. For example, 0x94 has bits 2 and 4 set and gives 3, while 0xFF counts only its
    // low five bits and gives 6. Without the high bit the cell is the 5-byte note form.
    const Case cases[] = {
        {0x80, 1}, {0x81, 2}, {0xE1, 2}, {0x94, 3}, {0x9F, 6}, {0xFF, 6}, {0x00, 5}, {0x61, 5}, {0x7F, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(packed_cell_size(c.first), c.size) << "first byte " << int(c.first);
}

TEST(PackedLayout, CellsRoundTripInTheShortestForm) {
    const Cell cells[] = {
        cell(0),
        cell(1),
        cell(97),
        cell(0, 128),
        cell(0, 255),
        cell(0, 0, 0x40),
        cell(0, 0, 0, 0x0F, 0),
        cell(0, 0, 0, 0, 0x33),
        cell(48, 3, 0x10, 0x0A, 0x0F),
        cell(96, 1, 0, 0, 0x01),
        cell(1, 2, 3, 4, 5),
        cell(97, 255, 255, 255, 255),
    };
    for (const Cell& c : cells) {
        const bool all_five = c.note && c.instrument && c.volume && c.effect && c.parameter;
        // the note form when all five are present, else the mask with the non-zero fields
        const std::vector<uint8_t> expected = pack_cell(c, !all_five);
        // One spare byte preset to 0xAA catches a write past the cell's end.
        uint8_t bytes[packed_cell_size_max + 1];
        std::memset(bytes, 0xAA, sizeof bytes);
        const size_t written = packed_cell_encode(c, bytes);
        ASSERT_EQ(std::vector<uint8_t>(bytes, bytes + written), expected) << "note " << int(c.note);
        EXPECT_EQ(bytes[written], 0xAA) << "nothing written past the cell";
        EXPECT_EQ(packed_cell_size(bytes[0]), written);
        // Starting every field at 9 exposes any field the decoder leaves unwritten.
        Cell decoded{9, 9, 9, 9, 9};
        EXPECT_EQ(packed_cell_decode(bytes, &decoded), written);
        EXPECT_TRUE(same_cell(decoded, c)) << "note " << int(c.note);
    }
}

TEST(PackedLayout, DecodeKeepsInstrumentBytesTheLoaderDrops) {
    // Mask 0x83 selects a note byte of 12 and an instrument byte of 200, three bytes in all.
    const uint8_t bytes[] = {0x83, 12, 200};
    Cell decoded{};
    EXPECT_EQ(packed_cell_decode(bytes, &decoded), 3u);
    EXPECT_TRUE(same_cell(decoded, cell(12, 200)));
    // packed_cell_as_loaded turns instrument 200 into 0 but keeps 128. The decoder itself keeps
    // the raw 200.
    EXPECT_TRUE(same_cell(packed_cell_as_loaded(decoded), cell(12, 0)));
    EXPECT_TRUE(same_cell(packed_cell_as_loaded(cell(12, 128)), cell(12, 128)));
}

TEST(PackedLayout, SampleRecordsReadAndWriteAsTheStreamHasThem) {
    // Each field gets a distinct non-default value, so a swapped or misread field shows.
    const SampleSpec sample{.loop_start = 3,
                          .loop_end = 60,
                          .volume = 48,
                          .finetune = -16,
                          .loop_type = 2,
                          .panning = 200,
                          .relative_note = -12,
                          .crossfade_percent = 25,
                          .gain = 7};
    InstrumentSpec in;
    in.samples = {sample};
    SongSpec plan;
    plan.instruments = {in};
    const std::vector<uint8_t> stream = build_stream(plan);
    // the stream ends with the instrument: its header, the sample header, the block
    const uint8_t* block = stream.data() + stream.size() - packed_block_head_size - sample.codec_data.size();
    const uint8_t* header = block - packed_sample_header_size;

    const PackedSampleHeader h = packed_sample_header_read(header);
    // block_length counts the 11-byte head plus the codec data.
    EXPECT_EQ(h.block_length, packed_block_head_size + sample.codec_data.size());
    EXPECT_EQ(h.loop_start, 3u);
    EXPECT_EQ(h.loop_end, 60u);
    EXPECT_EQ(h.volume, 48);
    EXPECT_EQ(h.finetune, -16);
    EXPECT_EQ(h.loop_type, 2);
    EXPECT_EQ(h.panning, 200);
    EXPECT_EQ(h.relative_note, -12);
    uint8_t written_header[packed_sample_header_size];
    packed_sample_header_write(h, written_header);
    // Writing the read header back must reproduce the stream's bytes exactly. The same holds for
    // the block head below, which carries the cross-fade and gain.
    EXPECT_EQ(std::memcmp(written_header, header, sizeof written_header), 0);

    const PackedBlockHead b = packed_block_head_read(block);
    // For codec 0 the builder records twice as many decoded bytes as source bytes.
    EXPECT_EQ(b.decoded_bytes, 2 * sample.codec_data.size());
    EXPECT_EQ(b.source_bytes, sample.codec_data.size());
    EXPECT_EQ(b.codec, 0);
    EXPECT_EQ(b.crossfade_percent, 25);
    EXPECT_EQ(b.gain, 7);
    uint8_t written_head[packed_block_head_size];
    packed_block_head_write(b, written_head);
    EXPECT_EQ(std::memcmp(written_head, block, sizeof written_head), 0);
}
