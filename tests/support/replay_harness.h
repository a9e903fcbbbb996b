// Drives the replayer tick by tick on a song built from a SongSpec, with no device and no
// mixing: each tick() is one sequencer tick, as the segment renderer makes it.
#pragma once

#include <cstdint>

#include "mixer/voice.h"
#include "replay/replayer.h"
#include "song/song.h"
#include "tests/support/stream_builder.h"

struct ReplayHarness {
    Song* song = nullptr;
    Replayer replayer{};

    // Loads the song and puts it at its start at 44,100 frames per second with the given global
    // volume; channel i is bound to voice i.
    explicit ReplayHarness(const SongSpec& plan, int32_t global_volume = 192);
    ~ReplayHarness();
    ReplayHarness(const ReplayHarness&) = delete;
    ReplayHarness& operator=(const ReplayHarness&) = delete;

    // One tick: sequencer_tick once.
    void tick();
    void ticks(int count);

    Channel& channel(int index = 0) { return replayer.channels[index]; }
    // The voice the channel plays on now (voice i or its partner i + 32).
    Voice& voice(int index = 0) { return *replayer.channels[index].voice; }
};
