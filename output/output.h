// Opening and closing the audio device, with the timing values derived from its rate.
#pragma once

#include <cstdint>

// Closes any open device, derives the timing values and resets the voice table (both whatever
// the device does), then opens the device at rate for 16-bit stereo. False, with output_error
// set, when the device cannot be opened.
bool output_open(int32_t rate);
// Resets and closes the device, then gives back the player's ring, which the device no longer
// reads. Harmless when no device is open.
void output_close();

// Why the last output_open failed.
extern char output_error[256];
