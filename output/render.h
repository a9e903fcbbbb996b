// One segment of the song: ticks at the frames where they fall due, the voices mixed between them,
// and the conversion to clipped 16-bit stereo; or the same without the mixing, for a seek.
#pragma once

#include <cstdint>

#include "base/timing.h"
#include "replay/replayer.h"
#include "replay/sequencer.h"
#include "song/song.h"

namespace dravo {

struct Player;

// Where the song stood at one tick, as a host sees it: the tick's song frame, the order position
// and pattern, the row whose cells play, the tick, and the engine's elapsed count.
struct TickPlace {
    uint64_t frame;
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t tick;
    int32_t elapsed_ms;
};

// The place of a tick that began at song frame `frame`, as its report gives it.
inline TickPlace render_tick_place(const TickReport& report, uint64_t frame) {
    return TickPlace{frame, report.order, report.pattern, report.row, report.tick, report.elapsed_ms};
}

// Renders the next segment of the player's song into its pcm, from song frame render_frames on,
// with the player's steering and at its master volume, each tick told to the player's tick
// handler; where the song ends in it, the frames before the end (pcm_frames), with silence after
// them.
void render_segment(Player* player);

// Moves the replayer on through `segments` segments of the song from song frame *frame, exactly
// as rendering them unsteered would (every tick, every voice's position, ramp and end, the elapsed
// count), without a sound and far faster; *frame ends after them. *last, when not null, gets the
// place of the last tick run at or before song frame `until`. Stops where the song ends.
void render_skip(Replayer* replayer, const Song* song, const Timing& timing, uint64_t* frame, int64_t segments,
                 TickPlace* last, uint64_t until = UINT64_MAX);

}  // namespace dravo
