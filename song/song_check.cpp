#include "song/song_check.h"

#include <cstdarg>
#include <cstdio>

#include "song/bytes.h"
#include "song/codec_format.h"
#include "song/envelope.h"
#include "song/sample_decode.h"
#include "song/song.h"

namespace {

constexpr uint32_t song_header_size = 267;
constexpr size_t pattern_header_size = 7;
constexpr size_t instrument_head_size = 6;       // header_size and sample_count
constexpr uint32_t instrument_fields_end = 218;  // offset 10 plus the 208 bytes the loader copies
constexpr size_t sample_header_size = 17;
constexpr uint32_t block_head_size = 11;

struct Checker {
    const uint8_t* bytes;
    size_t size;
    char* fault;
    size_t fault_size;

    bool fail(size_t offset, const char* pattern, ...) __attribute__((format(gnu_printf, 3, 4)));
    bool holds(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
};

bool Checker::fail(size_t offset, const char* pattern, ...) {
    if (fault == nullptr || fault_size == 0) return false;
    const int head = std::snprintf(fault, fault_size, "byte %zu: ", offset);
    if (head < 0 || static_cast<size_t>(head) >= fault_size) return false;
    va_list args;
    va_start(args, pattern);
    // what is wrong cut at 511 characters, as format_message cuts it
    const size_t room = fault_size - static_cast<size_t>(head);
    std::vsnprintf(fault + head, room < 512 ? room : 512, pattern, args);
    va_end(args);
    return false;
}

bool check_header(Checker& c, PackedHeaderLayout* layout, uint8_t* pattern_count, uint8_t* instrument_count) {
    if (!c.holds(0, 4)) return c.fail(0, "song header: the stream is %zu bytes long", c.size);
    const uint32_t header_size = read_u32(c.bytes);
    if (header_size < 4 || header_size > song_header_size)
        return c.fail(0, "song header: header_size %u is not 4 to 267", header_size);
    if (!c.holds(0, header_size))
        return c.fail(0, "song header: %u bytes run past the end of the %zu-byte stream", header_size,
                      c.size);
    // A short header leaves the fields it does not reach at 0.
    uint8_t h[song_header_size] = {};
    for (uint32_t k = 0; k < header_size; ++k) h[k] = c.bytes[k];
    layout->header_size = header_size;
    layout->song_length = h[4];
    layout->restart_position = h[5];
    layout->channel_count = h[6];
    *pattern_count = h[7];
    *instrument_count = h[8];
    layout->initial_speed = h[9];
    layout->initial_bpm = h[10];
    if (layout->channel_count < 1 || layout->channel_count > 32)
        return c.fail(6, "song header: channel_count %u is not 1 to 32", layout->channel_count);
    for (int k = 0; k < layout->song_length; ++k)
        if (h[11 + k] >= *pattern_count)
            return c.fail(static_cast<size_t>(11 + k), "order %d names pattern %u, but there are %u patterns",
                          k, h[11 + k], *pattern_count);
    return true;
}

bool check_pattern(Checker& c, int index, uint8_t channel_count, PackedPatternLayout* pattern,
                   size_t* position) {
    const size_t start = *position;
    if (!c.holds(start, pattern_header_size))
        return c.fail(start, "pattern %d: header runs past the end of the stream", index);
    pattern->offset = start;
    pattern->rows = c.bytes[start + 4] + 1;
    pattern->packed_size = read_u16(c.bytes + start + 5);
    size_t p = start + pattern_header_size;
    if (pattern->packed_size != 0) {
        const size_t cell_count = static_cast<size_t>(pattern->rows) * channel_count;
        for (size_t k = 0; k < cell_count; ++k) {
            const int row = static_cast<int>(k / channel_count);
            const int channel = static_cast<int>(k % channel_count);
            if (!c.holds(p, 1))
                return c.fail(p, "pattern %d, row %d, channel %d: cells run past the end of the stream",
                              index, row, channel);
            const uint8_t first = c.bytes[p];
            size_t length = 5;
            uint8_t note = first;
            if (first & 0x80) {
                length = 1;
                for (int f = 0; f < 5; ++f)
                    if (first & (1 << f)) ++length;
                note = (first & 1) && c.holds(p + 1, 1) ? c.bytes[p + 1] : 0;
            }
            if (!c.holds(p, length))
                return c.fail(p,
                              "pattern %d, row %d, channel %d: cell of %zu bytes runs past the end "
                              "of the stream",
                              index, row, channel, length);
            if (note > 97)
                return c.fail(p, "pattern %d, row %d, channel %d: note %u is above 97", index, row, channel,
                              note);
            p += length;
        }
        if (p - start - pattern_header_size != pattern->packed_size)
            return c.fail(start + 5, "pattern %d: packed_size %u, but its cells take %zu bytes", index,
                          pattern->packed_size, p - start - pattern_header_size);
    }
    *position = p;
    return true;
}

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
            return c.fail(e.points_offset + 4 * size_t{fault.point} + 2,
                          "instrument %d: %s envelope "
                          "point %d has value %u; envelope values are 0 to 64",
                          number, e.name, fault.point, points[fault.point].value);
        case ENVELOPE_SUSTAIN_OUTSIDE:
            return c.fail(e.sustain_offset, "instrument %d: %s sustain point %u is not below the %u points",
                          number, e.name, e.sustain, e.count);
        case ENVELOPE_LOOP_OUTSIDE:
            return c.fail(e.sustain_offset + 1, "instrument %d: %s loop %u..%u is not below the %u points",
                          number, e.name, e.loop_start, e.loop_end, e.count);
        default: return true;
    }
}

