// The in-memory song: patterns of cells, instruments with their envelopes and key maps, and
// decoded samples. Read-only once loaded: every player of it keeps its own playback state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/memory.h"

namespace dravo {

struct EnvelopePoint {
    uint16_t tick;
    uint16_t value;
};
static_assert(sizeof(EnvelopePoint) == 4);
// The replayer works in envelope values 0..64 (panning centre 32), in 16.16 fixed point.
constexpr uint16_t envelope_value_max = 64;

struct Cell {
    uint8_t note;        // 0 none, 1..96 notes, 97 key-off
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte
    uint8_t effect;
    uint8_t parameter;
};
static_assert(sizeof(Cell) == 5);

struct Pattern {
    int32_t row_count;  // 1..256
    Cell* cells;        // row_count * channel_count cells, row by row
};

struct Sample {
    int16_t* data;  // length samples, then 512 spare samples; null without a block
    uint32_t length;
    uint32_t loop_start;
    uint32_t loop_length;  // equals length for a sample without a loop
    uint8_t volume;        // 0..64
    int8_t finetune;       // 1/128 semitone
    uint8_t loop_mode;     // 1 no loop, 2 forward, 4 ping-pong; 0 only in a stand-in
    uint16_t number;       // instrument * 16 + slot: where a player keeps what E5y makes of its finetune
    int32_t panning;       // 0..255
    int8_t relative_note;
};

// Sample numbers: 16 slots for each of at most 128 instruments, then the stand-in's.
constexpr uint16_t sample_slots = 16;
constexpr uint16_t stand_in_sample_number = 128 * sample_slots;

enum : uint8_t {
    LOOP_NONE = 1,
    LOOP_FORWARD = 2,
    LOOP_PINGPONG = 4,
};

enum : uint8_t {
    ENVELOPE_ON = 1,
    ENVELOPE_SUSTAIN = 2,
    ENVELOPE_LOOP = 4,
};

struct Instrument {
    int32_t sample_count;  // 0..16
    Sample* samples[16];   // the first sample_count set, the rest null
    // From here to fadeout the fields mirror the 208 stored header bytes, in stream order.
    uint8_t note_to_sample[96];
    EnvelopePoint volume_envelope[12];
    EnvelopePoint panning_envelope[12];
    uint8_t volume_point_count;
    uint8_t panning_point_count;
    uint8_t volume_sustain_point;
    uint8_t volume_loop_start;
    uint8_t volume_loop_end;
    uint8_t panning_sustain_point;
    uint8_t panning_loop_start;
    uint8_t panning_loop_end;
    uint8_t volume_envelope_flags;
    uint8_t panning_envelope_flags;
    uint8_t vibrato_type;
    uint8_t vibrato_sweep;
    uint8_t vibrato_depth;
    uint8_t vibrato_rate;
    uint16_t fadeout;  // twice the stored value, kept in 16 bits
};
static_assert(offsetof(Instrument, fadeout) + sizeof(uint16_t) - offsetof(Instrument, note_to_sample) == 208,
              "the instrument fields from the key map to the fade-out are one 208-byte copy");

// Every song starts at this global volume, three times the 64 that Gxx and Hxy allow: plays
// differently from FT2, which starts at 64 (DIFFERENCE_INITIAL_GLOBAL_VOLUME).
constexpr int32_t initial_global_volume = 192;

// How a song plays: as dravo's own replayer was designed to play it (every stream without a
// behaviour mark), or as FastTracker 2 plays it (the behaviour songs from trackers are packed
// with). The packed song's mark names it.
enum : uint8_t {
    BEHAVIOUR_DRAVO = 0,
    BEHAVIOUR_FT2 = 1,
};

// The frequency table a song's periods are on: the linear one, or (FT2's behaviour only) the
// Amiga one, as the XM header's flag says.
enum : uint8_t {
    FREQUENCY_LINEAR = 0,
    FREQUENCY_AMIGA = 1,
};

struct Song {
    Pattern* patterns;        // pattern_count entries, null when there are none
    Instrument* instruments;  // instrument_count entries, null when there are none
    // From here to the end of order_table the fields mirror the stored song header, in stream order.
    uint8_t song_length;
    uint8_t restart_position;
    uint8_t channel_count;
    uint8_t pattern_count;
    uint8_t instrument_count;
    uint8_t initial_speed;
    uint8_t initial_bpm;
    uint8_t order_table[256];
    // From the behaviour mark after the order table: BEHAVIOUR_DRAVO and FREQUENCY_LINEAR without one.
    uint8_t behaviour;
    uint8_t frequency_table;
};
static_assert(offsetof(Song, order_table) + 256 - offsetof(Song, song_length) == 263,
              "the song header fields after the size field are one 263-byte copy");

// The stand-in where an instrument index lies outside the song: no samples, no envelopes.
extern const Instrument empty_instrument;
// The stand-in where a note maps to no sample or an instrument index lies outside the song: no
// data, so that a voice given it stops at once; numbered stand_in_sample_number, where a player
// keeps what E5y makes of its finetune.
extern const Sample stand_in_sample;

// The sample of a number the song has (its instrument * 16 + slot), or the stand-in.
inline const Sample* song_sample(const Song* song, uint16_t number) {
    if (number == stand_in_sample_number) return &stand_in_sample;
    return song->instruments[number / sample_slots].samples[number % sample_slots];
}

// Room for the reason a song cannot be loaded, naming the sample.
constexpr size_t song_error_size = 256;

// Builds a song from a packed stream, decoding every sample. The stream is trusted: streams
// from files go through song_check first. Returns null, with the reason in error (error_size
// bytes, song_error_size is enough), when a sample cannot be decoded.
Song* song_load(const uint8_t* stream, char* error, size_t error_size);
// Fills a zero-filled song from a packed stream; false, with the reason in error, when a sample
// cannot be decoded. Returns the number of stream bytes consumed in *consumed when it is not null.
bool song_parse(Song* song, const uint8_t* stream, size_t* consumed, char* error, size_t error_size);
// Frees what a song owns and the song itself. Null is accepted; not while a player plays it.
void song_free(Song* song);

}  // namespace dravo
