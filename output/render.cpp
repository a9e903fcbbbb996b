#include "output/render.h"

#include <cmath>
#include <cstring>

#include "base/timing.h"
#include "mixer/pcm16.h"
#include "mixer/voice.h"
#include "output/player.h"

uint64_t render_frames;

void render_segment() {
    Song* song = playing_song;
    const uint64_t segment_start = render_frames;
    const int32_t first = segment_index * segment_frames;
    float* slice = mix_buffer + 2 * first;
    std::memset(slice, 0, sizeof(float) * 2 * static_cast<size_t>(segment_frames));

    int32_t left = song->tick_frames_left;
    int32_t done = 0;
    while (done < segment_frames) {
        if (left <= 0) {
            render_frames = segment_start + static_cast<uint64_t>(done);
            song->tick_handler(song);
            // read after the handler: a tempo change on this tick sets this tick's length.
            // A length below one frame would stall the loop; it counts as one frame.
            left = song->frames_per_tick > 0 ? song->frames_per_tick : 1;
        }
        int32_t chunk = left;
        if (chunk > segment_frames - done) chunk = segment_frames - done;
        mixer_mix_voices(slice + 2 * done, chunk);
        done += chunk;
        left -= chunk;
        // Rounded chunk by chunk (ties to even), so the counter drifts from the true time:
        // a 2-frame chunk adds nothing.
        const double milliseconds =
            static_cast<double>(chunk) * static_cast<double>(seconds_per_frame) * 1000.0;
        song->elapsed_ms = static_cast<int32_t>(static_cast<uint32_t>(song->elapsed_ms) +
                                                static_cast<uint32_t>(std::lrint(milliseconds)));
    }

    SyncEntry& entry = sync_table[segment_index];
    entry.order_position = static_cast<uint8_t>(song->order_position);
    entry.row = static_cast<uint8_t>(song->row);
    entry.elapsed_ms = song->elapsed_ms;
    song->tick_frames_left = left;
    render_frames = segment_start + static_cast<uint64_t>(segment_frames);

    mixer_to_pcm16(ring_buffer + 2 * first, slice, segment_frames);
    segment_index += 1;
    if (segment_index == segment_count()) segment_index = 0;
}
