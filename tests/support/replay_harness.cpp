/*
 * Runs sequencer ticks on a song loaded from a spec, passing the harness's steering and keeping
 * the last tick's report.
 */
#include "tests/support/replay_harness.h"

#include "replay/sequencer.h"

namespace dravo {

ReplayHarness::ReplayHarness(const SongSpec& plan, int32_t global_volume) {
    song = load_spec(plan);
    // When loading fails, song stays null and the replayer is not reset.
    if (song != nullptr) replayer_reset(&replayer, song, timing, global_volume);
}

ReplayHarness::~ReplayHarness() { song_free(song); }

void ReplayHarness::tick() {
    sequencer_tick(&replayer, song, timing, steering, &report);
    // Once a tick has carried out a jump, it is cleared from the steering so that later ticks do
    // not repeat it.
    if (report.jump_taken) steering.jump_order = -1;
}

void ReplayHarness::ticks(int count) {
    for (int k = 0; k < count; ++k) tick();
}

}  // namespace dravo
