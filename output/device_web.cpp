// The browser's device: none. A page's audio runs on the audio thread of its AudioContext, which
// pulls frames through dravo_render (web/dravo-worklet.js); the engine has no thread to push them
// from, so opening fails with this reason, and dravo_play with it.
#include <cstdio>

#include "output/device.h"

namespace dravo {

namespace {

AudioStream* web_open(int32_t, char* error, size_t error_size) {
    std::snprintf(error, error_size,
                  "no audio device in the browser: pull the frames with dravo_render (dravo.js plays them "
                  "through an AudioWorklet)");
    return nullptr;
}
void web_prepare(AudioStream*, const int16_t*, uint32_t) {}
void web_commit(AudioStream*, uint64_t) {}
void web_stream(AudioStream*) {}
uint64_t web_count(AudioStream*) { return 0; }

}  // namespace

const AudioDevice web_audio_device = {web_open,  web_prepare, web_commit, web_stream, web_count,
                                      web_stream, nullptr,     web_count,  nullptr,
                                      nullptr,    nullptr};

const AudioDevice* const platform_audio_device = &web_audio_device;

}  // namespace dravo
