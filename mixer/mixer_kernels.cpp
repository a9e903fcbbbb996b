#include "mixer/mixer_kernels.h"

#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The intro build keeps the baseline kernel alone: the same sums, a few kilobytes less.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(DRAVO_INTRO)
#include <immintrin.h>
#define DRAVO_MIXER_AVX2 1
#endif

#include "mixer/voice.h"

namespace dravo {

namespace {

#if DRAVO_MIXER_AVX2
bool cpu_has_avx2() {
    __builtin_cpu_init();  // may run before the constructors that would set it up
    return __builtin_cpu_supports("avx2");
}
bool cpu_has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
#endif

}  // namespace

#if DRAVO_MIXER_AVX2
bool mixer_use_avx2 = cpu_has_avx2();
bool mixer_use_avx512 = cpu_has_avx512();
#else
// constant-initialised: the intro's entry point runs no constructors
bool mixer_use_avx2 = false;
bool mixer_use_avx512 = false;
#endif

namespace {

// The interpolated sample at a position, times 2^31.
inline double interpolate(const int16_t* data, int64_t position) {
    const int32_t index = static_cast<int32_t>(position >> 32);
    const int64_t weight = static_cast<uint32_t>(position) >> 1;
    const int64_t s0 = data[index];
    const int64_t s1 = data[index + 1];
    return static_cast<double>(s0 * (int64_t(1) << 31) + weight * (s1 - s0));
}

// The two side gains of a frame, and the adding of one or two frames: each float becomes
// single(float + value * gain).
#if defined(__SSE2__)
using Gains = __m128d;  // left in the low half
inline Gains make_gains(double left, double right) { return _mm_set_pd(right, left); }
inline Gains add_gains(Gains a, Gains b) { return _mm_add_pd(a, b); }
inline double left_gain(Gains g) { return _mm_cvtsd_f64(g); }
inline double right_gain(Gains g) { return _mm_cvtsd_f64(_mm_unpackhi_pd(g, g)); }

inline __m128d load_frame(const float* out) {
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(out))));
}

inline void mix_one(float* out, double value, Gains gains) {
    const __m128d sum = _mm_add_pd(load_frame(out), _mm_mul_pd(_mm_set1_pd(value), gains));
    _mm_store_sd(reinterpret_cast<double*>(out), _mm_castps_pd(_mm_cvtpd_ps(sum)));
}

inline void mix_two(float* out, double value0, double value1, Gains gains) {
    const __m128d first = _mm_add_pd(load_frame(out), _mm_mul_pd(_mm_set1_pd(value0), gains));
    const __m128d second = _mm_add_pd(load_frame(out + 2), _mm_mul_pd(_mm_set1_pd(value1), gains));
    _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second)));
}
#else
struct Gains {
    double left, right;
};
inline Gains make_gains(double left, double right) { return {left, right}; }
inline Gains add_gains(Gains a, Gains b) { return {a.left + b.left, a.right + b.right}; }
inline double left_gain(Gains g) { return g.left; }
inline double right_gain(Gains g) { return g.right; }

inline void mix_one(float* out, double value, Gains gains) {
    out[0] = static_cast<float>(static_cast<double>(out[0]) + value * gains.left);
    out[1] = static_cast<float>(static_cast<double>(out[1]) + value * gains.right);
}

inline void mix_two(float* out, double value0, double value1, Gains gains) {
    mix_one(out, value0, gains);
    mix_one(out + 2, value1, gains);
}
#endif

#if DRAVO_MIXER_AVX2
__attribute__((target("avx2"))) inline __m128i load_pair(const int16_t* data, int64_t position) {
    int32_t pair;
    __builtin_memcpy(&pair, data + (position >> 32), sizeof pair);
    return _mm_cvtsi32_si128(pair);
}

