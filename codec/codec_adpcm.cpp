#include "codec/codec_adpcm.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/bytes.h"

namespace dravo {

namespace {

constexpr int32_t ms_adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                       768, 614, 512, 409, 307, 230, 230, 230};

constexpr int32_t ima_steps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int32_t ima_index_adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int16_t clip16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

int32_t ms_adpcm_predict(const MsAdpcmState* state) {
    // an arithmetic shift, so it floors
    return (state->sample1 * state->coefficient1 + state->sample2 * state->coefficient2) >> 8;
}

int16_t ms_adpcm_step(MsAdpcmState* state, uint8_t code) {
    // the prediction uses the old delta
    const int32_t signed_code = code & 0x08 ? code - 16 : code;
    const int16_t sample = clip16(signed_code * state->delta + ms_adpcm_predict(state));
    // 768 x delta must stay within 32 bits; only a corrupt block gets near the cap
    state->delta = std::clamp((ms_adaptation[code] * state->delta) >> 8, 16, INT32_MAX / 768);
    state->sample2 = state->sample1;
    state->sample1 = sample;
    return sample;
}

uint32_t ms_adpcm_decode_block(const uint8_t* block, uint32_t block_bytes, const int16_t (*coefficients)[2],
                               uint32_t coefficient_count, int16_t* out) {
    if (block_bytes < 7) return 0;
    const uint32_t predictor = block[0] < coefficient_count ? block[0] : 0;
    // the head holds the older sample last, and it plays first
    MsAdpcmState state{coefficients[predictor][0], coefficients[predictor][1], read_i16(block + 1),
                       read_i16(block + 3), read_i16(block + 5)};
    out[0] = static_cast<int16_t>(state.sample2);
    out[1] = static_cast<int16_t>(state.sample1);
    uint32_t written = 2;
    for (uint32_t k = 7; k < block_bytes; ++k) {
        out[written++] = ms_adpcm_step(&state, block[k] >> 4);
        out[written++] = ms_adpcm_step(&state, block[k] & 0x0F);
    }
    return written;
}

namespace {

// Codes samples 2 to count - 1 from state, each with the nibble whose decoded value lies
// nearest, and returns the summed squared error; stops early once it reaches give_up. Writes the
// nibbles, high one first, to data when it is not null.
uint64_t ms_adpcm_code(const int16_t* samples, uint32_t count, MsAdpcmState state, uint64_t give_up,
                       uint8_t* data) {
    uint64_t error = 0;
    for (uint32_t k = 2; k < count && error < give_up; ++k) {
        const int32_t difference = samples[k] - ms_adpcm_predict(&state);
        // the nearest multiple of delta; clipping the decoded value only brings it nearer
        const auto multiple = std::clamp<long>(std::lround(double(difference) / state.delta), -8, 7);
        const auto code = static_cast<uint8_t>(multiple & 0x0F);
        const int32_t miss = ms_adpcm_step(&state, code) - samples[k];
        error += static_cast<uint64_t>(static_cast<int64_t>(miss) * miss);
        if (data != nullptr) data[(k - 2) / 2] |= static_cast<uint8_t>(k % 2 == 0 ? code << 4 : code);
    }
    return error;
}

}  // namespace

void ms_adpcm_encode_block(const int16_t* samples, uint32_t block_bytes, const int16_t (*coefficients)[2],
                           uint32_t coefficient_count, uint8_t* block) {
    const uint32_t count = 2 + 2 * (block_bytes - 7);
    uint64_t best_error = UINT64_MAX;
    MsAdpcmState best{};
    uint8_t best_predictor = 0;
    for (uint32_t predictor = 0; predictor < coefficient_count; ++predictor) {
        // initial steps about a fifth apart, from the smallest the decoder keeps to the largest
        // the head can hold
        for (int32_t delta = 16; delta <= INT16_MAX; delta += delta / 5) {
            const MsAdpcmState start{coefficients[predictor][0], coefficients[predictor][1], delta,
                                     samples[1], samples[0]};
            const uint64_t error = ms_adpcm_code(samples, count, start, best_error, nullptr);
            if (error < best_error) {
                best_error = error;
                best = start;
                best_predictor = static_cast<uint8_t>(predictor);
            }
        }
    }
    block[0] = best_predictor;
    const int32_t head[3] = {best.delta, best.sample1, best.sample2};
    for (int k = 0; k < 3; ++k) {
        block[1 + 2 * k] = static_cast<uint8_t>(head[k] & 0xFF);
        block[2 + 2 * k] = static_cast<uint8_t>((head[k] >> 8) & 0xFF);
    }
    std::fill(block + 7, block + block_bytes, 0);
    ms_adpcm_code(samples, count, best, UINT64_MAX, block + 7);
}

int16_t ima_adpcm_step(ImaState* state, uint8_t code) {
    int32_t step = ima_steps[state->step_index];
    const int32_t magnitude = code & 7;
    state->step_index = std::clamp(state->step_index + ima_index_adjust[magnitude], 0, 88);
    // the reference sums the shifted steps one by one; each shift truncates on its own
    int32_t difference = 0;
    if (magnitude & 4) difference += step;
    step >>= 1;
    if (magnitude & 2) difference += step;
    step >>= 1;
    if (magnitude & 1) difference += step;
    step >>= 1;
    difference += step;
    state->value =
        std::clamp(code & 8 ? state->value - difference : state->value + difference, -32768, 32767);
    return static_cast<int16_t>(state->value);
}

uint32_t ima_adpcm_decode_block(const uint8_t* block, uint32_t block_bytes, int16_t* out) {
    if (block_bytes < 4) return 0;
    ImaState state{read_i16(block), block[2]};
    // an index past the table is corrupt; the reference decoder restarts from 0
    if (state.step_index > 88) state.step_index = 0;
    out[0] = static_cast<int16_t>(state.value);
    uint32_t written = 1;
    for (uint32_t k = 4; k < block_bytes; ++k) {
        out[written++] = ima_adpcm_step(&state, block[k] & 0x0F);
        out[written++] = ima_adpcm_step(&state, block[k] >> 4);
    }
    return written;
}

}  // namespace dravo
