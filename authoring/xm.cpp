/*
 * Reads and writes XM module files as the XmSong model, and checks that model against the limits
 * of an XM file or of the packed form. xm_read drives an XmReader, which holds the buffer and the
 * optional error and warning outputs. A single byte position advances through the song header,
 * patterns, instrument headers and sample data. Version 0x0104 stores all patterns first and then
 * each instrument's headers directly before its sample data. Versions 0x0102 and 0x0103 store
 * every instrument and sample header, then the patterns, then all sample data, so sample headers
 * are held as StoredSample until their data is reached. xm_write mirrors both orders after
 * xm_check_model accepts the song, and xm_check_header runs only the song-header checks on a
 * file's first bytes.
 */
#include "authoring/xm.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "base/bytes.h"
#include "song/envelope.h"
#include "song/packed_layout.h"

namespace dravo {

namespace {

// Compared case-insensitively over xm_id_length bytes by read_song_header, and written verbatim by
// xm_write.
constexpr char xm_id[] = "Extended Module: ";
// The id's 17 characters, without the string's terminating zero.
constexpr size_t xm_id_length = 17;
// Newest version read or written, and the only one that puts each instrument's sample data right
// after its own headers, after all patterns.
constexpr uint16_t xm_version = 0x0104;
// Fast Tracker 2's earlier layout: instrument and sample headers first, then the patterns, then
// every sample's data. 0x0102 also stores a pattern's row count in one byte, less one.
constexpr uint16_t xm_oldest_version = 0x0102;
// Only this exact version uses the 8-byte pattern header; 0x0103 already uses the 9-byte form.
constexpr uint16_t xm_short_rows_version = 0x0102;
// xm_write puts 17 id bytes, 20 name bytes, one 0x1A byte, 20 tracker bytes and the 2-byte version
// before this field, which sums to 60.
constexpr size_t xm_song_header_at = 60;     // the header-size field; the rest counts from here
// 20 bytes of fields plus a 256-byte order table; xm_write always declares this size.
constexpr size_t xm_song_header_size = 276;  // header-size field to the end of the order table
// Header length 4, packing 1, rows 2 and packed size 2 bytes.
constexpr size_t xm_pattern_header_size = 9;
// Header length 4, packing 1, rows-less-one 1 and packed size 2 bytes.
constexpr size_t xm_short_rows_pattern_header_size = 8;
// The full header as xm_write lays it out: 29-byte head, 4-byte sample-header size, 96-byte key
// map, two 48-byte envelopes, 14 setting bytes, 2-byte fade-out and 22 zero bytes. read_instrument
// copies at most this much.
constexpr size_t xm_instrument_header_size = 263;
constexpr size_t xm_instrument_head = 29;  // size, name, type, sample count
// Length, loop start and loop length of 4 bytes each, then volume, finetune, type, panning,
// relative note and a reserved byte, then a 22-byte name.
constexpr size_t xm_sample_header_size = 40;
// Bits of the type byte; its low two bits hold the loop type.
constexpr uint8_t xm_sample_16bit = 0x10;
constexpr uint8_t xm_sample_stereo = 0x20;
// read_instrument refuses any sample whose reserved byte equals this value.
constexpr uint8_t xm_sample_modplug_adpcm = 0xAD;  // the reserved byte of ModPlug's 4-bit samples

// Reads a fixed-width text field up to its first zero byte, then drops trailing spaces but keeps
// leading ones. "Lead  " followed by zero bytes in an 8-byte field gives "Lead".
std::string read_name(const uint8_t* p, size_t length) {
    size_t n = 0;
    while (n < length && p[n] != 0) ++n;
    std::string name(reinterpret_cast<const char*>(p), n);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// State shared by every read step: the whole buffer and its size, plus error and warning outputs,
// either of which may be null, in which case messages are dropped.
struct XmReader {
    const uint8_t* bytes;
    size_t size;
    std::string* error;
    std::vector<std::string>* warnings;

    // Records the fault at a byte offset and returns false, so callers can `return fail(...)`.
    bool fail(size_t offset, const std::string& what) {
        // Prefixes every message with the byte offset of the fault, so callers pass the offset of
        // the field at fault.
        if (error != nullptr) *error = format_message("byte %zu: ", offset) + what;
        return false;
    }
    void warn(const std::string& what) {
        if (warnings != nullptr) warnings->push_back(what);
    }
    // True when count bytes from offset lie inside the file.
    bool holds(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
};

// With more_follows, the bytes are the file's first only: a header running past them is for the
// whole file to hold.
bool read_song_header(XmReader& r, XmSong* song, uint16_t* version, size_t* position, bool more_follows = false) {
    // The 80 bytes up to the order table must be present even with more_follows, so a 79-byte head
    // fails here.
    if (r.size < xm_song_header_at + 20)
        return r.fail(0, format_message("the file is %zu bytes long, too short for an XM header", r.size));
    const uint8_t* b = r.bytes;
    // Both sides are lowered, so the id is accepted in any letter case.
    for (size_t k = 0; k < xm_id_length; ++k)
        if (std::tolower(b[k]) != std::tolower(static_cast<unsigned char>(xm_id[k])))
            return r.fail(0, "not an XM file: it does not start with \"Extended Module: \"");
    *version = read_u16(b + 58);
    // Only 0x0102 to 0x0104 are accepted; the later reads branch on this value.
    if (*version < xm_oldest_version || *version > xm_version)
        return r.fail(58, format_message("XM version 0x%04X is not supported; 0x0102 to 0x0104 are (re-save "
                                         "the file in a current tracker)",
                                         *version));
    // Counted from offset 60. At least 20 bytes are needed to reach the order table at offset 80.
    const uint32_t header_size = read_u32(b + xm_song_header_at);
    if (header_size < 20)
        return r.fail(xm_song_header_at, format_message("song header of %u bytes is shorter than its 20 "
                                                        "bytes of fields",
                                                        header_size));
    // With more_follows only the file's first bytes are present, so a header running past them is
    // not yet an error.
    if (!r.holds(xm_song_header_at, header_size) && !more_follows)
        return r.fail(xm_song_header_at, format_message("song header of %u bytes runs past the end of the "
                                                        "file",
                                                        header_size));
    song->name = read_name(b + 17, 20);
    song->tracker = read_name(b + 38, 20);
    song->song_length = read_u16(b + 64);
    song->restart_position = read_u16(b + 66);
    song->channel_count = read_u16(b + 68);
    const uint16_t pattern_count = read_u16(b + 70);
    const uint16_t instrument_count = read_u16(b + 72);
    song->flags = read_u16(b + 74);
    song->speed = read_u16(b + 76);
    song->bpm = read_u16(b + 78);
    std::memset(song->order_table, 0, sizeof song->order_table);
    // Copies at most 256 orders, but no more than the header declares beyond its 20 field bytes
    // and no more than the buffer holds past offset 80. Orders not copied stay 0. Both
    // subtractions are safe, because header_size is at least 20 and r.size at least 80 here.
    std::memcpy(song->order_table, b + 80, std::min<size_t>({256, header_size - 20, r.size - 80}));
    // Checked after the copy: orders past song_length are kept in the table all the same.
    if (song->song_length > 256)
        return r.fail(64, format_message("song length %u: an XM order table holds at most 256 orders",
                                         song->song_length));
    if (song->channel_count < 1 || song->channel_count > packed_channel_max)
        return r.fail(68, format_message("%u channels: 1 to %u are supported", song->channel_count,
                                         packed_channel_max));
    if (pattern_count > 256)
        return r.fail(70, format_message("%u patterns: an XM file holds at most 256", pattern_count));
    if (instrument_count > 128)
        return r.fail(72, format_message("%u instruments: an XM file holds at most 128", instrument_count));
    // Sized from the header counts here; the later steps fill each entry in place.
    song->patterns.assign(pattern_count, XmPattern{});
    song->instruments.assign(instrument_count, XmInstrument{});
    *position = xm_song_header_at + header_size;
    return true;
}

// Reads one pattern header and its packed cells, leaving *position after the declared header
// length plus the packed size. The 0x0102 header stores rows minus one in a single byte, so byte
// 63 means 64 rows, and its packed-size field sits at offset 6 instead of 7.
bool read_pattern(XmReader& r, int index, uint16_t version, uint16_t channel_count, XmPattern* pattern,
                  size_t* position) {
    const size_t start = *position;
    const bool short_rows = version == xm_short_rows_version;
    const size_t least = short_rows ? xm_short_rows_pattern_header_size : xm_pattern_header_size;
    if (!r.holds(start, least))
        return r.fail(start, format_message("pattern %d: header runs past the end of the file", index));
    const uint32_t header_length = read_u32(r.bytes + start);
    // Only packing type 0 is accepted, a few lines below.
    const uint8_t packing = r.bytes[start + 4];
    const uint16_t rows =
        short_rows ? static_cast<uint16_t>(r.bytes[start + 5] + 1) : read_u16(r.bytes + start + 5);
    const uint16_t packed_size = read_u16(r.bytes + start + (short_rows ? 6 : 7));
    // Tested after the fields are read, since only least bytes were known to be present.
    if (header_length < least)
        return r.fail(start, format_message("pattern %d: header of %u bytes is shorter than %zu", index,
                                            header_length, least));
    if (packing != 0)
        return r.fail(start + 4, format_message("pattern %d: packing type %u is unknown", index, packing));
    // The one-byte form always yields 1 to 256; only the two-byte form can reach 0 or exceed 256.
    if (rows < 1 || rows > 256)
        return r.fail(start + 5, format_message("pattern %d: %u rows; a pattern has 1 to 256", index, rows));
    const size_t data = start + header_length;
    // Both the whole declared header and the cell data must fit. The data starts at start +
    // header_length, which may lie past start + least.
    if (!r.holds(start, header_length) || !r.holds(data, packed_size))
        return r.fail(start + 7, format_message("pattern %d: %u bytes of cells run past the end of the file",
                                                index, packed_size));
    pattern->rows = rows;
    // Every cell starts empty, so a pattern with a packed size of 0 reads as all-empty rows.
    pattern->cells.assign(static_cast<size_t>(rows) * channel_count, Cell{});
    *position = data + packed_size;
    if (packed_size == 0) return true;

    const uint8_t* p = r.bytes + data;
    const uint8_t* const end = p + packed_size;
    // Cells are decoded channel_count per row, so with 4 channels k = 9 is row 2, channel 1.
    for (size_t k = 0; k < pattern->cells.size(); ++k) {
        const int row = static_cast<int>(k / channel_count);
        const int channel = static_cast<int>(k % channel_count);
        const size_t cell_offset = static_cast<size_t>(p - r.bytes);
        if (p == end)
            return r.fail(cell_offset, format_message("pattern %d, row %d, channel %d: the %u bytes of "
                                                      "cells end before the pattern does",
                                                      index, row, channel, packed_size));
        // packed_cell_size reads the cell's leading byte to tell how many bytes the cell takes, so
        // decoding never reads past the pattern's data.
        if (packed_cell_size(*p) > static_cast<size_t>(end - p))
            return r.fail(cell_offset, format_message("pattern %d, row %d, channel %d: "
                                                      "cell runs past the pattern's data",
                                                      index, row, channel));
        Cell& cell = pattern->cells[k];
        p += packed_cell_decode(p, &cell);
        // Notes above packed_note_max are refused, the highest value being key-off.
        if (cell.note > packed_note_max)
            return r.fail(cell_offset, format_message("pattern %d, row %d, channel %d: note %u is above %u "
                                                      "(key-off)",
                                                      index, row, channel, cell.note, packed_note_max));
    }
    // Bytes left after the last cell are an error, not skipped.
    if (p != end)
        return r.fail(static_cast<size_t>(p - r.bytes),
                      format_message("pattern %d: %zu bytes are left after its %zu cells", index,
                                     static_cast<size_t>(end - p), pattern->cells.size()));
    return true;
}

// What an envelope fails, in the words of the reader and of xm_check_model alike.
std::string envelope_fault_text(const EnvelopeFault& fault, const InstrumentEnvelope& envelope, int number,
                                const char* name) {
    // Turns an EnvelopeFault into a message naming the instrument number and envelope, with the
    // point index taken from the fault and the counts and points from the envelope itself. Any
    // other kind, ENVELOPE_FINE included, gives an empty string, so callers call it only on a
    // fault.
    switch (fault.kind) {
        case ENVELOPE_TOO_MANY_POINTS:
            return format_message("instrument %d: %u %s envelope points; at most 12", number,
                                  envelope.point_count, name);
        case ENVELOPE_VALUE_TOO_HIGH:
            return format_message(
                "instrument %d: %s envelope point %d has value %u; envelope values are 0 to 64", number, name,
                fault.point, envelope.points[fault.point].value);
        case ENVELOPE_SUSTAIN_OUTSIDE:
            return format_message("instrument %d: %s sustain point %u lies beyond the envelope's %u points",
                                  number, name, envelope.sustain_point, envelope.point_count);
        case ENVELOPE_LOOP_OUTSIDE:
            return format_message("instrument %d: %s loop %u..%u lies beyond the envelope's %u points",
                                  number, name, envelope.loop_start, envelope.loop_end, envelope.point_count);
        default: return std::string();
    }
}

// Only the point count is checked while reading. Values, sustain and loop points outside the
// envelope are left for xm_check_model, which refuses them only when packing.
bool check_envelope(XmReader& r, size_t offset, int number, const char* which,
                    const InstrumentEnvelope& envelope) {
    const EnvelopeFault fault = envelope_check(envelope, ENVELOPE_CHECK_POINT_COUNT);
    // fail runs only when the check found a fault, thanks to the short-circuit.
    return fault.kind == ENVELOPE_FINE || r.fail(offset, envelope_fault_text(fault, envelope, number, which));
}

// One stored sample header, kept until the sample data that follows all the headers is read.
struct StoredSample {
    size_t header_offset;
    uint32_t length;  // bytes
    // In bytes as stored; read_sample_data divides it by the frame size to get frames.
    uint32_t loop_start;
    uint32_t loop_length;
    // Loop type in the low two bits, plus the 16-bit and stereo flags.
    uint8_t type;
    // Tested by read_instrument before any sample data is read.
    uint8_t reserved;
};

// Undoes delta coding: each stored value is added to a running total with wraparound, and each
// total is a sample. 8-bit totals are scaled to 16 bits by 256, so stored bytes 0x10 and 0xF0 give
// totals 16 and 0 and samples 4096 and 0. stride lets the stereo path write one channel into every
// second slot.
void decode_delta(const uint8_t* p, size_t count, bool sixteen_bit, int16_t* out, size_t stride) {
    if (sixteen_bit) {
        uint16_t old = 0;
        for (size_t k = 0; k < count; ++k) {
            old = static_cast<uint16_t>(old + read_u16(p + 2 * k));
            out[k * stride] = static_cast<int16_t>(old);
        }
    } else {
        uint8_t old = 0;
        for (size_t k = 0; k < count; ++k) {
            old = static_cast<uint8_t>(old + p[k]);
            out[k * stride] = static_cast<int16_t>(static_cast<int8_t>(old) * 256);
        }
    }
}

// Decodes one sample's data at *position using the header kept in stored, then converts the loop
// bounds from bytes to frames and repairs them. The position moves past the full stored length,
// and bytes that do not fill a whole frame are ignored.
bool read_sample_data(XmReader& r, int number, int index, const StoredSample& stored, XmSample* sample,
                      size_t* position) {
    const std::string where = format_message("instrument %d, sample %d", number, index);
    if (!r.holds(*position, stored.length))
        return r.fail(*position, where + format_message(": %u bytes of sample data run past the end of the "
                                                        "file (%zu bytes are left)",
                                                        stored.length, r.size - std::min(r.size, *position)));
    const uint8_t* p = r.bytes + *position;
    *position += stored.length;
    const bool stereo = stored.type & xm_sample_stereo;
    const size_t bytes_per_value = sample->sixteen_bit ? 2 : 1;
    const size_t frame_bytes = bytes_per_value * (stereo ? 2 : 1);
    // A 16-bit stereo sample of 4000 bytes has 4-byte frames, so count is 1000.
    const size_t count = stored.length / frame_bytes;
    sample->pcm.assign(count, 0);
    if (stereo && count != 0) {
        // The left channel's delta-coded data, then the right channel's; mixed down to mono.
        std::vector<int16_t> both(count * 2);
        decode_delta(p, count, sample->sixteen_bit, both.data(), 2);
        // The right channel's data starts halfway through the stored bytes.
        decode_delta(p + stored.length / 2, count, sample->sixteen_bit, both.data() + 1, 2);
        for (size_t k = 0; k < count; ++k)
            sample->pcm[k] = static_cast<int16_t>((both[2 * k] + both[2 * k + 1]) >> 1);
        r.warn(where + ": stereo sample mixed down to mono");
    } else {
        decode_delta(p, count, sample->sixteen_bit, sample->pcm.data(), 1);
    }

    sample->loop_type = stored.type & 3;
    // A 16-bit loop starting at byte 200 starts at frame 100.
    sample->loop_start = static_cast<uint32_t>(stored.loop_start / frame_bytes);
    sample->loop_length = static_cast<uint32_t>(stored.loop_length / frame_bytes);
    if (sample->loop_type == 3) {
        r.warn(where + ": loop type 3 (both forward and ping-pong) read as a forward loop");
        sample->loop_type = 1;
    }
    // A loop of zero length is dropped without a warning.
    if (sample->loop_type != 0 && sample->loop_length == 0) sample->loop_type = 0;
    // A start at or beyond the end drops the loop. Otherwise a loop running past the end is
    // shortened: with 100 frames, a loop of 80 for 40 becomes 80 for 20. count - loop_start cannot
    // underflow in that branch.
    if (sample->loop_type != 0 && sample->loop_start >= count) {
        r.warn(where + format_message(": loop start %u lies beyond the sample's %zu samples; loop dropped",
                                      sample->loop_start, count));
        sample->loop_type = 0;
    } else if (sample->loop_type != 0 && sample->loop_length > count - sample->loop_start) {
        r.warn(where + format_message(": loop %u..%u runs past the sample's %zu samples; cut at its end",
                                      sample->loop_start, sample->loop_start + sample->loop_length, count));
        sample->loop_length = static_cast<uint32_t>(count - sample->loop_start);
    }
    // Unlooped samples keep zero bounds, matching what xm_write writes for them.
    if (sample->loop_type == 0) sample->loop_start = sample->loop_length = 0;
    return true;
}

// The instrument's header and its sample headers; the sample data is read by read_sample_data.
bool read_instrument(XmReader& r, int index, XmInstrument* instrument, StoredSample* stored,
                     size_t* position) {
    // One-based, as in every message about this instrument.
    const int number = index + 1;
    const size_t start = *position;
    // Only the 4-byte size field must be present before it is read.
    if (!r.holds(start, 4))
        return r.fail(start, format_message("instrument %d: header runs past the end of the file", number));
    const uint32_t header_size = read_u32(r.bytes + start);
    if (header_size < xm_instrument_head)
        return r.fail(start, format_message("instrument %d: header of %u bytes is shorter than 29", number,
                                            header_size));
    if (!r.holds(start, header_size))
        return r.fail(start, format_message("instrument %d: header of %u bytes runs past the end of the "
                                            "file",
                                            number, header_size));
    // Fields a short header does not reach read as 0.
    uint8_t h[xm_instrument_header_size] = {};
    // A header longer than 263 bytes is copied only up to 263, while *position still moves past
    // all of it.
    std::memcpy(h, r.bytes + start, std::min<size_t>(header_size, sizeof h));
    instrument->name = read_name(h + 4, 22);
    const uint16_t sample_count = read_u16(h + 27);
    // At most 16 also matches the 16 StoredSample slots xm_read keeps per instrument.
    if (sample_count > 16)
        return r.fail(start + 27, format_message("instrument %d: %u samples; an instrument has at most 16",
                                                 number, sample_count));
    *position = start + header_size;
    instrument->samples.assign(sample_count, XmSample{});
    // With no samples, nothing after the head is read, so the key map, envelopes and settings keep
    // XmInstrument's defaults.
    if (sample_count == 0) return true;

    // At offset 29, which a 29-byte header does not reach, so it reads 0 there.
    const uint32_t stored_sample_header_size = read_u32(h + 29);
    // Some trackers leave the size field at 0; the header is 40 bytes all the same.
    const size_t sample_header_size = stored_sample_header_size >= xm_sample_header_size
                                          ? stored_sample_header_size
                                          : xm_sample_header_size;
    // One sample index for each of the 96 notes, starting at offset 33.
    std::memcpy(instrument->note_to_sample, h + 33, 96);
    for (int k = 0; k < 12; ++k) {
        // Twelve points per envelope, four bytes each with tick before value; volume points start
        // at 129 and panning points at 177.
        instrument->volume_envelope[k] = EnvelopePoint{read_u16(h + 129 + 4 * k), read_u16(h + 131 + 4 * k)};
        instrument->panning_envelope[k] = EnvelopePoint{read_u16(h + 177 + 4 * k), read_u16(h + 179 + 4 * k)};
    }
    // Offsets 225 to 238 hold one byte each, in the order xm_write_instrument_settings writes
    // them.
    instrument->volume_point_count = h[225];
    instrument->panning_point_count = h[226];
    instrument->volume_sustain_point = h[227];
    instrument->volume_loop_start = h[228];
    instrument->volume_loop_end = h[229];
    instrument->panning_sustain_point = h[230];
    instrument->panning_loop_start = h[231];
    instrument->panning_loop_end = h[232];
    instrument->volume_envelope_flags = h[233];
    instrument->panning_envelope_flags = h[234];
    instrument->vibrato_type = h[235];
    instrument->vibrato_sweep = h[236];
    instrument->vibrato_depth = h[237];
    instrument->vibrato_rate = h[238];
    instrument->fadeout = read_u16(h + 239);
    // Each envelope's fault is reported at its point-count byte.
    if (!check_envelope(r, start + 225, number, "volume", envelope_of_volume(*instrument))) return false;
    if (!check_envelope(r, start + 226, number, "panning", envelope_of_panning(*instrument))) return false;

    // Sample headers follow the instrument header back to back, sample_header_size apart, so any
    // bytes past the 40 in a larger stated size are skipped.
    for (int s = 0; s < sample_count; ++s) {
        const size_t at = *position;
        if (!r.holds(at, sample_header_size))
            return r.fail(at, format_message("instrument %d, sample %d: header runs past the end of the file",
                                             number, s));
        const uint8_t* p = r.bytes + at;
        // Length, loop start and loop length at 0, 4 and 8, the type at 14 and the reserved byte
        // at 17.
        stored[s] = StoredSample{at, read_u32(p), read_u32(p + 4), read_u32(p + 8), p[14], p[17]};
        XmSample& sample = instrument->samples[s];
        sample.volume = p[12];
        sample.finetune = static_cast<int8_t>(p[13]);
        sample.panning = p[15];
        sample.relative_note = static_cast<int8_t>(p[16]);
        // Set here so read_sample_data knows the value width before it reads the data.
        sample.sixteen_bit = p[14] & xm_sample_16bit;
        sample.name = read_name(p + 18, 22);
        if (stored[s].reserved == xm_sample_modplug_adpcm)
            return r.fail(at + 17, format_message("instrument %d, sample %d: ModPlug 4-bit ADPCM samples "
                                                  "are not supported; save the sample as 8 or 16 bits",
                                                  number, s));
        *position = at + sample_header_size;
    }
    return true;
}

// Reads every sample's data in order from *position. stored must hold the headers read_instrument
// recorded for this same instrument.
bool read_instrument_samples(XmReader& r, int index, const StoredSample* stored, XmInstrument* instrument,
                             size_t* position) {
    for (size_t s = 0; s < instrument->samples.size(); ++s)
        if (!read_sample_data(r, index + 1, static_cast<int>(s), stored[s], &instrument->samples[s],
                              position))
            return false;
    return true;
}

// Inverse of decode_delta: writes each sample's difference from the previous one with wraparound.
// 8-bit samples keep only their top byte, so samples 4096 and 0 write bytes 0x10 and 0xF0, and a
// sample's low byte is lost.
void write_sample_data(ByteWriter& w, const XmSample& sample) {
    if (sample.sixteen_bit) {
        int16_t old = 0;
        for (int16_t v : sample.pcm) {
            w.u16(static_cast<uint16_t>(v - old));
            old = v;
        }
    } else {
        int8_t old = 0;
        for (int16_t v : sample.pcm) {
            const auto b = static_cast<int8_t>(v >> 8);  // 8-bit data is the top byte
            w.u8(static_cast<uint8_t>(b - old));
            old = b;
        }
    }
}

}  // namespace

// Runs only the song-header checks on the first count bytes and discards the parsed fields. With
// more_follows, a header size reaching past count is accepted.
bool xm_check_header(const uint8_t* head, size_t count, bool more_follows, std::string* error) {
    XmReader r{head, count, error, nullptr};
    XmSong song;
    uint16_t version = 0;
    size_t position = 0;
    return read_song_header(r, &song, &version, &position, more_follows);
}

// Clears *song, then reads in the order the version stores. For 0x0104 that is all patterns, then
// each instrument's headers followed by its sample data. For older versions it is every instrument
// and sample header, then all patterns, then all sample data. stored keeps 16 headers per
// instrument between those steps. The first failure stops the read and leaves *song partly filled.
bool xm_read(const uint8_t* bytes, size_t size, XmSong* song, std::string* error,
             std::vector<std::string>* warnings) {
    XmReader r{bytes, size, error, warnings};
    *song = XmSong{};
    size_t position = 0;
    uint16_t version = 0;
    if (!read_song_header(r, song, &version, &position)) return false;
    // Shares the single position with the instrument reads, so it must run at the point in the
    // sequence where the patterns lie.
    auto read_patterns = [&] {
        for (size_t i = 0; i < song->patterns.size(); ++i)
            if (!read_pattern(r, static_cast<int>(i), version, song->channel_count, &song->patterns[i],
                              &position))
                return false;
        return true;
    };
    std::vector<std::array<StoredSample, 16>> stored(song->instruments.size());
    if (version == xm_version) {
        if (!read_patterns()) return false;
        for (size_t i = 0; i < song->instruments.size(); ++i)
            if (!read_instrument(r, static_cast<int>(i), &song->instruments[i], stored[i].data(),
                                 &position) ||
                !read_instrument_samples(r, static_cast<int>(i), stored[i].data(), &song->instruments[i],
                                         &position))
                return false;
    } else {
        for (size_t i = 0; i < song->instruments.size(); ++i)
            if (!read_instrument(r, static_cast<int>(i), &song->instruments[i], stored[i].data(), &position))
                return false;
        if (!read_patterns()) return false;
        for (size_t i = 0; i < song->instruments.size(); ++i)
            if (!read_instrument_samples(r, static_cast<int>(i), stored[i].data(), &song->instruments[i],
                                         &position))
                return false;
    }
    // Trailing bytes only draw a warning, so the read still succeeds.
    if (position < size)
        r.warn(format_message("%zu bytes after the last instrument ignored (tracker extensions)",
                              size - position));
    return true;
}

// Refuses versions outside 0x0102 to 0x0104 and any song xm_check_model rejects for an XM file,
// then rebuilds *out from scratch. The header always declares 276 bytes, and the pattern,
// instrument and sample sections follow the same version-dependent order xm_read expects.
bool xm_write(const XmSong& song, std::vector<uint8_t>* out, std::string* error, uint16_t version) {
    if (version < xm_oldest_version || version > xm_version) {
        if (error != nullptr) *error = format_message("XM version 0x%04X cannot be written", version);
        return false;
    }
    if (!xm_check_model(song, MODEL_FOR_XM_FILE, error)) return false;
    out->clear();
    ByteWriter w{out};
    w.text(xm_id, xm_id_length);
    w.text(song.name, 20);
    // The byte at offset 37, between name and tracker, which read_song_header does not read.
    w.u8(0x1A);
    w.text(song.tracker, 20);
    w.u16(version);
    w.u32(xm_song_header_size);
    w.u16(song.song_length);
    w.u16(song.restart_position);
    w.u16(song.channel_count);
    w.u16(static_cast<uint16_t>(song.patterns.size()));
    w.u16(static_cast<uint16_t>(song.instruments.size()));
    w.u16(song.flags);
    w.u16(song.speed);
    w.u16(song.bpm);
    // Every entry of the order table is written, including those past song_length.
    for (uint8_t order : song.order_table) w.u8(order);

    auto write_patterns = [&] {
        for (const XmPattern& pattern : song.patterns) {
            // Every cell is written, empty ones as 0x80: some readers take a pattern without data
            // to have 64 rows.
            std::vector<uint8_t> cells;
            // Each cell is encoded into a buffer of the largest cell size and appended, so the
            // packed size is known before the header is written.
            for (const Cell& c : pattern.cells) {
                uint8_t bytes[packed_cell_size_max];
                ByteWriter{&cells}.raw(bytes, packed_cell_encode(c, bytes));
            }
            if (version == xm_short_rows_version) {
                w.u32(xm_short_rows_pattern_header_size);
                w.u8(0);
                // The short header stores rows minus one, so 64 rows write 63.
                w.u8(static_cast<uint8_t>(pattern.rows - 1));
            } else {
                w.u32(xm_pattern_header_size);
                w.u8(0);
                w.u16(static_cast<uint16_t>(pattern.rows));
            }
            // The 16-bit packed size is the byte count of the cells just encoded.
            w.u16(static_cast<uint16_t>(cells.size()));
            w.raw(cells);
        }
    };
    auto write_instrument = [&](const XmInstrument& in) {
        // Always the full 263-byte header: the 29-byte head, the 4-byte sample-header size, 208
        // bytes of settings and the 22 zero bytes below sum to 263.
        w.u32(xm_instrument_header_size);
        w.text(in.name, 22);
        w.u8(0);
        w.u16(static_cast<uint16_t>(in.samples.size()));
        // Written even for an instrument without samples, whose header read_instrument then reads
        // no further.
        w.u32(xm_sample_header_size);
        xm_write_instrument_settings(w, in, in.note_to_sample);
        w.zeros(22);
        for (const XmSample& s : in.samples) {
            const uint32_t width = s.sixteen_bit ? 2 : 1;
            const bool looped = s.loop_type != 0;
            // Lengths go back from frames to bytes, so 1000 16-bit frames write 2000.
            w.u32(static_cast<uint32_t>(s.pcm.size()) * width);
            w.u32(looped ? s.loop_start * width : 0);
            w.u32(looped ? s.loop_length * width : 0);
            w.u8(s.volume);
            w.u8(static_cast<uint8_t>(s.finetune));
            // Loop type plus the 16-bit flag; the stereo flag is never set, because the model's
            // data is mono.
            w.u8(static_cast<uint8_t>(s.loop_type | (s.sixteen_bit ? xm_sample_16bit : 0)));
            w.u8(s.panning);
            w.u8(static_cast<uint8_t>(s.relative_note));
            // A zero reserved byte, so read_instrument's check on that byte never refuses this
            // output.
            w.u8(0);
            w.text(s.name, 22);
        }
    };
    if (version == xm_version) {
        write_patterns();
        for (const XmInstrument& in : song.instruments) {
            write_instrument(in);
            for (const XmSample& s : in.samples) write_sample_data(w, s);
        }
    } else {
        for (const XmInstrument& in : song.instruments) write_instrument(in);
        write_patterns();
        for (const XmInstrument& in : song.instruments)
            for (const XmSample& s : in.samples) write_sample_data(w, s);
    }
    return true;
}

// Writes the header part from offset 33 through the fade-out: the key map passed in, which need
// not be in.note_to_sample, each envelope's points as tick then value, the 14 setting bytes in the
// order read_instrument reads them from 225, and the fade-out.
void xm_write_instrument_settings(ByteWriter& w, const XmInstrument& in, const uint8_t key_map[96]) {
    for (int k = 0; k < 96; ++k) w.u8(key_map[k]);
    for (const EnvelopePoint& point : in.volume_envelope) {
        w.u16(point.tick);
        w.u16(point.value);
    }
    for (const EnvelopePoint& point : in.panning_envelope) {
        w.u16(point.tick);
        w.u16(point.value);
    }
    for (uint8_t v :
         {in.volume_point_count, in.panning_point_count, in.volume_sustain_point, in.volume_loop_start,
          in.volume_loop_end, in.panning_sustain_point, in.panning_loop_start, in.panning_loop_end,
          in.volume_envelope_flags, in.panning_envelope_flags, in.vibrato_type, in.vibrato_sweep,
          in.vibrato_depth, in.vibrato_rate})
        w.u8(v);
    w.u16(in.fadeout);
}

namespace {

// Sets *error when one is given and returns false, so checks can return its result directly.
bool refuse(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
}

// The point count always; the point values and the sustain and loop points only where asked.
bool check_envelope(const char* name, int number, const InstrumentEnvelope& envelope, bool check_points,
                    std::string* error) {
    // Packing checks values, sustain and loop points as well; an XM file is checked only for its
    // point count.
    const EnvelopeFault fault =
        envelope_check(envelope, check_points ? ENVELOPE_CHECK_ALL : ENVELOPE_CHECK_POINT_COUNT);
    return fault.kind == ENVELOPE_FINE || refuse(error, envelope_fault_text(fault, envelope, number, name));
}

}  // namespace

// Checks a model against the limits of its use. MODEL_FOR_PACKING adds the packed form's order,
// restart, speed and tempo bounds and the full envelope checks, while any other use applies the XM
// file's 256-order and 256-pattern limits. Both uses check channels, instrument count, pattern
// shapes, notes, sample counts, loops and sample length. The first failing check sets *error and
// returns false.
bool xm_check_model(const XmSong& song, uint8_t use, std::string* error) {
    const bool packing = use == MODEL_FOR_PACKING;
    if (packing) {
        // A packed song needs at least one order; an XM file may have none.
        if (song.song_length == 0) return refuse(error, "the song has no orders");
        if (song.song_length > packed_order_max)
            return refuse(error, format_message("%u orders: the packed form holds at most %u",
                                                song.song_length, packed_order_max));
        if (song.restart_position > packed_order_max)
            return refuse(error, format_message("restart position %u: the packed form holds at most %u",
                                                song.restart_position, packed_order_max));
    } else if (song.song_length > 256) {
        return refuse(error, format_message("song length %u is above 256", song.song_length));
    }
    if (song.channel_count < 1 || song.channel_count > packed_channel_max)
        return refuse(error, format_message("%u channels: 1 to %u are supported", song.channel_count,
                                            packed_channel_max));
    if (packing) {
        if (song.speed < 1 || song.speed > packed_speed_max)
            return refuse(error, format_message("speed %u is not 1 to %u", song.speed, packed_speed_max));
        if (song.bpm < 1 || song.bpm > packed_speed_max)
            return refuse(error, format_message("tempo %u BPM is not 1 to %u", song.bpm, packed_speed_max));
    } else if (song.patterns.size() > 256) {
        return refuse(error, format_message("%zu patterns: at most 256", song.patterns.size()));
    }
    if (song.instruments.size() > packed_instrument_max)
        return refuse(error, format_message("%zu instruments: cells select at most %u",
                                            song.instruments.size(), packed_instrument_max));
    for (size_t i = 0; i < song.patterns.size(); ++i) {
        const XmPattern& pattern = song.patterns[i];
        if (pattern.rows < 1 || pattern.rows > static_cast<int>(packed_row_max))
            return refuse(error, format_message("pattern %zu: %d rows; a pattern has 1 to %u", i,
                                                pattern.rows, packed_row_max));
        // read_pattern always produces rows times channels cells, but a model built elsewhere must
        // match the same shape.
        if (pattern.cells.size() != static_cast<size_t>(pattern.rows) * song.channel_count)
            return refuse(error, format_message("pattern %zu: %zu cells for %d rows of %u channels", i,
                                                pattern.cells.size(), pattern.rows, song.channel_count));
        for (size_t k = 0; k < pattern.cells.size(); ++k)
            if (pattern.cells[k].note > packed_note_max)
                return refuse(error, format_message("pattern %zu, row %zu, channel %zu: note %u is above %u",
                                                    i, k / song.channel_count, k % song.channel_count,
                                                    pattern.cells[k].note, packed_note_max));
    }
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        const XmInstrument& in = song.instruments[i];
        const int number = static_cast<int>(i + 1);
        if (in.samples.size() > packed_sample_max)
            return refuse(error, format_message("instrument %d: %zu samples; at most %u", number,
                                                in.samples.size(), packed_sample_max));
        // the packed form keeps nothing of an instrument without samples but its sample count
        if (packing && in.samples.empty()) continue;
        if (!check_envelope("volume", number, envelope_of_volume(in), packing, error) ||
            !check_envelope("panning", number, envelope_of_panning(in), packing, error))
            return false;
        for (size_t s = 0; s < in.samples.size(); ++s) {
            const XmSample& sample = in.samples[s];
            // read_sample_data turns type 3 into 1, so only a model built elsewhere reaches this.
            if (sample.loop_type > 2)
                return refuse(
                    error, format_message("instrument %d, sample %zu: loop type %u is not 0, 1 or 2", number,
                                          s, sample.loop_type));
            // Summed in 64 bits so the end cannot wrap: a start of 0xFFFFFFF0 plus a length of
            // 0x20 would wrap to 0x10 in 32 bits.
            const uint64_t loop_end = uint64_t{sample.loop_start} + sample.loop_length;
            if (sample.loop_type != 0 && (sample.loop_length == 0 || loop_end > sample.pcm.size()))
                return refuse(error,
                              format_message("instrument %d, sample %zu: loop %u..%llu lies outside the "
                                             "sample's %zu samples",
                                             number, s, sample.loop_start,
                                             static_cast<unsigned long long>(loop_end), sample.pcm.size()));
            // the packed form counts decoded bytes in 31 bits; an XM file counts stored bytes in 32
            const uint64_t bytes = uint64_t{sample.pcm.size()} * (packing || sample.sixteen_bit ? 2 : 1);
            // Packing counts two bytes per sample even for 8-bit data, against
            // packed_decoded_bytes_max; an XM file counts one or two stored bytes per sample
            // against the 32-bit length field.
            if (bytes > (packing ? packed_decoded_bytes_max : 0xFFFFFFFFu))
                return refuse(error, format_message("instrument %d, sample %zu: too long for %s", number, s,
                                                    packing ? "the packed form" : "an XM file"));
        }
    }
    return true;
}

}  // namespace dravo
