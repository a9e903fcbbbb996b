// The tests' song with EFy cues, and what dravo-render's per-tick timeline says of it: the tick at
// each frame, and the events a host of the library should receive up to a frame.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/stream_builder.h"

namespace dravo {

// Three channels at speed 3: notes with and without a volume column, a note delay, a retrigger,
// a pattern delay, a key-off, and EFy cues (y = 0 and 15 among them, one beside a note in its
// cell). Two orders, restarting at the second: the loop goes from order 1 back to order 1.
SongSpec cue_song();

// Writes the bytes to a scratch file of the name; its path.
std::string write_pack(const std::vector<uint8_t>& stream, const std::string& name);

struct TimelineTick {
    uint64_t frame;
    int32_t order, row, tick;
};

// dravo-render's --timeline of the packed song at the rate, over the given frames.
std::vector<TimelineTick> render_timeline(const std::string& pack, uint32_t rate, uint64_t frames);

// The timeline's tick at or before the frame.
const TimelineTick& tick_at(const std::vector<TimelineTick>& ticks, uint64_t frame);

// An event as its fields: frame, kind, order, row, channel, note, instrument, value.
using EventTuple = std::tuple<uint64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

// The events the song's plan gives for the timeline's ticks before `heard`, in the order
// the library records a tick's: loop, row, then each channel's note and cue.
std::vector<EventTuple> expected_events(const SongSpec& plan, const std::vector<TimelineTick>& ticks,
                                        uint64_t heard);

}  // namespace dravo
