// A packed song played tick by tick without a sound, as the voices hear each channel: for tests
// that follow a behaviour through its ticks.
#pragma once

#include <cstdint>
#include <vector>

// One channel at one tick: its voice's frequency in Hz, volume (the voice's: 255 is unity on one
// side under dravo's own behaviour; FT2's 16-bit final volume under FT2's), panning (dravo's own:
// 255 left; FT2's: 0 left) and left and right gains (255 is unity), and whether a sample sounds.
struct TracedChannel {
    int32_t frequency = 0;
    int32_t stepped = 0;  // the frequency the voice steps at, to the Hz (above a floor, say)
    int32_t volume = 0;
    int32_t panning = 0;
    int32_t left = 0;
    int32_t right = 0;
    bool sounding = false;
};

// Where the song is at one tick (the row whose cells play) and its channels.
struct TracedTick {
    uint64_t frame = 0;  // where the tick starts, in frames at 44,100 Hz
    int32_t order = 0, row = 0, tick = 0;
    std::vector<TracedChannel> channels;
};

// The first `ticks` ticks of a packed song at 44,100 Hz (fewer where it ends).
std::vector<TracedTick> trace_ticks(const std::vector<uint8_t>& stream, int ticks);