// Four frames at a time, eight to a loop step; returns the position after the last block. The
// same arithmetic as interpolate and mix_two, four lanes wide: lane k holds frame 0, 2, 1, 3 so
// that the left and right products unpack straight into frame order. A ramping pass takes frame
// k's gains as gain + k ramp, which is what the frame-by-frame sums give: gains and ramp steps are
// single-precision values (times the power-of-two scale), a gain zero or at least 2^-16, a step
// at least 2^-18, so all are multiples of 2^-41, and all lie far below 2^11; k stays below 2^10.
// Every multiple and every partial sum then fits in 53 bits: each is exact in double.
// With a step below 2 samples the four frames read within eight samples from the lowest one:
// one load, and each frame's two samples picked out of it.
template <bool Ramping, bool Near>
__attribute__((target("avx2"))) int64_t mix_blocks_avx2(float* out, int32_t blocks, const int16_t* data,
                                                        int64_t position, int64_t step, MixRun& run) {
    // the block's lowest position, and which 32-bit element of positions holds its whole part
    const int64_t lowest = step < 0 ? 3 * step : 0;
    const __m256i lowest_element = _mm256_set1_epi32(step < 0 ? 7 : 1);
    const __m256i next_sample = _mm256_set_epi32(1, 0, 1, 0, 1, 0, 1, 0);
    const __m256d left_start = _mm256_set1_pd(run.gain_left);
    const __m256d right_start = _mm256_set1_pd(run.gain_right);
    const __m256d left_ramp = _mm256_set1_pd(run.ramp_left);
    const __m256d right_ramp = _mm256_set1_pd(run.ramp_right);
    __m256d frame_numbers = _mm256_set_pd(3.0, 1.0, 2.0, 0.0);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256i positions =
        _mm256_set_epi64x(position + 3 * step, position + step, position + 2 * step, position);
    const __m256i block_step = _mm256_set1_epi64x(4 * step);
    const __m256i minus_unit = _mm256_set1_epi32(INT32_MIN);  // -2^31
    // integers below 2^51 become doubles by adding them to the bits of 1.5 x 2^52
    const __m256i magic = _mm256_set1_epi64x(0x4338000000000000);
    const __m256d magic_value = _mm256_set1_pd(0x1.8p52);
    const auto block = [&](float* frames) __attribute__((target("avx2"), always_inline)) {
        // each 64-bit lane: s0 in the low half, s1 in the high half; the multiplies read the low halves
        __m256i samples;
        if constexpr (Near) {
            const __m256i window = _mm256_cvtepi16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + ((position + lowest) >> 32))));
            const __m256i wholes = _mm256_shuffle_epi32(positions, _MM_SHUFFLE(3, 3, 1, 1));
            const __m256i offsets =
                _mm256_sub_epi32(wholes, _mm256_permutevar8x32_epi32(positions, lowest_element));
            samples = _mm256_permutevar8x32_epi32(window, _mm256_add_epi32(offsets, next_sample));
        } else {
            const __m128i frame0 = load_pair(data, position);
            const __m128i frame1 = load_pair(data, position + step);
            const __m128i frame2 = load_pair(data, position + 2 * step);
            const __m128i frame3 = load_pair(data, position + 3 * step);
            samples = _mm256_cvtepi16_epi32(
                _mm_unpacklo_epi64(_mm_unpacklo_epi32(frame0, frame2), _mm_unpacklo_epi32(frame1, frame3)));
        }
        position += 4 * step;
        const __m256i diff = _mm256_sub_epi32(_mm256_srli_epi64(samples, 32), samples);
        const __m256i weights = _mm256_srli_epi32(positions, 1);
        const __m256i value_bits =
            _mm256_sub_epi64(_mm256_mul_epi32(weights, diff), _mm256_mul_epi32(samples, minus_unit));
        const __m256d values =
            _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(value_bits, magic)), magic_value);
        __m256d left, right;
        if constexpr (Ramping) {
            left = _mm256_mul_pd(values, _mm256_add_pd(left_start, _mm256_mul_pd(frame_numbers, left_ramp)));
            right =
                _mm256_mul_pd(values, _mm256_add_pd(right_start, _mm256_mul_pd(frame_numbers, right_ramp)));
            frame_numbers = _mm256_add_pd(frame_numbers, four);
        } else {
            left = _mm256_mul_pd(values, left_start);
            right = _mm256_mul_pd(values, right_start);
        }
        const __m256d first =
            _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(frames)), _mm256_unpacklo_pd(left, right));
        const __m256d second =
            _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(frames + 4)), _mm256_unpackhi_pd(left, right));
        _mm_storeu_ps(frames, _mm256_cvtpd_ps(first));
        _mm_storeu_ps(frames + 4, _mm256_cvtpd_ps(second));
        positions = _mm256_add_epi64(positions, block_step);
    };
    for (int32_t k = blocks >> 1; k > 0; --k) {
        block(out);
        block(out + 8);
        out += 16;
    }
    if (blocks & 1) block(out);
    if constexpr (Ramping) {
        run.gain_left += 4 * blocks * run.ramp_left;
        run.gain_right += 4 * blocks * run.ramp_right;
    }
    return position;
}