bool check_block(Checker& c, int number, int s, PackedSampleLayout* sample, size_t* position) {
    const size_t at = *position;
    if (sample->block_length < block_head_size)
        return c.fail(sample->header_offset,
                      "instrument %d, sample %d: block_length %u is shorter "
                      "than the 11-byte block head",
                      number, s, sample->block_length);
    if (!c.holds(at, sample->block_length))
        return c.fail(at,
                      "instrument %d, sample %d: block of %u bytes runs past the end of the stream "
                      "(%zu bytes are left)",
                      number, s, sample->block_length, c.size - at);
    sample->block_offset = at;
    sample->decoded_bytes = read_u32(c.bytes + at);
    sample->source_bytes = read_u32(c.bytes + at + 4);
    sample->codec = c.bytes[at + 8];
    sample->crossfade_percent = c.bytes[at + 9];
    sample->gain = c.bytes[at + 10];
    if (sample->codec >= CODEC_COUNT)
        return c.fail(at + 8, "instrument %d, sample %d: codec %u is not 0 to 5", number, s, sample->codec);
    if (uint64_t{sample->source_bytes} + block_head_size != sample->block_length)
        return c.fail(at + 4, "instrument %d, sample %d: source_bytes %u does not match block_length %u",
                      number, s, sample->source_bytes, sample->block_length);
    const CodecFormat* format = &codec_formats[sample->codec];
    const uint32_t block_align = format->wave.block_align;
    if (sample->source_bytes % block_align != 0)
        return c.fail(at + 4,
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
    if (sample->decoded_bytes > UINT32_MAX - sample_spare_bytes)
        return c.fail(at,
                      "instrument %d, sample %d: decoded_bytes %u leaves no room for the loader's "
                      "%u spare bytes",
                      number, s, sample->decoded_bytes, sample_spare_bytes);
    *position = at + sample->block_length;
    return true;
}

bool check_instrument(Checker& c, int index, PackedInstrumentHead* instrument, PackedSampleLayout* samples,
                      size_t* position) {
    const int number = index + 1;
    const size_t start = *position;
    if (!c.holds(start, instrument_head_size))
        return c.fail(start, "instrument %d: header runs past the end of the stream", number);
    instrument->offset = start;
    instrument->header_size = read_u32(c.bytes + start);
    instrument->sample_count = read_u16(c.bytes + start + 4);
    const uint32_t header_size = instrument->header_size;
    const uint16_t sample_count = instrument->sample_count;
    if (sample_count > 16)
        return c.fail(start + 4, "instrument %d: sample_count %u is above 16", number, sample_count);
    if (sample_count == 0 && header_size < instrument_head_size)
        return c.fail(start, "instrument %d: header_size %u is shorter than its 6-byte head", number,
                      header_size);
    if (sample_count != 0 && header_size < instrument_fields_end)
        return c.fail(start, "instrument %d: header_size %u is below 218 for an instrument with samples",
                      number, header_size);
    if (!c.holds(start, header_size))
        return c.fail(start, "instrument %d: header of %u bytes runs past the end of the stream", number,
                      header_size);
    *position = start + header_size;
    if (sample_count == 0) return true;

    const uint8_t* h = c.bytes + start;
    for (int k = 0; k < 96; ++k) {
        const uint8_t slot = h[10 + k];
        if (slot >= sample_count && slot < 16)
            return c.fail(start + 10 + static_cast<size_t>(k),
                          "instrument %d: note %d maps to sample %u, "
                          "but the instrument has %u",
                          number, k + 1, slot, sample_count);
    }
    const EnvelopeFields volume{"volume", h + 106, start + 106, h[202],      h[204],
                                h[205],   h[206],  h[210],      start + 202, start + 204};
    const EnvelopeFields panning{"panning", h + 154, start + 154, h[203],      h[207],
                                 h[208],    h[209],  h[211],      start + 203, start + 207};
    if (!check_envelope(c, number, volume) || !check_envelope(c, number, panning)) return false;

    if (!c.holds(*position, sample_header_size * sample_count))
        return c.fail(*position, "instrument %d: %u sample headers run past the end of the stream", number,
                      sample_count);
    for (int s = 0; s < sample_count; ++s) {
        const uint8_t* p = c.bytes + *position;
        PackedSampleLayout& sample = samples[s];
        sample.header_offset = *position;
        sample.block_length = read_u32(p);
        sample.loop_start = read_u32(p + 4);
        sample.loop_end = read_u32(p + 8);
        sample.loop_type = p[14];
        *position += sample_header_size;
    }
    for (int s = 0; s < sample_count; ++s) {
        PackedSampleLayout& sample = samples[s];
        if (sample.block_length != 0 && !check_block(c, number, s, &sample, position)) return false;
        const uint32_t length = sample.decoded_bytes / 2;
        if ((sample.loop_type & 3) != 0 &&
            !(sample.loop_start < sample.loop_end && sample.loop_end <= length))
            return c.fail(sample.header_offset + 4,
                          "instrument %d, sample %d: loop %u..%u is not inside "
                          "the sample's %u samples",
                          number, s, sample.loop_start, sample.loop_end, length);
    }
    return true;
}

}  // namespace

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
        PackedSampleLayout samples[16];
        if (!check_instrument(c, i, &instrument, samples, &position)) return false;
        if (hooks.instrument != nullptr) hooks.instrument(hooks.context, instrument, samples);
    }
    if (position != size) return c.fail(position, "%zu bytes follow the end of the song", size - position);
    return true;
}

bool song_check_text(const uint8_t* bytes, size_t size, char* fault, size_t fault_size) {
    return song_check_walk(bytes, size, fault, fault_size, PackedLayoutHooks{});
}
