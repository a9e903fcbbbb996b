// Drives the replayer tick by tick on a song built from a SongSpec, with no device and no
// mixer: each tick() is one call of the song's tick handler, as the segment renderer makes it.
#pragma once

#include <cstdint>

#include "mixer/voice.h"
#include "replay/channel.h"
#include "song/song.h"
#include "tests/support/stream_builder.h"

struct ReplayHarness {
    Song* song = nullptr;

    // Loads the song at 44,100 frames per second and resets playback with the given global
    // volume; channel i is bound to voice i. Also clears the whole channel table and
    // empty_sample, so that no state leaks from an earlier test.
    explicit ReplayHarness(const SongSpec& plan, int32_t global_volume = 192);
    ~ReplayHarness();
    ReplayHarness(const ReplayHarness&) = delete;
    ReplayHarness& operator=(const ReplayHarness&) = delete;

    // One tick: the song's tick handler (sequencer_tick) once.
    void tick();
    void ticks(int count);

    Channel& channel(int index = 0) { return channel_table[index]; }
    // The voice the channel plays on now (voice i or its partner i + 32).
    Voice& voice(int index = 0) { return *channel_table[index].voice; }
};
