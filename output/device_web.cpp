// The browser's device: none. A page's audio runs on the audio thread of its AudioContext, which
// pulls frames through dravo_render (web/dravo-worklet.js); the engine has no thread to push them
// from, so dravo_play fails with this device's reason.
#include <cstdio>

#include "output/device.h"
#include "output/output.h"

namespace {

bool web_open(int32_t) {
    std::snprintf(output_error, sizeof output_error,
                  "no audio device in the browser: pull the frames with dravo_render (dravo.js plays them "
                  "through an AudioWorklet)");
    return false;
}
void web_prepare(const int16_t*, uint32_t) {}
void web_commit(uint64_t) {}
void web_action() {}
uint64_t web_position() { return 0; }

}  // namespace

const AudioDevice web_audio_device = {web_open,   web_prepare, web_commit, web_action, web_position,
                                      web_action, web_action,  web_action, nullptr,    nullptr, nullptr};

const AudioDevice* const platform_audio_device = &web_audio_device;
