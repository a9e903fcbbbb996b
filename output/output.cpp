#include "output/output.h"

#include "mixer/voice.h"
#include "output/device.h"
#include "output/player.h"
#include "song/timing.h"

char output_error[256];

bool output_open(int32_t rate) {
    output_close();
    output_derive_timing(rate);
    mixer_reset_voices();
    output_error[0] = '\0';
    return audio_device->open(rate);
}

void output_close() {
    audio_device->reset();
    audio_device->close();
    // The ring outlives player_stop, since the device loops it until the reset above.
    mem_free(ring_buffer);
    ring_buffer = nullptr;
}