// Eight frames at a time in 512-bit registers, as mix_blocks_avx2 does four: lane k holds frame
// 0, 4, 1, 5, 2, 6, 3, 7, so that the products unpack into frames 0 to 3 and 4 to 7. Below a step
// of 2 the eight frames read within 16 samples from the lowest one, below 4 within 32.
// GCC 12 takes the deliberately undefined pass-through operands inside its own AVX-512
// intrinsics for uninitialized values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <bool Ramping, int Window>
__attribute__((target("avx2,avx512f,avx512dq"))) int64_t mix_blocks_avx512(float* out, int32_t blocks,
                                                                           const int16_t* data,
                                                                           int64_t position, int64_t step,
                                                                           MixRun& run) {
    const int64_t lowest = step < 0 ? 7 * step : 0;
    const __m512i lowest_element = _mm512_set1_epi32(step < 0 ? 15 : 1);
    const __m512i next_sample = _mm512_set_epi32(1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0);
    const __m512d left_start = _mm512_set1_pd(run.gain_left);
    const __m512d right_start = _mm512_set1_pd(run.gain_right);
    const __m512d left_ramp = _mm512_set1_pd(run.ramp_left);
    const __m512d right_ramp = _mm512_set1_pd(run.ramp_right);
    __m512d frame_numbers = _mm512_set_pd(7.0, 3.0, 6.0, 2.0, 5.0, 1.0, 4.0, 0.0);
    const __m512d eight = _mm512_set1_pd(8.0);
    __m512i positions = _mm512_add_epi64(
        _mm512_set1_epi64(position),
        _mm512_mullo_epi64(_mm512_set1_epi64(step), _mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0)));
    const __m512i block_step = _mm512_set1_epi64(8 * step);
    const __m512i minus_unit = _mm512_set1_epi32(INT32_MIN);  // -2^31
    for (; blocks > 0; --blocks) {
        // each 64-bit lane: s0 in the low half, s1 in the high half; the multiplies read the low halves
        __m512i samples;
        if constexpr (Window > 0) {
            const int16_t* first = data + ((position + lowest) >> 32);
            const __m512i window =
                _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)));
            const __m512i wholes = _mm512_shuffle_epi32(positions, _MM_PERM_DDBB);
            const __m512i offsets =
                _mm512_sub_epi32(wholes, _mm512_permutexvar_epi32(lowest_element, positions));
            const __m512i picks = _mm512_add_epi32(offsets, next_sample);
            if constexpr (Window == 16) {
                samples = _mm512_permutexvar_epi32(picks, window);
            } else {
                const __m512i rest =
                    _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 16)));
                samples = _mm512_permutex2var_epi32(window, picks, rest);
            }
        } else {
            const __m128i f0 = load_pair(data, position), f1 = load_pair(data, position + step);
            const __m128i f2 = load_pair(data, position + 2 * step),
                          f3 = load_pair(data, position + 3 * step);
            const __m128i f4 = load_pair(data, position + 4 * step),
                          f5 = load_pair(data, position + 5 * step);
            const __m128i f6 = load_pair(data, position + 6 * step),
                          f7 = load_pair(data, position + 7 * step);
            const __m128i low = _mm_unpacklo_epi64(_mm_unpacklo_epi32(f0, f4), _mm_unpacklo_epi32(f1, f5));
            const __m128i high = _mm_unpacklo_epi64(_mm_unpacklo_epi32(f2, f6), _mm_unpacklo_epi32(f3, f7));
            samples = _mm512_cvtepi16_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
        }
        position += 8 * step;
        const __m512i diff = _mm512_sub_epi32(_mm512_srli_epi64(samples, 32), samples);
        const __m512i weights = _mm512_srli_epi32(positions, 1);
        const __m512d values = _mm512_cvtepi64_pd(
            _mm512_sub_epi64(_mm512_mul_epi32(weights, diff), _mm512_mul_epi32(samples, minus_unit)));
        __m512d left, right;
        if constexpr (Ramping) {
            left = _mm512_mul_pd(values, _mm512_add_pd(left_start, _mm512_mul_pd(frame_numbers, left_ramp)));
            right =
                _mm512_mul_pd(values, _mm512_add_pd(right_start, _mm512_mul_pd(frame_numbers, right_ramp)));
            frame_numbers = _mm512_add_pd(frame_numbers, eight);
        } else {
            left = _mm512_mul_pd(values, left_start);
            right = _mm512_mul_pd(values, right_start);
        }
        const __m512d first =
            _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out)), _mm512_unpacklo_pd(left, right));
        const __m512d second =
            _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out + 8)), _mm512_unpackhi_pd(left, right));
        _mm256_storeu_ps(out, _mm512_cvtpd_ps(first));
        _mm256_storeu_ps(out + 8, _mm512_cvtpd_ps(second));
        positions = _mm512_add_epi64(positions, block_step);
        out += 16;
    }
    return position;
}
#pragma GCC diagnostic pop
#endif

