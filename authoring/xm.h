// Extended Module (.xm) files: an in-memory model, a checked reader and a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "song/song.h"

namespace dravo {

struct XmSample {
    std::string name;
    uint32_t loop_start = 0;   // in samples
    uint32_t loop_length = 0;  // in samples
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t loop_type = 0;  // 0 none, 1 forward, 2 ping-pong
    uint8_t panning = 128;
    int8_t relative_note = 0;
    bool sixteen_bit = true;   // how the file stores the sample
    std::vector<int16_t> pcm;  // the sample, 8-bit data widened by 256
};

struct XmInstrument {
    std::string name;
    uint8_t note_to_sample[96] = {};
    EnvelopePoint volume_envelope[12] = {};
    EnvelopePoint panning_envelope[12] = {};
    uint8_t volume_point_count = 0;
    uint8_t panning_point_count = 0;
    uint8_t volume_sustain_point = 0;
    uint8_t volume_loop_start = 0;
    uint8_t volume_loop_end = 0;
    uint8_t panning_sustain_point = 0;
    uint8_t panning_loop_start = 0;
    uint8_t panning_loop_end = 0;
    uint8_t volume_envelope_flags = 0;
    uint8_t panning_envelope_flags = 0;
    uint8_t vibrato_type = 0;
    uint8_t vibrato_sweep = 0;
    uint8_t vibrato_depth = 0;
    uint8_t vibrato_rate = 0;
    uint16_t fadeout = 0;  // as stored in the file
    std::vector<XmSample> samples;
};

struct XmPattern {
    int rows = 64;            // 1..256
    std::vector<Cell> cells;  // rows x channel_count, row by row
};

struct XmSong {
    std::string name;
    std::string tracker = "dravo";
    uint16_t song_length = 1;
    uint16_t restart_position = 0;
    uint16_t channel_count = 8;
    uint16_t flags = 1;  // bit 0: linear frequency table
    uint16_t speed = 6;
    uint16_t bpm = 125;
    uint8_t order_table[256] = {};
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

// Reads a standard XM file (versions 0x0102 to 0x0104, 8- and 16-bit delta-coded samples). Every count,
// length and index is checked against the file and the model's limits: on the first fault it
// returns false with *error naming it (what, where, byte offset) and leaves *song unspecified.
// Things the reader tolerates but that change what is read (a loop running past its sample, a
// stereo sample mixed down to mono, bytes after the last instrument) are described in *warnings
// when it is not null.
bool xm_read(const uint8_t* bytes, size_t size, XmSong* song, std::string* error,
             std::vector<std::string>* warnings = nullptr);
// The song header alone, as xm_read first checks it, from a file's first count bytes (more_follows:
// the file goes on past them), so that a file xm_read would refuse on its header is not read whole.
bool xm_check_header(const uint8_t* head, size_t count, bool more_follows, std::string* error);

// Lays a song out as a standard XM file (version 0x0104 unless an older layout is asked for, for
// files as early trackers wrote them: 0x0103 and 0x0102 put the instrument and sample headers
// before the patterns and all sample data after them, 0x0102 with one-byte row counts; linear or
// Amiga table as the flags say,
// instrument headers of 263 bytes, sample headers of 40, patterns in the shortest packed form,
// samples delta-coded in their stored width; names are cut to their fields). Returns false with
// *error when the model cannot be written: a cell count that does not match rows x channels,
// more than 32 channels, 256 patterns, 128 instruments or 16 samples, a note above 97, a loop
// outside its sample.
bool xm_write(const XmSong& song, std::vector<uint8_t>* out, std::string* error, uint16_t version = 0x0104);

// What a model is checked for: writing it as an XM file, or packing it.
enum : uint8_t {
    MODEL_FOR_XM_FILE = 0,
    MODEL_FOR_PACKING = 1,
};

// Checks that a model can be written as an XM file or packed: channel, pattern, instrument and
// sample counts, cells per pattern, notes, envelope points, loops, sample lengths; for packing
// also the order count, restart position, speed and tempo, and the envelopes' sustain and loop
// points of instruments with samples. False with *error naming the first fault.
bool xm_check_model(const XmSong& song, uint8_t use, std::string* error);

// Writes an instrument's 208 bytes of settings as XM and the packed form both store them: the
// key map given (the packed form marks empty slots), envelopes, their counts and points, flags,
// auto-vibrato and fade-out.
void xm_write_instrument_settings(ByteWriter& w, const XmInstrument& in, const uint8_t key_map[96]);

}  // namespace dravo
