#include "mixer/pcm16.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravo {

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

}  // namespace dravo