// Mixes frame_count frames of one pass: four and eight at a time with AVX2, the rest (or, without
// AVX2, all of a pass without a ramp) two at a time.
template <bool Ramping>
void mix_run(float* out, int32_t frame_count, const int16_t* data, MixRun& run) {
    int64_t position = run.position;
    const int64_t step = run.step;
#if DRAVO_MIXER_AVX2
    // steps below 2 and below 4 samples, either way
    const bool near = step > -(int64_t(2) << 32) && step < (int64_t(2) << 32);
    const bool fair = step > -(int64_t(4) << 32) && step < (int64_t(4) << 32);
    if (mixer_use_avx2 && mixer_use_avx512 && frame_count >= 8) {
        const MixRun start = run;
        const int32_t blocks = frame_count >> 3;
        position = near   ? mix_blocks_avx512<Ramping, 16>(out, blocks, data, position, step, run)
                   : fair ? mix_blocks_avx512<Ramping, 32>(out, blocks, data, position, step, run)
                          : mix_blocks_avx512<Ramping, 0>(out, blocks, data, position, step, run);
        if constexpr (Ramping) {
            run.gain_left = start.gain_left + (frame_count & ~7) * start.ramp_left;
            run.gain_right = start.gain_right + (frame_count & ~7) * start.ramp_right;
        }
        out += 2 * (frame_count & ~7);
        frame_count &= 7;
    }
    if (mixer_use_avx2 && frame_count >= 4) {
        position = near ? mix_blocks_avx2<Ramping, true>(out, frame_count >> 2, data, position, step, run)
                        : mix_blocks_avx2<Ramping, false>(out, frame_count >> 2, data, position, step, run);
        out += 2 * (frame_count & ~3);
        frame_count &= 3;
    }
#endif
    Gains gains = make_gains(run.gain_left, run.gain_right);
    if constexpr (Ramping) {
        const Gains ramp = make_gains(run.ramp_left, run.ramp_right);
        for (int32_t k = 0; k < frame_count; ++k) {
            mix_one(out, interpolate(data, position), gains);
            gains = add_gains(gains, ramp);
            position += step;
            out += 2;
        }
        run.gain_left = left_gain(gains);
        run.gain_right = right_gain(gains);
    } else {
        for (int32_t pairs = frame_count >> 1; pairs > 0; --pairs) {
            mix_two(out, interpolate(data, position), interpolate(data, position + step), gains);
            position += 2 * step;
            out += 4;
        }
        if (frame_count & 1) {
            mix_one(out, interpolate(data, position), gains);
            position += step;
        }
    }
    run.position = position;
}

}  // namespace

// A pass at zero gain on both sides only moves on: it would add +0 or -0 to every float, which
// changes none but a -0 (to +0), and the destination holds no -0 (see mixer_mix_voices).
void mixer_mix_frames(float* out, int32_t frame_count, const int16_t* data, bool ramping, MixRun& run) {
    if (ramping)
        mix_run<true>(out, frame_count, data, run);
    else if (run.gain_left == 0.0 && run.gain_right == 0.0)
        run.position += frame_count * run.step;
    else
        mix_run<false>(out, frame_count, data, run);
}

}  // namespace dravo
