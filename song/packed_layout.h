// The packed song stream record by record: sizes, field offsets, the cell encoding and the limits
// of what the stream holds. The loader, the checker, sample decoding, the packer and the XM reader
// and writer take these figures from here. Fields are little-endian; offsets count from the start
// of their record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/song.h"

namespace dravo {

// The song header: its size field, then the fields that Song mirrors, song_length to order_table.
constexpr uint32_t packed_song_header_size = 267;
constexpr size_t packed_song_fields_at = 4;  // song_length, the first field after the size
constexpr size_t packed_song_length_at = 4;
constexpr size_t packed_restart_position_at = 5;
constexpr size_t packed_channel_count_at = 6;
constexpr size_t packed_pattern_count_at = 7;
constexpr size_t packed_instrument_count_at = 8;
constexpr size_t packed_initial_speed_at = 9;
constexpr size_t packed_initial_bpm_at = 10;
constexpr size_t packed_order_table_at = 11;
constexpr size_t packed_order_table_size = 256;
static_assert(packed_order_table_at + packed_order_table_size == packed_song_header_size);

// The behaviour mark: four bytes after the order table, in a header of 271 bytes. A stream whose
// header ends at the order table (267 bytes or fewer) has none, and plays dravo's own behaviour.
// The version is the mark's own; this reader knows version 1: the behaviour (BEHAVIOUR_FT2 is the
// only one a mark names), a flag byte (bit 0: the Amiga frequency table) and a reserved 0.
constexpr uint32_t packed_marked_header_size = 271;
constexpr size_t packed_mark_version_at = 267;
constexpr size_t packed_mark_behaviour_at = 268;
constexpr size_t packed_mark_flags_at = 269;
constexpr size_t packed_mark_reserved_at = 270;
constexpr uint8_t packed_mark_version = 1;
constexpr uint8_t packed_mark_amiga_table = 1;
static_assert(packed_mark_reserved_at + 1 == packed_marked_header_size);
static_assert(offsetof(Song, order_table) - offsetof(Song, song_length) ==
                  packed_order_table_at - packed_song_fields_at,
              "Song mirrors the header's fields in stream order");

// The pattern header: a length field (the reader always takes 7 bytes), the last row, and the
// byte length of the cells that follow (0: none follow, every cell is empty).
constexpr uint32_t packed_pattern_header_size = 7;
constexpr size_t packed_pattern_last_row_at = 4;
constexpr size_t packed_pattern_packed_size_at = 5;

// The instrument header: header_size and sample_count, all that an instrument without samples
// has; with samples, the settings that Instrument mirrors (key map to fade-out) from offset 10.
constexpr uint32_t packed_instrument_head_size = 6;
constexpr size_t packed_instrument_sample_count_at = 4;
constexpr size_t packed_instrument_reserved_at = 6;        // not read
constexpr uint32_t packed_instrument_reserved_value = 40;  // the XM sample-header size, kept for trackers
constexpr size_t packed_instrument_settings_at = 10;
constexpr size_t packed_instrument_settings_size = 208;
constexpr size_t packed_key_map_size = 96;  // the settings' first field: a sample slot per note
constexpr size_t packed_volume_envelope_at = 106;
constexpr size_t packed_panning_envelope_at = 154;
constexpr size_t packed_volume_point_count_at = 202;
constexpr size_t packed_panning_point_count_at = 203;
constexpr size_t packed_volume_sustain_point_at = 204;   // then its loop start and end
constexpr size_t packed_panning_sustain_point_at = 207;  // then its loop start and end
constexpr size_t packed_volume_envelope_flags_at = 210;
constexpr size_t packed_panning_envelope_flags_at = 211;
constexpr size_t packed_fadeout_at = 216;
// The least header_size of an instrument with samples: the end of its settings.
constexpr uint32_t packed_instrument_fields_end = 218;
// The header_size the packer writes: the settings and 2 reserved bytes.
constexpr uint32_t packed_instrument_header_size = 220;
constexpr size_t packed_envelope_point_size = 4;  // tick, then value
static_assert(packed_instrument_settings_at + packed_instrument_settings_size ==
              packed_instrument_fields_end);
static_assert(offsetof(Instrument, fadeout) + sizeof(uint16_t) - offsetof(Instrument, note_to_sample) ==
                  packed_instrument_settings_size,
              "Instrument mirrors the settings in one copy");
static_assert(offsetof(Instrument, volume_envelope) - offsetof(Instrument, note_to_sample) ==
              packed_volume_envelope_at - packed_instrument_settings_at);
static_assert(offsetof(Instrument, panning_envelope) - offsetof(Instrument, note_to_sample) ==
              packed_panning_envelope_at - packed_instrument_settings_at);
static_assert(offsetof(Instrument, volume_point_count) - offsetof(Instrument, note_to_sample) ==
              packed_volume_point_count_at - packed_instrument_settings_at);
static_assert(offsetof(Instrument, volume_envelope_flags) - offsetof(Instrument, note_to_sample) ==
              packed_volume_envelope_flags_at - packed_instrument_settings_at);
static_assert(offsetof(Instrument, fadeout) - offsetof(Instrument, note_to_sample) ==
              packed_fadeout_at - packed_instrument_settings_at);
static_assert(sizeof(EnvelopePoint) == packed_envelope_point_size);
static_assert(sizeof(Instrument::note_to_sample) == packed_key_map_size);

// The sample header, one per sample after the instrument header.
constexpr uint32_t packed_sample_header_size = 17;
constexpr size_t packed_sample_block_length_at = 0;  // 0: the sample has no block
constexpr size_t packed_sample_loop_start_at = 4;
constexpr size_t packed_sample_loop_end_at = 8;
constexpr size_t packed_sample_volume_at = 12;
constexpr size_t packed_sample_finetune_at = 13;
constexpr size_t packed_sample_loop_type_at = 14;
constexpr size_t packed_sample_panning_at = 15;
constexpr size_t packed_sample_relative_note_at = 16;
// The loop_type bits; forward wins when both are set, neither means no loop, others are ignored.
constexpr uint8_t packed_loop_forward = 1;
constexpr uint8_t packed_loop_pingpong = 2;
constexpr uint8_t packed_loop_bits = packed_loop_forward | packed_loop_pingpong;

// The sample block: an 11-byte head, then the codec data.
constexpr uint32_t packed_block_head_size = 11;
constexpr size_t packed_block_decoded_bytes_at = 0;
constexpr size_t packed_block_source_bytes_at = 4;
constexpr size_t packed_block_codec_at = 8;
constexpr size_t packed_block_crossfade_at = 9;
constexpr size_t packed_block_gain_at = 10;

// What the stream holds at most. Counts stored in one byte give the orders, patterns, speed and
// tempo; the replayer's channels give the channel count; cells select instruments 1 to 128.
constexpr uint32_t packed_channel_max = 32;
constexpr uint32_t packed_order_max = 255;  // song_length, and the restart position
constexpr uint32_t packed_pattern_max = 255;
constexpr uint32_t packed_row_max = 256;  // last_row + 1
constexpr uint32_t packed_instrument_max = 128;
constexpr uint32_t packed_sample_max = 16;  // per instrument
constexpr uint32_t packed_envelope_point_max = 12;
constexpr uint32_t packed_speed_max = 255;                 // ticks per row, and beats per minute
constexpr uint32_t packed_note_max = 97;                   // key-off
constexpr uint32_t packed_decoded_bytes_max = 0x7FFFFFFF;  // a sample's decoded bytes, in 31 bits
static_assert(packed_order_max + 1 == packed_order_table_size);
static_assert(sizeof(Instrument::samples) / sizeof(Sample*) == packed_sample_max);
static_assert(sizeof(Instrument::volume_envelope) / sizeof(EnvelopePoint) == packed_envelope_point_max);

// A packed cell: a first byte with bit 7 set is a mask of the fields that follow (bit 0 note to
// bit 4 parameter; bits 5 and 6 are ignored); one with bit 7 clear is the note, and the other
// four fields follow.
constexpr uint8_t packed_cell_mask_bit = 0x80;
constexpr size_t packed_cell_size_max = 6;

// How many bytes the cell with this first byte takes: 1 to 6.
size_t packed_cell_size(uint8_t first);
// Reads the cell at bytes (packed_cell_size(bytes[0]) of them, which the caller vouches for) into
// *cell with its bytes as stored; returns how many it read.
size_t packed_cell_decode(const uint8_t* bytes, Cell* cell);
// Writes the cell in its shortest form, the one XM patterns share: a mask with the non-zero
// fields, or the five fields when all are non-zero. Returns the bytes written, 1 to 5.
size_t packed_cell_encode(const Cell& cell, uint8_t* out);
// The cell as the loader keeps it: an instrument byte above packed_instrument_max is none.
Cell packed_cell_as_loaded(Cell cell);

// The sample block's head as read from the stream, and written to it.
struct PackedBlockHead {
    uint32_t decoded_bytes = 0;  // twice the sample count the codec data decodes to
    uint32_t source_bytes = 0;   // the codec data's length
    uint8_t codec = 0;           // index into codec_formats
    uint8_t crossfade_percent = 0;
    uint8_t gain = 0;
};
PackedBlockHead packed_block_head_read(const uint8_t* block);
void packed_block_head_write(const PackedBlockHead& head, uint8_t out[packed_block_head_size]);

// The sample header as read from the stream, and written to it.
struct PackedSampleHeader {
    uint32_t block_length;
    uint32_t loop_start;
    uint32_t loop_end;
    uint8_t volume;
    int8_t finetune;
    uint8_t loop_type;
    uint8_t panning;
    int8_t relative_note;
};
PackedSampleHeader packed_sample_header_read(const uint8_t* header);
void packed_sample_header_write(const PackedSampleHeader& header, uint8_t out[packed_sample_header_size]);

}  // namespace dravo
