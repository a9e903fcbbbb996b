#include "output/render.h"

#include <cmath>
#include <cstring>

#include "base/build.h"
#include "mixer/pcm16.h"
#include "output/player.h"
#include "replay/sequencer.h"

namespace dravo {

namespace {

// One segment's ticks and voices from song frame `start`: a tick wherever the countdown runs out
// (run_tick(frame) runs it), the voices mixed into slice (Mix) or moved on (not Mix) between them,
// the elapsed count rounded chunk by chunk. Returns the frames before the song's end: the
// segment's, or fewer where a tick found it over.
template <bool Mix, typename RunTick>
int32_t run_segment(Replayer* replayer, const Song* song, const Timing& timing, uint32_t muted, uint64_t start,
                    float* slice, RunTick run_tick) {
    const int32_t segment_frames = timing.segment_frames;
    const double seconds_per_frame = timing.seconds_per_frame;
    int32_t left = replayer->tick_frames_left;
    int32_t done = 0;
    while (done < segment_frames) {
        if (left <= 0) {
            run_tick(start + static_cast<uint64_t>(done));
            if (replayer->ended) return done;
            // read after the tick: a tempo change on this tick sets this tick's length.
            // A length below one frame would stall the loop; it counts as one frame.
            left = replayer->frames_per_tick > 0 ? replayer->frames_per_tick : 1;
        }
        int32_t chunk = left;
        if (chunk > segment_frames - done) chunk = segment_frames - done;
        if constexpr (Mix) {
            mixer_mix_voices(&replayer->mixer, song, timing, muted, slice + 2 * done, chunk);
        } else {
            mixer_skip_voices(&replayer->mixer, song, timing, muted, chunk);
        }
        done += chunk;
        left -= chunk;
        // Rounded chunk by chunk (ties to even), so the counter drifts from the true time:
        // a 2-frame chunk adds nothing.
        const double milliseconds = static_cast<double>(chunk) * seconds_per_frame * 1000.0;
        replayer->elapsed_ms = static_cast<int32_t>(static_cast<uint32_t>(replayer->elapsed_ms) +
                                                    static_cast<uint32_t>(std::lrint(milliseconds)));
    }
    replayer->tick_frames_left = left;
    return segment_frames;
}

// The master volume on a segment's floats: the gain as it stands, moving on its ramp frame by
// frame. At full volume with no ramp the floats stay as they are.
void apply_volume(Player* player, float* slice, int32_t frames) {
    for (int32_t f = 0; f < frames; ++f) {
        if (player->volume_frames_left == 0 && player->volume_gain == 1.0) return;
        if (player->volume_frames_left > 0) {
            player->volume_gain += player->volume_step;
            if (--player->volume_frames_left == 0) player->volume_gain = player->volume_target;
        }
        slice[2 * f] = static_cast<float>(slice[2 * f] * player->volume_gain);
        slice[2 * f + 1] = static_cast<float>(slice[2 * f + 1] * player->volume_gain);
    }
}

}  // namespace

void render_segment(Player* player) {
    Replayer* replayer = &player->replayer;
    const int32_t segment_frames = player->timing.segment_frames;
    const uint64_t segment_start = player->render_frames;
    float* slice = player->mix;
    std::memset(slice, 0, sizeof(float) * 2 * static_cast<size_t>(segment_frames));
    const int32_t frames = run_segment<true>(
        replayer, player->song, player->timing, player->steering.muted, segment_start, slice, [player](uint64_t frame) {
            player->render_frames = frame;
            TickReport report;
            sequencer_tick(&player->replayer, player->song, player->timing, player->steering, &report);
            // the intro is never steered, nor told of its ticks
            if constexpr (!intro_build) {
                if (report.jump_taken) player->steering.jump_order = -1;
                if (player->tick_handler != nullptr) player->tick_handler(player, player->tick_user, report);
            }
        });
    player->render_frames = segment_start + static_cast<uint64_t>(frames);
    if (replayer->ended) player->end_frame = player->render_frames;
    if constexpr (!intro_build) apply_volume(player, slice, frames);
    mixer_to_pcm16(player->pcm, slice, segment_frames);
    player->pcm_frames = frames;
    player->pcm_taken = 0;
}

void render_skip(Replayer* replayer, const Song* song, const Timing& timing, uint64_t* frame, int64_t segments,
                 TickPlace* last, uint64_t until) {
    for (int64_t k = 0; k < segments && !replayer->ended; ++k) {
        const int32_t frames = run_segment<false>(
            replayer, song, timing, 0, *frame, nullptr, [replayer, song, &timing, last, until](uint64_t at) {
                TickReport report;
                sequencer_tick(replayer, song, timing, steering_none, &report);
                if (last != nullptr && !replayer->ended && at <= until) *last = render_tick_place(report, at);
            });
        *frame += static_cast<uint64_t>(frames);
    }
}

}  // namespace dravo
