// Checking a packed song stream from a file before the trusting loader may touch it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/packed_layout.h"

namespace dravo {

// Where the records of a well-formed stream lie, and what their heads hold; filled by song_check
// for the tools that describe or unpack a stream. A sample's block head is all 0 without a block.
struct PackedSampleLayout : PackedBlockHead {
    size_t header_offset = 0;
    size_t block_offset = 0;  // 0 for a sample without a block
    uint32_t block_length = 0;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    uint8_t loop_type = 0;  // the stored byte
};

struct PackedInstrumentHead {
    size_t offset = 0;
    uint32_t header_size = 0;
    uint16_t sample_count = 0;
};

struct PackedInstrumentLayout : PackedInstrumentHead {
    std::vector<PackedSampleLayout> samples;
};

struct PackedPatternLayout {
    size_t offset = 0;
    int rows = 0;
    uint16_t packed_size = 0;
};

struct PackedHeaderLayout {
    uint32_t header_size = 0;
    uint8_t song_length = 0;
    uint8_t restart_position = 0;
    uint8_t channel_count = 0;
    uint8_t initial_speed = 0;
    uint8_t initial_bpm = 0;
    bool marked = false;  // the header carries a behaviour mark
    uint8_t behaviour = BEHAVIOUR_DRAVO;
    uint8_t frequency_table = FREQUENCY_LINEAR;
};

struct PackedLayout : PackedHeaderLayout {
    std::vector<PackedPatternLayout> patterns;
    std::vector<PackedInstrumentLayout> instruments;
};

// Walks a packed stream of size bytes the way the loader does and verifies, before anything is
// read, that every record lies inside it and that it meets every constraint the loader and the
// replayer rely on: header sizes, channel count, order entries, notes, sample counts, key maps,
// envelope points, codec blocks, loops; and that the last block ends exactly at the last byte.
// Returns true when song_load may be given the stream; otherwise false with *fault naming the
// first fault (byte offset, pattern/row/channel or instrument/sample, what is wrong). Fills
// *layout when it is not null (after a fault, with the records before it).
bool song_check(const uint8_t* bytes, size_t size, std::string* fault, PackedLayout* layout = nullptr);

// The same check as the player makes it, with nothing from the C++ library: the fault goes to
// fault[fault_size], cut to fit; song_check_fault_size holds every fault whole.
constexpr size_t song_check_fault_size = 544;
bool song_check_text(const uint8_t* bytes, size_t size, char* fault, size_t fault_size);
// The song header alone, from the first bytes of a stream (the whole header, or all there is of a
// shorter stream): what song_check_text would first refuse of it, before the rest is read.
bool song_check_header_text(const uint8_t* bytes, size_t size, char* fault, size_t fault_size);

// The walk behind both: song_check_text gives it no hooks, song_check gathers the layout through
// them. The hooks are handed each record once it is checked: the header, then the patterns and
// the instruments in stream order. Null hooks are skipped.
struct PackedLayoutHooks {
    void* context;
    void (*header)(void* context, const PackedHeaderLayout& header);
    void (*pattern)(void* context, const PackedPatternLayout& pattern);
    void (*instrument)(void* context, const PackedInstrumentHead& head, const PackedSampleLayout* samples);
};
bool song_check_walk(const uint8_t* bytes, size_t size, char* fault, size_t fault_size,
                     const PackedLayoutHooks& hooks);

}  // namespace dravo
