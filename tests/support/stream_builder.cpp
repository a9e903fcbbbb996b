/*
 * Lays out a SongSpec as a packed song stream: a fixed header and a 256-entry order table, then
 * each pattern's packed cells, then each instrument's header, its sample headers and the blocks of
 * the samples that have data. StreamWriter appends values through ByteWriter, and pack_cell
 * chooses each cell's encoding. load_spec hands the finished bytes to song_load. alaw_encode and
 * alaw_saw give tests sample data whose decoded values are known.
 */
#include "tests/support/stream_builder.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "codec/codec_format.h"

namespace dravo {

StreamWriter& StreamWriter::u8(uint8_t v) {
    // Each writer method appends to bytes through a ByteWriter made for that one call and returns
    // the writer so calls can be chained.
    ByteWriter{&bytes}.u8(v);
    return *this;
}

StreamWriter& StreamWriter::u16(uint16_t v) {
    ByteWriter{&bytes}.u16(v);
    return *this;
}

StreamWriter& StreamWriter::u32(uint32_t v) {
    ByteWriter{&bytes}.u32(v);
    return *this;
}

StreamWriter& StreamWriter::raw(const std::vector<uint8_t>& data) {
    ByteWriter{&bytes}.raw(data);
    return *this;
}

StreamWriter& StreamWriter::raw(std::initializer_list<uint8_t> data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

StreamWriter& StreamWriter::zeros(size_t count) {
    ByteWriter{&bytes}.zeros(count);
    return *this;
}

std::vector<uint8_t> pack_cell(const Cell& c, bool mask_form) {
    const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
    // A note of 0x80 or more is always written in mask form, even when the note form is asked for.
    if (!mask_form && c.note < 0x80) return {fields[0], fields[1], fields[2], fields[3], fields[4]};
    // In mask form the first byte has bit 0x80 plus bit k for each nonzero field, followed by
    // those fields in order. Note 49 with instrument 1 gives 0x83, 49, 1, and an empty cell is the
    // single byte 0x80.
    std::vector<uint8_t> out{0x80};
    for (int k = 0; k < 5; ++k) {
        if (fields[k] != 0) {
            out[0] |= static_cast<uint8_t>(1 << k);
            out.push_back(fields[k]);
        }
    }
    return out;
}

namespace {

uint32_t decoded_bytes_of(const SampleSpec& s) {
    if (s.decoded_bytes != 0) return s.decoded_bytes;
    // A codec number out of range falls back to format 0 for the size.
    const CodecFormat& format = codec_formats[s.codec < CODEC_COUNT ? s.codec : 0];
    // Only whole blocks count, so bytes after the last full block add nothing; each decoded sample
    // takes two bytes.
    const uint32_t blocks = static_cast<uint32_t>(s.codec_data.size()) / format.wave.block_align;
    return blocks * codec_samples_per_block(&format) * 2;
}

void write_envelope(StreamWriter& w, const std::vector<EnvelopePoint>& points) {
    // There are always twelve points of four bytes each: missing points are written as zero and
    // points past twelve are dropped.
    for (size_t k = 0; k < 12; ++k) {
        w.u16(k < points.size() ? points[k].tick : 0);
        w.u16(k < points.size() ? points[k].value : 0);
    }
}

}  // namespace

std::vector<uint8_t> build_stream(const SongSpec& plan) {
    StreamWriter w;
    // Counts are stored as single bytes, taken modulo 256.
    w.u32(267)
        .u8(static_cast<uint8_t>(plan.orders.size()))
        .u8(plan.restart_position)
        .u8(plan.channel_count)
        .u8(static_cast<uint8_t>(plan.patterns.size()))
        .u8(static_cast<uint8_t>(plan.instruments.size()))
        .u8(plan.initial_speed)
        .u8(plan.initial_bpm);
    // The order table is always 256 entries, padded with pattern 0.
    for (size_t k = 0; k < 256; ++k) w.u8(k < plan.orders.size() ? plan.orders[k] : 0);

    for (const PatternSpec& pattern : plan.patterns) {
        StreamWriter cells;
        if (!pattern.empty) {
            // An empty pattern writes no cells. Otherwise rows times channel_count cells are
            // written, and cells missing from the spec are written as empty ones.
            const size_t count = static_cast<size_t>(pattern.rows) * plan.channel_count;
            for (size_t k = 0; k < count; ++k) {
                const Cell c = k < pattern.cells.size() ? pattern.cells[k] : Cell{};
                cells.raw(pack_cell(c, pattern.mask_form));
            }
        }
        // Rows are stored less one, and the length prefix is the packed cell data's size in bytes.
        w.u32(7).u8(static_cast<uint8_t>(pattern.rows - 1)).u16(static_cast<uint16_t>(cells.size()));
        w.raw(cells.bytes);
    }

    for (const InstrumentSpec& in : plan.instruments) {
        const size_t start = w.size();
        w.u32(in.header_size).u16(static_cast<uint16_t>(in.samples.size())).u32(40);
        for (uint8_t v : in.note_to_sample) w.u8(v);
        write_envelope(w, in.volume_envelope);
        write_envelope(w, in.panning_envelope);
        // A point count of 0xFF in the spec stores the envelope's own size. Any other value is
        // stored as given, so a test can write a count that disagrees with the points.
        w.u8(in.volume_point_count == 0xFF ? static_cast<uint8_t>(in.volume_envelope.size())
                                           : in.volume_point_count);
        w.u8(in.panning_point_count == 0xFF ? static_cast<uint8_t>(in.panning_envelope.size())
                                            : in.panning_point_count);
        w.u8(in.volume_sustain_point).u8(in.volume_loop_start).u8(in.volume_loop_end);
        w.u8(in.panning_sustain_point).u8(in.panning_loop_start).u8(in.panning_loop_end);
        w.u8(in.volume_envelope_flags).u8(in.panning_envelope_flags);
        w.u8(in.vibrato_type).u8(in.vibrato_sweep).u8(in.vibrato_depth).u8(in.vibrato_rate);
        w.u16(in.fadeout).u16(0);
        // A header longer or shorter than 220 bytes moves the sample headers with it.
        while (w.size() - start < in.header_size) w.u8(0);
        // The fields above come to exactly 220 bytes. A smaller header_size cuts them off, and a
        // larger one pads with zeros.
        w.bytes.resize(start + in.header_size);
        for (const SampleSpec& s : in.samples) {
            // 11 is the size of the fields written before the codec data: decoded size, data size,
            // codec, crossfade and gain.
            const uint32_t block_length = s.has_block ? 11 + static_cast<uint32_t>(s.codec_data.size()) : 0;
            w.u32(block_length).u32(s.loop_start).u32(s.loop_end);
            w.u8(s.volume).u8(static_cast<uint8_t>(s.finetune)).u8(s.loop_type).u8(s.panning);
            w.u8(static_cast<uint8_t>(s.relative_note));
        }
        // Blocks follow after all the sample headers, in the same order, skipping samples that
        // have no block.
        for (const SampleSpec& s : in.samples) {
            if (!s.has_block) continue;
            w.u32(decoded_bytes_of(s)).u32(static_cast<uint32_t>(s.codec_data.size()));
            w.u8(s.codec).u8(s.crossfade_percent).u8(s.gain);
            w.raw(s.codec_data);
        }
    }
    return w.bytes;
}

Song* load_spec(const SongSpec& plan) {
    const std::vector<uint8_t> stream = build_stream(plan);
    char error[song_error_size] = "";
    Song* song = song_load(stream.data(), error, sizeof error);
    // EXPECT_NE does not stop the test: a failed load still returns null, with song_load's message
    // attached to the failure.
    EXPECT_NE(song, nullptr) << error;
    return song;
}

uint8_t alaw_encode(int16_t value) {
    int pcm = value >> 3;  // A-law works on 13-bit magnitudes
    uint8_t mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // Negative values are folded to their magnitude minus one, so -1 becomes 0.
        pcm = -pcm - 1;
    }
    static const int segment_end[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int segment = 0;
    while (segment < 8 && pcm > segment_end[segment]) ++segment;
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    uint8_t code = static_cast<uint8_t>(segment << 4);
    // Segments 0 and 1 keep bits 1 to 4 of pcm, and higher segments keep bits segment to segment +
    // 3. For example, 1000 gives pcm 125, segment 2 and code 0x2F, which becomes 0xFA after the
    // mask.
    code = static_cast<uint8_t>(code | (segment < 2 ? (pcm >> 1) & 0x0F : (pcm >> segment) & 0x0F));
    return static_cast<uint8_t>(code ^ mask);
}

SampleSpec alaw_saw(int from, int step) {
    SampleSpec saw;
    saw.codec_data.resize(400);
    for (size_t k = 0; k < saw.codec_data.size(); ++k) {
        // Each value is k % 100 times step plus from, cast to 16 bits, so values out of range
        // wrap.
        saw.codec_data[k] = alaw_encode(static_cast<int16_t>(static_cast<int>(k % 100) * step + from));
    }
    saw.loop_type = 1;
    saw.loop_end = 400;
    return saw;
}

}  // namespace dravo
