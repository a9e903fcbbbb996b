// Builds packed song streams field by field, so tests can show an edge case with a stream a few
// dozen bytes long. Two levels: raw little-endian writers, and a song description that is laid
// out in the packed form.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "song/song.h"

namespace dravo {

struct StreamWriter {
    std::vector<uint8_t> bytes;
    StreamWriter& u8(uint8_t v);
    StreamWriter& u16(uint16_t v);
    StreamWriter& u32(uint32_t v);
    StreamWriter& raw(const std::vector<uint8_t>& data);
    StreamWriter& raw(std::initializer_list<uint8_t> data);
    StreamWriter& zeros(size_t count);
    size_t size() const { return bytes.size(); }
};

// A sample: the header fields as stored, and its block. Without data (has_block false) the
// stored block_length is 0 and no block follows.
struct SampleSpec {
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t loop_type = 0;
    uint8_t panning = 128;
    int8_t relative_note = 0;
    bool has_block = true;
    uint8_t codec = 0;  // A-law by default: one byte per sample
    std::vector<uint8_t> codec_data = std::vector<uint8_t>(64, 0xD5);  // A-law silence
    uint32_t decoded_bytes = 0;                                        // 0: worked out from the codec data
    uint8_t crossfade_percent = 0;
    uint8_t gain = 0;
};

struct InstrumentSpec {
    uint32_t header_size = 220;
    std::vector<SampleSpec> samples{SampleSpec{}};
    uint8_t note_to_sample[96] = {};
    std::vector<EnvelopePoint> volume_envelope;  // up to 12 points
    std::vector<EnvelopePoint> panning_envelope;
    uint8_t volume_point_count = 0xFF;  // 0xFF: the size of volume_envelope
    uint8_t panning_point_count = 0xFF;
    uint8_t volume_sustain_point = 0, volume_loop_start = 0, volume_loop_end = 0;
    uint8_t panning_sustain_point = 0, panning_loop_start = 0, panning_loop_end = 0;
    uint8_t volume_envelope_flags = 0, panning_envelope_flags = 0;
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
    uint16_t fadeout = 0;
};

struct PatternSpec {
    int rows = 1;
    std::vector<Cell> cells;  // rows * channel_count cells, row by row; missing cells are empty
    bool empty = false;       // store packed_size 0 and no cell data
    bool mask_form = true;    // mask form for every cell, or the 5-byte note form
};

struct SongSpec {
    uint8_t channel_count = 1;
    uint8_t restart_position = 0;
    uint8_t initial_speed = 6;
    uint8_t initial_bpm = 125;
    std::vector<uint8_t> orders{0};
    std::vector<PatternSpec> patterns{PatternSpec{}};
    std::vector<InstrumentSpec> instruments;
};

// The packed bytes of one cell in the shortest mask form, or the note form.
std::vector<uint8_t> pack_cell(const Cell& cell, bool mask_form = true);
// The whole packed stream.
std::vector<uint8_t> build_stream(const SongSpec& plan);
// Builds and loads a song; fails the calling test when loading fails.
Song* load_spec(const SongSpec& plan);

// A-law code for a 16-bit value (segment encoding), so tests can store known PCM.
uint8_t alaw_encode(int16_t value);
// A forward-looping A-law saw of 400 samples: four teeth of 100, each rising from `from` by `step`
// a sample.
SampleSpec alaw_saw(int from, int step);
// Cell shorthand: note, instrument, volume byte, effect, parameter.
inline Cell cell(uint8_t note, uint8_t instrument = 0, uint8_t volume = 0, uint8_t effect = 0,
                 uint8_t parameter = 0) {
    return Cell{note, instrument, volume, effect, parameter};
}

}  // namespace dravo
