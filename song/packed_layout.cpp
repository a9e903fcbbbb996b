/*
 * Converts packed-stream records between bytes and structs. The cell functions read and write the
 * mask-or-note form of a cell. The block head and the sample header are read and written field by
 * field at the offsets the header names.
 */
#include "song/packed_layout.h"

#include "base/bytes.h"

namespace dravo {

namespace {

// Bits 0 to 4 of a mask byte follow this field order.
constexpr size_t cell_fields = 5;  // note, instrument, volume, effect, parameter

}  // namespace

size_t packed_cell_size(uint8_t first) {
    // A first byte without the mask bit is itself the note, followed by all four other fields: 5
    // bytes.
    if (!(first & packed_cell_mask_bit)) return 1 + (cell_fields - 1);
    size_t size = 1;
    // Mask 0x83 names note and instrument, so that cell takes 3 bytes.
    for (size_t f = 0; f < cell_fields; ++f)
        if (first & (1u << f)) ++size;
    return size;
}

size_t packed_cell_decode(const uint8_t* bytes, Cell* cell) {
    uint8_t fields[cell_fields] = {};
    const uint8_t first = bytes[0];
    size_t used = 1;
    // Fields the mask leaves out stay 0.
    if (first & packed_cell_mask_bit) {
        for (size_t f = 0; f < cell_fields; ++f)
            if (first & (1u << f)) fields[f] = bytes[used++];
    } else {
        fields[0] = first;
        for (size_t f = 1; f < cell_fields; ++f) fields[f] = bytes[used++];
    }
    *cell = Cell{fields[0], fields[1], fields[2], fields[3], fields[4]};
    return used;
}

size_t packed_cell_encode(const Cell& cell, uint8_t* out) {
    const uint8_t fields[cell_fields] = {cell.note, cell.instrument, cell.volume, cell.effect,
                                         cell.parameter};
    uint8_t mask = packed_cell_mask_bit;
    // Zero fields are left out, so an all-zero cell is the lone byte 0x80.
    for (size_t f = 0; f < cell_fields; ++f)
        if (fields[f] != 0) mask = static_cast<uint8_t>(mask | 1u << f);
    size_t written = 0;
    // all five present: the note as the first byte saves the mask (notes stay below 0x80)
    if (mask != (packed_cell_mask_bit | ((1u << cell_fields) - 1))) out[written++] = mask;
    // Values follow in field order, matching the mask bits that decode reads.
    for (size_t f = 0; f < cell_fields; ++f)
        if (fields[f] != 0) out[written++] = fields[f];
    return written;
}

Cell packed_cell_as_loaded(Cell cell) {
    // Instrument 129 becomes 0, while 128 stays.
    if (cell.instrument > packed_instrument_max) cell.instrument = 0;
    return cell;
}

PackedBlockHead packed_block_head_read(const uint8_t* block) {
    // Each field is read at its named offset, so the struct's field order need not match the
    // stream's.
    return PackedBlockHead{read_u32(block + packed_block_decoded_bytes_at),
                           read_u32(block + packed_block_source_bytes_at), block[packed_block_codec_at],
                           block[packed_block_crossfade_at], block[packed_block_gain_at]};
}

void packed_block_head_write(const PackedBlockHead& head, uint8_t out[packed_block_head_size]) {
    write_u32(out + packed_block_decoded_bytes_at, head.decoded_bytes);
    write_u32(out + packed_block_source_bytes_at, head.source_bytes);
    out[packed_block_codec_at] = head.codec;
    out[packed_block_crossfade_at] = head.crossfade_percent;
    out[packed_block_gain_at] = head.gain;
}

PackedSampleHeader packed_sample_header_read(const uint8_t* header) {
    // Finetune and relative note are stored as bytes but read as signed: 0xF0 becomes -16.
    return PackedSampleHeader{read_u32(header + packed_sample_block_length_at),
                              read_u32(header + packed_sample_loop_start_at),
                              read_u32(header + packed_sample_loop_end_at),
                              header[packed_sample_volume_at],
                              static_cast<int8_t>(header[packed_sample_finetune_at]),
                              header[packed_sample_loop_type_at],
                              header[packed_sample_panning_at],
                              static_cast<int8_t>(header[packed_sample_relative_note_at])};
}

void packed_sample_header_write(const PackedSampleHeader& header, uint8_t out[packed_sample_header_size]) {
    write_u32(out + packed_sample_block_length_at, header.block_length);
    write_u32(out + packed_sample_loop_start_at, header.loop_start);
    write_u32(out + packed_sample_loop_end_at, header.loop_end);
    out[packed_sample_volume_at] = header.volume;
    // Casting back to uint8_t stores -16 as 0xF0, the inverse of the read.
    out[packed_sample_finetune_at] = static_cast<uint8_t>(header.finetune);
    out[packed_sample_loop_type_at] = header.loop_type;
    out[packed_sample_panning_at] = header.panning;
    out[packed_sample_relative_note_at] = static_cast<uint8_t>(header.relative_note);
}

}  // namespace dravo
