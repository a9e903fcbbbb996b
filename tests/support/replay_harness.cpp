#include "tests/support/replay_harness.h"

#include <cstring>

#include "base/timing.h"
#include "mixer/voice.h"
#include "output/player.h"

ReplayHarness::ReplayHarness(const SongSpec& plan, int32_t global_volume) {
    output_derive_timing(44100);
    mixer_reset_voices();
    std::memset(channel_table, 0, sizeof channel_table);
    empty_sample = Sample{};
    song = load_spec(plan);
    if (song != nullptr) player_reset(song, global_volume);
}

ReplayHarness::~ReplayHarness() { song_free(song); }

void ReplayHarness::tick() { song->tick_handler(song); }

void ReplayHarness::ticks(int count) {
    for (int k = 0; k < count; ++k) tick();
}
