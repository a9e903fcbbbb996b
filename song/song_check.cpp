/*
 * Checks a packed song stream before song_load may build from it, walking the header, then every
 * pattern, then every instrument with its sample headers and codec blocks, in stream order. A
 * Checker carries the bytes and the fault buffer, and each check returns false through
 * Checker::fail, which writes "byte N: " and the message. One position is passed by pointer from
 * check to check, and each moves it past what it accepted. song_check_walk hands each accepted
 * piece to optional hooks and requires the stream to end exactly where the last instrument ends.
 */
#include "song/song_check.h"

#include <cstdarg>
#include <cstdio>

#include "base/bytes.h"
#include "codec/codec_format.h"
#include "codec/codec_pcm.h"
#include "song/envelope.h"
#include "song/packed_layout.h"
#include "song/sample_decode.h"
#include "song/song.h"

namespace dravo {

namespace {

// A count as the messages print it (%llu): the formats leave out %zu, which the system's own
// printf on Windows (dravo.exe's) does not read.
unsigned long long wide(size_t count) { return count; }

// The stream being checked and where a fault message goes; fault may be null, in which case checks
// still fail but write nothing.
struct Checker {
    const uint8_t* bytes;
    size_t size;
    char* fault;
    size_t fault_size;

    // Always returns false, so every check can end with return c.fail(...) at the byte offset of
    // the fault.
    bool fail(size_t offset, const char* pattern, ...) __attribute__((format(DRAVO_PRINTF_FORMAT, 3, 4)));
    // Compares count against the bytes left after offset rather than adding them, so a huge count
    // cannot wrap: with size 10, offset 8 and count 3, 3 <= 2 fails.
    bool holds(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
};

// Writes the "byte N: " prefix, then the formatted message after it, both inside fault_size bytes.
bool Checker::fail(size_t offset, const char* pattern, ...) {
    // Without a buffer nothing is written, but the result is still a failure.
    if (fault == nullptr || fault_size == 0) return false;
    const int head = std::snprintf(fault, fault_size, "byte %llu: ", static_cast<unsigned long long>(offset));
    // When the prefix alone fills the buffer or snprintf fails, the message is left off rather
    // than written past the end.
    if (head < 0 || static_cast<size_t>(head) >= fault_size) return false;
    va_list args;
    va_start(args, pattern);
    // what is wrong cut at 511 characters, as format_message cuts it
    const size_t room = fault_size - static_cast<size_t>(head);
    // room already counts the terminating zero, so the message never runs past fault_size.
    std::vsnprintf(fault + head, room < 512 ? room : 512, pattern, args);
    va_end(args);
    return false;
}

// Reads the song header into a zero-filled local copy, fills layout and hands the two counts out
// separately; the order table is checked here against the pattern count.
bool check_header(Checker& c, PackedHeaderLayout* layout, uint8_t* pattern_count, uint8_t* instrument_count) {
    // header_size itself lies in the first packed_song_fields_at bytes, so the stream must hold at
    // least those.
    if (!c.holds(0, packed_song_fields_at))
        return c.fail(0, "song header: the stream is %llu bytes long", wide(c.size));
    const uint32_t header_size = read_u32(c.bytes);
    // Any size from packed_song_fields_at up to the plain header size is accepted, and above that
    // only the exact marked size.
    if (header_size < packed_song_fields_at ||
        (header_size > packed_song_header_size && header_size != packed_marked_header_size))
        return c.fail(0, "song header: header_size %u is not %llu to %u, nor %u with a behaviour mark", header_size,
                      wide(packed_song_fields_at), packed_song_header_size, packed_marked_header_size);
    // The header must fit in the stream before any byte of it is copied.
    if (!c.holds(0, header_size))
        return c.fail(0, "song header: %u bytes run past the end of the %llu-byte stream", header_size,
                      wide(c.size));
    // A short header leaves the fields it does not reach at 0.
    uint8_t h[packed_marked_header_size] = {};
    // Only header_size bytes are copied; the rest of h stays 0, so a short header reads its
    // missing fields, order entries included, as 0.
    for (uint32_t k = 0; k < header_size; ++k) h[k] = c.bytes[k];
    // Only the full marked size carries a behaviour mark; layout->behaviour and frequency_table
    // are set only here.
    if (header_size == packed_marked_header_size) {
        layout->marked = true;
        // A mark of any other version is refused outright rather than read.
        if (h[packed_mark_version_at] != packed_mark_version)
            return c.fail(packed_mark_version_at,
                          "behaviour mark: version %u is not the %u this player knows (a newer dravo wrote it)",
                          h[packed_mark_version_at], packed_mark_version);
        // A mark may only name the FT2 behaviour.
        if (h[packed_mark_behaviour_at] != BEHAVIOUR_FT2)
            return c.fail(packed_mark_behaviour_at, "behaviour mark: behaviour %u is not ft2 (%u)",
                          h[packed_mark_behaviour_at], BEHAVIOUR_FT2);
        // Only the Amiga-table bit may be set in the flags, and the reserved byte must be 0.
        if ((h[packed_mark_flags_at] & ~packed_mark_amiga_table) != 0 || h[packed_mark_reserved_at] != 0)
            return c.fail(packed_mark_flags_at, "behaviour mark: unknown flags %u, %u",
                          h[packed_mark_flags_at], h[packed_mark_reserved_at]);
        layout->behaviour = h[packed_mark_behaviour_at];
        layout->frequency_table =
            (h[packed_mark_flags_at] & packed_mark_amiga_table) != 0 ? FREQUENCY_AMIGA : FREQUENCY_LINEAR;
    }
    layout->header_size = header_size;
    layout->song_length = h[packed_song_length_at];
    layout->restart_position = h[packed_restart_position_at];
    layout->channel_count = h[packed_channel_count_at];
    *pattern_count = h[packed_pattern_count_at];
    *instrument_count = h[packed_instrument_count_at];
    layout->initial_speed = h[packed_initial_speed_at];
    layout->initial_bpm = h[packed_initial_bpm_at];
    // channel_count 0 would make every pattern's cell count 0 and the row arithmetic in
    // check_pattern divide by zero.
    if (layout->channel_count < 1 || layout->channel_count > packed_channel_max)
        return c.fail(packed_channel_count_at, "song header: channel_count %u is not 1 to %u",
                      layout->channel_count, packed_channel_max);
    // Orders are read from the local copy, so the first song_length entries must each name an
    // existing pattern; with pattern_count 0 any nonzero song_length fails at order 0.
    const uint8_t* orders = h + packed_order_table_at;
    for (int k = 0; k < layout->song_length; ++k)
        if (orders[k] >= *pattern_count)
            return c.fail(packed_order_table_at + static_cast<size_t>(k),
                          "order %d names pattern %u, but there are %u patterns", k, orders[k],
                          *pattern_count);
    return true;
}

// Checks one pattern at *position and moves *position past its header and cells.
bool check_pattern(Checker& c, int index, uint8_t channel_count, PackedPatternLayout* pattern,
                   size_t* position) {
    const size_t start = *position;
    if (!c.holds(start, packed_pattern_header_size))
        return c.fail(start, "pattern %d: header runs past the end of the stream", index);
    pattern->offset = start;
    // The stored byte is the last row, so rows runs 1 to 256.
    pattern->rows = c.bytes[start + packed_pattern_last_row_at] + 1;
    pattern->packed_size = read_u16(c.bytes + start + packed_pattern_packed_size_at);
    size_t p = start + packed_pattern_header_size;
    // packed_size 0 stores no cells, and the position moves only past the pattern header.
    if (pattern->packed_size != 0) {
        // Cells are walked row by row, channel_count to a row; row and channel only feed the
        // messages.
        const size_t cell_count = static_cast<size_t>(pattern->rows) * channel_count;
        for (size_t k = 0; k < cell_count; ++k) {
            const int row = static_cast<int>(k / channel_count);
            const int channel = static_cast<int>(k % channel_count);
            if (!c.holds(p, 1))
                return c.fail(p, "pattern %d, row %d, channel %d: cells run past the end of the stream",
                              index, row, channel);
            // A cell's length comes from its first byte, which is why one byte must be present
            // before it is read.
            const size_t length = packed_cell_size(c.bytes[p]);
            if (!c.holds(p, length))
                return c.fail(p,
                              "pattern %d, row %d, channel %d: cell of %llu bytes runs past the end "
                              "of the stream",
                              index, row, channel, wide(length));
            Cell cell;
            packed_cell_decode(c.bytes + p, &cell);
            // Notes above packed_note_max are refused, key-off included as the top allowed value.
            if (cell.note > packed_note_max)
                return c.fail(p, "pattern %d, row %d, channel %d: note %u is above %u", index, row, channel,
                              cell.note, packed_note_max);
            p += length;
        }
        // The bytes the cells took must equal the stored packed_size exactly; shorter and longer
        // both fail.
        if (p - start - packed_pattern_header_size != pattern->packed_size)
            return c.fail(start + packed_pattern_packed_size_at,
                          "pattern %d: packed_size %u, but its cells take %llu bytes", index,
                          pattern->packed_size, wide(p - start - packed_pattern_header_size));
    }
    *position = p;
    return true;
}

// One envelope's stored fields, with the stream offsets the fault messages name.
struct EnvelopeFields {
    const char* name;
    const uint8_t* points;  // 12 stored points of 4 bytes: tick, value
    size_t points_offset;
    uint8_t count;
    uint8_t sustain;
    uint8_t loop_start;
    uint8_t loop_end;
    uint8_t flags;
    size_t count_offset;
    size_t sustain_offset;
};

// envelope_check over the stored fields, naming the byte of the first fault.
bool check_envelope(Checker& c, int number, const EnvelopeFields& e) {
    // Rebuilds the 12 stored points from the stream so envelope_check sees them as the loader
    // would.
    EnvelopePoint points[envelope_points_max];
    for (int k = 0; k < envelope_points_max; ++k)
        points[k] = EnvelopePoint{read_u16(e.points + 4 * k), read_u16(e.points + 4 * k + 2)};
    const InstrumentEnvelope envelope{points, e.count, e.flags, e.sustain, e.loop_start, e.loop_end};
    const EnvelopeFault fault = envelope_check(envelope, ENVELOPE_CHECK_ALL);
    switch (fault.kind) {
        case ENVELOPE_TOO_MANY_POINTS:
            return c.fail(e.count_offset, "instrument %d: %u %s envelope points; at most 12", number, e.count,
                          e.name);
        case ENVELOPE_VALUE_TOO_HIGH:
            // Points are 4 bytes each with the value at +2, so a fault at point 3 names byte
            // points_offset + 14.
            return c.fail(e.points_offset + 4 * size_t{fault.point} + 2,
                          "instrument %d: %s envelope "
                          "point %d has value %u; envelope values are 0 to 64",
                          number, e.name, fault.point, points[fault.point].value);
        case ENVELOPE_SUSTAIN_OUTSIDE:
            return c.fail(e.sustain_offset, "instrument %d: %s sustain point %u is not below the %u points",
                          number, e.name, e.sustain, e.count);
        case ENVELOPE_LOOP_OUTSIDE:
            // The loop start byte follows the sustain byte, as the envelope lambda reads it.
            return c.fail(e.sustain_offset + 1, "instrument %d: %s loop %u..%u is not below the %u points",
                          number, e.name, e.loop_start, e.loop_end, e.count);
        // Every other outcome, including no fault, passes.
        default: return true;
    }
}

// The block's decoded size leaves room for the loader's spare samples; the position moves past it.
bool check_decoded_size(Checker& c, int number, int s, const PackedSampleLayout* sample, size_t* position) {
    // sample_decode allocates decoded_bytes + sample_spare_bytes, so this bound keeps that sum
    // from wrapping in 32 bits.
    if (sample->decoded_bytes > UINT32_MAX - sample_spare_bytes)
        return c.fail(sample->block_offset,
                      "instrument %d, sample %d: decoded_bytes %u leaves no room for the loader's "
                      "%u spare bytes",
                      number, s, sample->decoded_bytes, sample_spare_bytes);
    *position = sample->block_offset + sample->block_length;
    return true;
}

// Checks one sample's codec block at *position and, through check_decoded_size, moves past it.
bool check_block(Checker& c, int number, int s, PackedSampleLayout* sample, size_t* position) {
    const size_t at = *position;
    // Every block must hold at least its fixed head, which is read next.
    if (sample->block_length < packed_block_head_size)
        return c.fail(sample->header_offset,
                      "instrument %d, sample %d: block_length %u is shorter "
                      "than the %u-byte block head",
                      number, s, sample->block_length, packed_block_head_size);
    if (!c.holds(at, sample->block_length))
        return c.fail(at,
                      "instrument %d, sample %d: block of %u bytes runs past the end of the stream "
                      "(%llu bytes are left)",
                      number, s, sample->block_length, wide(c.size - at));
    sample->block_offset = at;
    // Fills only the PackedBlockHead part of the layout: decoded bytes, source bytes, codec,
    // cross-fade and gain.
    static_cast<PackedBlockHead&>(*sample) = packed_block_head_read(c.bytes + at);
    if (sample->codec >= CODEC_BLOCK_KINDS)
        return c.fail(at + packed_block_codec_at, "instrument %d, sample %d: codec %u is not 0 to %d", number,
                      s, sample->codec, CODEC_BLOCK_KINDS - 1);
    // Summed in 64 bits so a source_bytes near the top cannot wrap into a match.
    if (uint64_t{sample->source_bytes} + packed_block_head_size != sample->block_length)
        return c.fail(at + packed_block_source_bytes_at,
                      "instrument %d, sample %d: source_bytes %u does not match block_length %u", number, s,
                      sample->source_bytes, sample->block_length);
    // PCM needs no block alignment; its sizes are checked by pcm_sizes_match.
    if (sample->codec == CODEC_PCM) {
        // 8-bit data decodes to twice its bytes, 16-bit data to as many
        if (!pcm_sizes_match(sample->source_bytes, sample->decoded_bytes))
            return c.fail(at,
                          "instrument %d, sample %d: decoded_bytes %u, but %u bytes of pcm decode to %llu (8-bit) "
                          "or, when even, %u (16-bit)",
                          number, s, sample->decoded_bytes, sample->source_bytes,
                          2 * static_cast<unsigned long long>(sample->source_bytes), sample->source_bytes);
        return check_decoded_size(c, number, s, sample, position);
    }
    const CodecFormat* format = &codec_formats[sample->codec];
    const uint32_t block_align = format->wave.block_align;
    if (sample->source_bytes % block_align != 0)
        return c.fail(at + packed_block_source_bytes_at,
                      "instrument %d, sample %d: %u bytes of %s data end in a partial %u-byte "
                      "block",
                      number, s, sample->source_bytes, codec_name(sample->codec), block_align);
    // decoded_bytes sizes the loader's buffer: it must be what the blocks decode to, no more.
    const uint64_t expected =
        uint64_t{sample->source_bytes} / block_align * codec_samples_per_block(format) * 2;
    if (sample->decoded_bytes != expected)
        return c.fail(at, "instrument %d, sample %d: decoded_bytes %u, but %u bytes of %s decode to %llu",
                      number, s, sample->decoded_bytes, sample->source_bytes, codec_name(sample->codec),
                      static_cast<unsigned long long>(expected));
    return check_decoded_size(c, number, s, sample, position);
}

// Checks one instrument at *position: its header, key map, both envelopes, then its sample headers
// and blocks, filling samples[0..sample_count).
bool check_instrument(Checker& c, int index, PackedInstrumentHead* instrument, PackedSampleLayout* samples,
                      size_t* position) {
    // Messages number instruments from 1.
    const int number = index + 1;
    const size_t start = *position;
    if (!c.holds(start, packed_instrument_head_size))
        return c.fail(start, "instrument %d: header runs past the end of the stream", number);
    instrument->offset = start;
    instrument->header_size = read_u32(c.bytes + start);
    instrument->sample_count = read_u16(c.bytes + start + packed_instrument_sample_count_at);
    const uint32_t header_size = instrument->header_size;
    const uint16_t sample_count = instrument->sample_count;
    if (sample_count > packed_sample_max)
        return c.fail(start + packed_instrument_sample_count_at, "instrument %d: sample_count %u is above %u",
                      number, sample_count, packed_sample_max);
    // An instrument without samples need only hold its fixed head.
    if (sample_count == 0 && header_size < packed_instrument_head_size)
        return c.fail(start, "instrument %d: header_size %u is shorter than its %u-byte head", number,
                      header_size, packed_instrument_head_size);
    // With samples, the header must reach the key map and envelope fields read below.
    if (sample_count != 0 && header_size < packed_instrument_fields_end)
        return c.fail(start, "instrument %d: header_size %u is below %u for an instrument with samples",
                      number, header_size, packed_instrument_fields_end);
    if (!c.holds(start, header_size))
        return c.fail(start, "instrument %d: header of %u bytes runs past the end of the stream", number,
                      header_size);
    *position = start + header_size;
    // An instrument without samples has its remaining header bytes skipped, not checked.
    if (sample_count == 0) return true;

    const uint8_t* h = c.bytes + start;
    for (size_t k = 0; k < packed_key_map_size; ++k) {
        const uint8_t slot = h[packed_instrument_settings_at + k];
        // Entries below packed_sample_max must name an existing sample: with 4 samples, slot 5
        // fails.
        if (slot >= sample_count && slot < packed_sample_max)
            return c.fail(start + packed_instrument_settings_at + k,
                          "instrument %d: note %llu maps to sample %u, "
                          "but the instrument has %u",
                          number, wide(k + 1), slot, sample_count);
    }
    // The loop start and end bytes are read from the two bytes after the sustain byte.
    const auto envelope = [&](const char* name, size_t points_at, size_t count_at, size_t sustain_at,
                              size_t flags_at) {
        return EnvelopeFields{name,
                              h + points_at,
                              start + points_at,
                              h[count_at],
                              h[sustain_at],
                              h[sustain_at + 1],
                              h[sustain_at + 2],
                              h[flags_at],
                              start + count_at,
                              start + sustain_at};
    };
    const EnvelopeFields volume = envelope("volume", packed_volume_envelope_at, packed_volume_point_count_at,
                                           packed_volume_sustain_point_at, packed_volume_envelope_flags_at);
    const EnvelopeFields panning =
        envelope("panning", packed_panning_envelope_at, packed_panning_point_count_at,
                 packed_panning_sustain_point_at, packed_panning_envelope_flags_at);
    if (!check_envelope(c, number, volume) || !check_envelope(c, number, panning)) return false;

    // All sample headers come together after the instrument header, before any block.
    if (!c.holds(*position, size_t{packed_sample_header_size} * sample_count))
        return c.fail(*position, "instrument %d: %u sample headers run past the end of the stream", number,
                      sample_count);
    // First pass: reads every sample header, so the blocks start right after the last one.
    for (int s = 0; s < sample_count; ++s) {
        const PackedSampleHeader stored = packed_sample_header_read(c.bytes + *position);
        PackedSampleLayout& sample = samples[s];
        sample.header_offset = *position;
        sample.block_length = stored.block_length;
        sample.loop_start = stored.loop_start;
        sample.loop_end = stored.loop_end;
        sample.loop_type = stored.loop_type;
        *position += packed_sample_header_size;
    }
    // Second pass: blocks follow in the same order as their headers, the position advancing
    // through each.
    for (int s = 0; s < sample_count; ++s) {
        PackedSampleLayout& sample = samples[s];
        // A block_length of 0 means the sample has no block, and nothing is read for it.
        if (sample.block_length != 0 && !check_block(c, number, s, &sample, position)) return false;
        const uint32_t length = sample.decoded_bytes / 2;
        // Any loop bit needs start < end <= length: with 1000 samples, loop 0..1000 passes and
        // 10..10 fails.
        if ((sample.loop_type & packed_loop_bits) != 0 &&
            !(sample.loop_start < sample.loop_end && sample.loop_end <= length))
            return c.fail(sample.header_offset + packed_sample_loop_start_at,
                          "instrument %d, sample %d: loop %u..%u is not inside "
                          "the sample's %u samples",
                          number, s, sample.loop_start, sample.loop_end, length);
    }
    return true;
}

}  // namespace

// Each hook runs once its piece has passed, before the next is checked, so hooks may see the
// leading pieces of a stream that later fails.
bool song_check_walk(const uint8_t* bytes, size_t size, char* fault, size_t fault_size,
                     const PackedLayoutHooks& hooks) {
    Checker c{bytes, size, fault, fault_size};
    PackedHeaderLayout header;
    uint8_t pattern_count = 0;
    uint8_t instrument_count = 0;
    if (!check_header(c, &header, &pattern_count, &instrument_count)) return false;
    if (hooks.header != nullptr) hooks.header(hooks.context, header);
    size_t position = header.header_size;
    for (int i = 0; i < pattern_count; ++i) {
        PackedPatternLayout pattern;
        if (!check_pattern(c, i, header.channel_count, &pattern, &position)) return false;
        if (hooks.pattern != nullptr) hooks.pattern(hooks.context, pattern);
    }
    for (int i = 0; i < instrument_count; ++i) {
        PackedInstrumentHead instrument;
        // samples is rebuilt for each instrument; a hook sees only the current instrument's
        // samples.
        PackedSampleLayout samples[packed_sample_max];
        if (!check_instrument(c, i, &instrument, samples, &position)) return false;
        if (hooks.instrument != nullptr) hooks.instrument(hooks.context, instrument, samples);
    }
    // Bytes left over after the last instrument are a fault, not padding.
    if (position != size) return c.fail(position, "%llu bytes follow the end of the song", wide(size - position));
    return true;
}

// The full check with no hooks.
bool song_check_text(const uint8_t* bytes, size_t size, char* fault, size_t fault_size) {
    return song_check_walk(bytes, size, fault, fault_size, PackedLayoutHooks{});
}

// Checks only the header and order table; patterns and instruments are not read.
bool song_check_header_text(const uint8_t* bytes, size_t size, char* fault, size_t fault_size) {
    Checker c{bytes, size, fault, fault_size};
    PackedHeaderLayout header;
    uint8_t pattern_count = 0;
    uint8_t instrument_count = 0;
    return check_header(c, &header, &pattern_count, &instrument_count);
}

}  // namespace dravo
