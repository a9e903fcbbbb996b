// Extended Module (.xm) files: an in-memory model, a checked reader and a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"

struct XmSample {
    std::string name;
    uint32_t loop_start = 0;   // in samples
    uint32_t loop_length = 0;  // in samples
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t loop_type = 0;     // 0 none, 1 forward, 2 ping-pong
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
    uint16_t fadeout = 0;      // as stored in the file
    std::vector<XmSample> samples;
};

struct XmPattern {
    int rows = 64;             // 1..256
    std::vector<Cell> cells;   // rows x channel_count, row by row
};

struct XmSong {
    std::string name;
    std::string tracker = "dravo";
    uint16_t song_length = 1;
    uint16_t restart_position = 0;
    uint16_t channel_count = 8;
    uint16_t flags = 1;        // bit 0: linear frequency table
    uint16_t speed = 6;
    uint16_t bpm = 125;
    uint8_t order_table[256] = {};
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};
