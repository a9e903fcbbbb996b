// dravo --meters: under the status line, one short bar per channel that moves with what is heard.
// A note heard sets its channel's bar from the note's volume; the bar then falls to nothing over
// meter_fall_ms of heard audio.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/dravo.h"

constexpr int32_t meter_channels_max = 32;  // an XM song's most
constexpr int32_t meter_cells = 4;          // a bar's width at full volume
constexpr int32_t meter_fall_ms = 300;

struct Meters {
    int32_t channels;
    uint32_t rate;
    uint64_t note_frame[meter_channels_max];  // where the channel's last note is heard
    int32_t volume[meter_channels_max];       // its volume, 0..64; 0 before any note
};

void meters_reset(Meters* meters, int32_t channels, uint32_t rate);
// Takes in an event as it is heard; only NOTE events move a bar.
void meters_take(Meters* meters, const DravoEvent& event);
// The bars at heard_frame into line[size] ('#' sounding, '.' not; a space between channels),
// cut to size - 1 characters. Returns the length written.
int meters_format(const Meters* meters, uint64_t heard_frame, char* line, size_t size);
