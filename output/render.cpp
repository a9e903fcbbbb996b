#include "output/render.h"

#include <cmath>
#include <cstring>

#include "mixer/pcm16.h"
#include "output/player.h"
#include "replay/sequencer.h"

void render_segment(Player* player) {
    Replayer* replayer = &player->replayer;
    const int32_t segment_frames = player->timing.segment_frames;
    const double seconds_per_frame = player->timing.seconds_per_frame;
    const uint64_t segment_start = player->render_frames;
    float* slice = player->mix;
    std::memset(slice, 0, sizeof(float) * 2 * static_cast<size_t>(segment_frames));

    int32_t left = replayer->tick_frames_left;
    int32_t done = 0;
    while (done < segment_frames) {
        if (left <= 0) {
            player->render_frames = segment_start + static_cast<uint64_t>(done);
            if (player->tick_handler != nullptr) {
                player->tick_handler(player, player->tick_user);
            } else {
                sequencer_tick(replayer);
            }
            // read after the handler: a tempo change on this tick sets this tick's length.
            // A length below one frame would stall the loop; it counts as one frame.
            left = replayer->frames_per_tick > 0 ? replayer->frames_per_tick : 1;
        }
        int32_t chunk = left;
        if (chunk > segment_frames - done) chunk = segment_frames - done;
        mixer_mix_voices(&replayer->mixer, slice + 2 * done, chunk);
        done += chunk;
        left -= chunk;
        // Rounded chunk by chunk (ties to even), so the counter drifts from the true time:
        // a 2-frame chunk adds nothing.
        const double milliseconds = static_cast<double>(chunk) * seconds_per_frame * 1000.0;
        replayer->elapsed_ms = static_cast<int32_t>(static_cast<uint32_t>(replayer->elapsed_ms) +
                                                    static_cast<uint32_t>(std::lrint(milliseconds)));
    }

    SyncEntry& entry = player->sync_table[player->segment_index];
    entry.order_position = static_cast<uint8_t>(replayer->order_position);
    entry.row = static_cast<uint8_t>(replayer->row);
    entry.elapsed_ms = replayer->elapsed_ms;
    replayer->tick_frames_left = left;
    player->render_frames = segment_start + static_cast<uint64_t>(segment_frames);

    mixer_to_pcm16(player->ring + 2 * player->segment_index * segment_frames, slice, segment_frames);
    player->segment_index += 1;
    if (player->segment_index == timing_segment_count(player->timing)) player->segment_index = 0;
}
