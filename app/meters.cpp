/*
 * Holds one bar per channel. meters_reset clears the state and sets the channel count and sample
 * rate. meters_take stores the frame and volume of each NOTE event on a kept channel.
 * meters_format draws the bars at a given heard frame, each shrinking linearly to nothing over
 * meter_fall_ms.
 */
#include "app/meters.h"

void meters_reset(Meters* meters, int32_t channels, uint32_t rate) {
    *meters = Meters{};
    // Channels past meter_channels_max are not kept, so the arrays are never indexed past their
    // end and meters_take ignores events on them.
    meters->channels = channels < meter_channels_max ? channels : meter_channels_max;
    meters->rate = rate;
}

void meters_take(Meters* meters, const DravoEvent& event) {
    if (event.kind != DRAVO_EVENT_NOTE || event.channel < 0 || event.channel >= meters->channels) return;
    meters->note_frame[event.channel] = event.frame;
    meters->volume[event.channel] = event.value;
}

int meters_format(const Meters* meters, uint64_t heard_frame, char* line, size_t size) {
    if (size == 0) return 0;
    // At 48000 Hz this is 14400 frames; a rate of 0 gives 0, so no bar lights and the division
    // below is never reached.
    const uint64_t fall_frames = uint64_t{meters->rate} * meter_fall_ms / 1000;
    size_t length = 0;
    for (int32_t c = 0; c < meters->channels; ++c) {
        const uint64_t note = meters->note_frame[c];
        const uint64_t age = heard_frame > note ? heard_frame - note : 0;
        int64_t cells = 0;
        if (age < fall_frames) {
            const auto left = static_cast<int64_t>(fall_frames - age);
            // Volume 64 half-way through the fall gives level 32, and (32 * 4 + 63) / 64 = 2
            // cells.
            const int64_t level = int64_t{meters->volume[c]} * left / static_cast<int64_t>(fall_frames);
            cells = (level * meter_cells + 63) / 64;  // any level that is heard shows
        }
        if (c > 0 && length + 1 < size) line[length++] = ' ';
        for (int32_t k = 0; k < meter_cells && length + 1 < size; ++k) line[length++] = k < cells ? '#' : '.';
    }
    line[length] = '\0';
    return static_cast<int>(length);
}
