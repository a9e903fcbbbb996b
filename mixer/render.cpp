#include "mixer/render.h"

#include <cmath>
#include <cstring>

#include "mixer/voice.h"
#include "output/player.h"
#include "output/timing.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void render_segment() {
    Song* song = playing_song;
    const int32_t first = segment_index * segment_frames;
    float* slice = mix_buffer + 2 * first;
    std::memset(slice, 0, sizeof(float) * 2 * static_cast<size_t>(segment_frames));

    int32_t left = song->tick_frames_left;
    int32_t done = 0;
    while (done < segment_frames) {
        if (left <= 0) {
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
        const double milliseconds = static_cast<double>(chunk) * static_cast<double>(seconds_per_frame) * 1000.0;
        song->elapsed_ms = static_cast<int32_t>(static_cast<uint32_t>(song->elapsed_ms) +
                                                static_cast<uint32_t>(std::lrint(milliseconds)));
    }

    SyncEntry& entry = sync_table[segment_index];
    entry.order_position = static_cast<uint8_t>(song->order_position);
    entry.row = static_cast<uint8_t>(song->row);
    entry.elapsed_ms = song->elapsed_ms;
    song->tick_frames_left = left;

    mixer_to_pcm16(ring_buffer + 2 * first, slice, segment_frames);
    segment_index += 1;
    if (segment_index == segment_count()) segment_index = 0;
}

void mixer_to_pcm16(int16_t* destination, const float* source, int32_t count) {
    if (count <= 0 || destination == nullptr || source == nullptr) return;
    const int64_t total = 2 * static_cast<int64_t>(count);
    int64_t k = 0;
#if defined(__SSE2__)
    // Clamped in float first, so the conversion (nearest, ties to even) stays in range and the
    // saturating pack never has to clip.
    const __m128 lowest = _mm_set1_ps(-32768.0f);
    const __m128 highest = _mm_set1_ps(32767.0f);
    for (; k + 8 <= total; k += 8) {
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + k), lowest), highest);
        __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + k + 4), lowest), highest);
        __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + k), packed);
    }
#endif
    for (; k < total; ++k) {
        float value = source[k];
        if (value < -32768.0f) value = -32768.0f;
        if (value > 32767.0f) value = 32767.0f;
        destination[k] = static_cast<int16_t>(std::lrint(value));
    }
}
