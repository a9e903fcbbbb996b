#include "output/output.h"

#include <cstdio>

#include "mixer/voice.h"
#include "output/device.h"
#include "output/player.h"
#include "song/timing.h"

char output_error[256];

// The program chooses its device; the tools, which play nothing, never link one.
const AudioDevice* audio_device = nullptr;

bool output_open(int32_t rate) {
    output_close();
    output_derive_timing(rate);
    mixer_reset_voices();
    output_error[0] = '\0';
    if (audio_device == nullptr) {
        std::snprintf(output_error, sizeof output_error, "no audio device was chosen");
        return false;
    }
    return audio_device->open(rate);
}

void output_close() {
    if (audio_device != nullptr) {
        audio_device->reset();
        audio_device->close();
    }
    // The ring outlives player_stop, since the device loops it until the reset above.
    mem_free(ring_buffer);
    ring_buffer = nullptr;
}
