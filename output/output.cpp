#include "output/output.h"

#include <cstdio>

#include "base/build.h"
#include "base/timing.h"
#include "mixer/voice.h"
#include "output/device.h"
#include "output/player.h"

char output_error[256];

namespace {

bool none_open(int32_t) {
    std::snprintf(output_error, sizeof output_error, "no audio device was chosen");
    return false;
}
void none_prepare(const int16_t*, uint32_t) {}
void none_action() {}
void none_commit(uint64_t) {}
uint64_t none_position() { return 0; }

}  // namespace

const AudioDevice no_audio_device = {none_open,     none_prepare, none_commit, none_action, none_position,
                                     none_action,   none_action,  none_action, nullptr, nullptr, nullptr};

// The program chooses its device; the tools, which play nothing, never link one. The intro sets
// its device first thing and carries no stand-in.
const AudioDevice* audio_device = intro_build ? nullptr : &no_audio_device;

bool output_open(int32_t rate) {
    output_close();
    output_derive_timing(rate);
    mixer_reset_voices();
    output_error[0] = '\0';
    return audio_device->open(rate);
}

void output_close() {
    if (audio_device != nullptr) {  // none in the intro's tools
        audio_device->reset();
        audio_device->close();
    }
    // The ring outlives player_stop, since the device may read it until the reset above.
    mem_free(ring_buffer);
    ring_buffer = nullptr;
}
