// Drives the replayer tick by tick on a song built from a SongSpec, with no device and no
// mixing: each tick() is one sequencer tick, as the segment renderer makes it.
#pragma once

#include <cstdint>

#include "mixer/voice.h"
#include "base/timing.h"
#include "replay/replayer.h"
#include "replay/sequencer.h"
#include "song/song.h"
#include "tests/support/stream_builder.h"

namespace dravo {

struct ReplayHarness {
    Song* song = nullptr;
    Timing timing = timing_derive(44100);
    Replayer replayer{};
    Steering steering = steering_none;  // what the ticks are handed
    TickReport report{};                // the last tick's

    // Loads the song and puts it at its start at 44,100 frames per second with the given global
    // volume; channel i is bound to voice i.
    explicit ReplayHarness(const SongSpec& plan, int32_t global_volume = 192);
    ~ReplayHarness();
    ReplayHarness(const ReplayHarness&) = delete;
    ReplayHarness& operator=(const ReplayHarness&) = delete;

    // One tick: sequencer_tick once, with the steering, as the player runs it.
    void tick();
    void ticks(int count);

    Channel& channel(int index = 0) { return replayer.channels[index]; }
    // The voice the channel plays on now (voice i or its partner i + 32).
    Voice& voice(int index = 0) { return replayer.mixer.voices[replayer.channels[index].voice]; }
};

}  // namespace dravo
