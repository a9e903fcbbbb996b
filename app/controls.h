// dravo SONG's keys on a terminal: pause, seek, order steps, volume and mutes, acted on through
// the library, and what the status line shows of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/dravo.h"

constexpr int32_t seek_step_seconds = 5;
constexpr int volume_steps = 10;          // the volume in tenths, 0..volume_steps
constexpr uint32_t volume_ramp_ms = 50;   // short enough to feel at once, long enough not to click
constexpr int32_t mutable_channels = 10;  // keys 1 to 9, then 0

struct Controls {
    DravoPlayer* player;
    uint32_t rate;
    int32_t channels;
    int volume;      // tenths
    uint32_t muted;  // bit c: channel c (0-based) muted
    // A seek not heard yet (push mode hears it after what the system holds): a key that moves
    // again goes on from its target, not from the position still sounding, so that presses in a
    // row add up.
    bool seeking;
    uint64_t seek_frame;
    int32_t seek_order;  // the order the seek went to, -1 when it went to a time
    int32_t seek_looks;  // how often controls_follow has looked for it while playing
};

void controls_reset(Controls* controls, DravoPlayer* player);
// Acts on a key from key_wait_key: Space pauses and resumes, Left and Right seek
// seek_step_seconds back and forward, Up and Down go to the previous and next order position,
// + and - step the volume, 1 to 9 and 0 mute and unmute channels 1 to 10. Returns false for the
// keys that quit (q), true for any other.
bool controls_take(Controls* controls, int key);
// Looks whether a seek has been heard; called as often as the status line is drawn (5 times a
// second or more), so that the position is seen as it passes the seek's target.
void controls_follow(Controls* controls);
// What the status line shows after the position: the volume, "paused", the muted channels
// (1-based). Returns the length written into line[size], cut to size - 1.
int controls_format(const Controls* controls, char* line, size_t size);
