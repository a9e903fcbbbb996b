#include "codec/codec_truespeech.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"

namespace dravo {

namespace {

// The reflection coefficients' codebooks (Q15), 5, 5, 4, 4, 4, 3, 3 and 3 bits wide.
constexpr int16_t reflection_codebook_0[32] = {
    -32192, -31900, -31538, -31139, -30715, -30242, -29737, -29196, -28591, -27934, -27170,
    -26353, -25471, -24455, -23220, -21806, -20086, -18166, -16092, -13876, -11463, -8749,
    -5674,  -1901,  2415,   6858,   10732,  14367,  17913,  21610,  25539,  29621,
};
constexpr int16_t reflection_codebook_1[32] = {
    -24731, -19093, -14973, -11407, -8168, -5196, -2532, -167,  2139,  4358,  6482,
    8522,   10441,  12280,  14054,  15762, 17375, 18875, 20294, 21607, 22832, 23971,
    25068,  26105,  27092,  27994,  28830, 29613, 30315, 30960, 31578, 32165,
};
constexpr int16_t reflection_codebook_2[16] = {
    -26888, -23628, -20667, -17837, -15183, -12596, -10129, -7650,
    -5133,  -2496,  247,    3104,   6273,   9882,   14187,  19808,
};
constexpr int16_t reflection_codebook_3[16] = {
    -14764, -8462, -4182, -620,  2410,  5183,  7803,  10284,
    12662,  14985, 17311, 19618, 21887, 24144, 26392, 28557,
};
constexpr int16_t reflection_codebook_4[16] = {
    -21529, -17496, -14308, -11482, -8946, -6700, -4574, -2536,
    -472,   1615,   3767,   6072,   8618,  11659, 15266, 19961,
};
constexpr int16_t reflection_codebook_5[8] = {-10981, -3794, 1070, 5063, 8800, 12571, 16606, 21381};
constexpr int16_t reflection_codebook_6[8] = {-19120, -14299, -9856, -5737, -1917, 1874, 6161, 11800};
constexpr int16_t reflection_codebook_7[8] = {-12560, -6919, -2373, 1606, 5365, 9215, 13679, 19085};

// Bandwidth expansion of the filter: 0.994^(k+1), Q15.
constexpr int16_t lpc_expansion[8] = {32571, 32376, 32182, 31989, 31797, 31606, 31416, 31228};

// The long-term predictor's tap pairs (Q14): the older sample's weight, then the newer one's.
constexpr int16_t predictor_taps[25][2] = {
    {-4817, 21049}, {21745, -6999}, {9760, -4546},  {2518, 11328},  {-4171, 11232},
    {16353, 13113}, {17455, -6402}, {17496, -1569}, {-3535, 17371}, {15792, -2299},
    {20347, -261},  {9901, 3292},   {13250, 1849},  {4798, 17314},  {7135, 7998},
    {529, 1942},    {10987, 5695},  {1293, 14904},  {3358, 3448},   {5391, 13126},
    {14500, 2941},  {11613, 8159},  {6583, 10274},  {3481, 7954},   {6476, 3302},
};

// Pulse amplitudes: a row per 4-bit gain, a column per 2-bit choice.
constexpr int16_t pulse_amplitudes[16][4] = {
    {2, 6, -2, -6},
    {4, 12, -4, -12},
    {6, 18, -6, -18},
    {10, 30, -10, -30},
    {16, 48, -16, -48},
    {25, 75, -25, -75},
    {40, 120, -40, -120},
    {64, 192, -64, -192},
    {101, 303, -101, -303},
    {161, 483, -161, -483},
    {256, 768, -256, -768},
    {406, 1218, -406, -1218},
    {645, 1935, -645, -1935},
    {1024, 3072, -1024, -3072},
    {1625, 4875, -1625, -4875},
    {2580, 7740, -2580, -7740},
};

// Pulse positions are coded in the combinatorial number system: with m pulses still to place,
// position c costs C(29 - c, m - 1) to pass over. Row 4 - m holds those weights.
constexpr int32_t binomial(int32_t n, int32_t k) {
    if (k < 0 || k > n) return 0;
    int32_t value = 1;
    for (int32_t j = 1; j <= k; ++j) value = value * (n - k + j) / j;
    return value;
}
struct PositionWeights {
    int16_t weight[4][30];
};
constexpr PositionWeights make_position_weights() {
    PositionWeights table{};
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t c = 0; c < 30; ++c)
            table.weight[row][c] = static_cast<int16_t>(binomial(29 - c, 3 - row));
    return table;
}
constexpr PositionWeights position_weights = make_position_weights();
static_assert(position_weights.weight[0][0] == 3654 && position_weights.weight[1][27] == 1);

// The post filter's zeros and poles: the filter scaled by (35/64)^(k+1) and (3/4)^(k+1), Q15.
constexpr int16_t zero_decay[8] = {18022, 9912, 5452, 2998, 1649, 907, 499, 274};
constexpr int16_t pole_decay[8] = {24576, 18432, 13824, 10368, 7776, 5832, 4374, 3281};

// Where FFmpeg's int arithmetic cannot overflow, ours keeps plain int32_t; the bounds say why.
constexpr bool taps_fit_int32() {
    for (const auto& taps : predictor_taps)
        if ((taps[0] < 0 ? -taps[0] : taps[0]) + (taps[1] < 0 ? -taps[1] : taps[1]) >= 65535) return false;
    return true;
}
static_assert(taps_fit_int32(), "two 16-bit samples times a tap pair stay within int32");
constexpr int64_t sum_of(const int16_t (&values)[8]) {
    int64_t sum = 0;
    for (int16_t v : values) sum += v;
    return sum;
}
static_assert(sum_of(zero_decay) * 32768 < 2147483647 - 0x800, "the zero filter's sum stays within int32");

constexpr uint32_t SUBFRAME = 60;

struct FrameFields {
    int16_t reflection[8];   // Q15
    bool interpolate;        // the first two subframes blend in the previous frame's filter
    uint32_t lag_base[2];    // 8 bits: the predictor's lag less 18, subframes 0-1 and 2-3
    uint32_t predictor[4];   // 7 bits: lag step (value / 25), tap pair (value % 25); 127: none
    uint32_t amplitudes[4];  // 14 bits: seven 2-bit choices, the first pulse's on top
    uint32_t positions[4];   // 27 bits: 12 for the first half's three pulses, 15 for the second's four
    uint32_t gain[4];        // 4 bits: the row of pulse_amplitudes
};

// Fields run from the top bit of each little-endian 32-bit word down; none crosses a word.
struct BitReader {
    const uint8_t* frame;
    uint32_t position;
};

uint32_t read_field(BitReader* reader, uint32_t bits) {
    const uint32_t word = read_u32(reader->frame + reader->position / 32 * 4);
    const uint32_t shift = 32 - reader->position % 32 - bits;
    reader->position += bits;
    return word >> shift & ((1u << bits) - 1);
}

FrameFields read_frame(const uint8_t* frame) {
    FrameFields f{};
    BitReader reader{frame, 0};
    f.reflection[7] = reflection_codebook_7[read_field(&reader, 3)];
    f.reflection[6] = reflection_codebook_6[read_field(&reader, 3)];
    f.reflection[5] = reflection_codebook_5[read_field(&reader, 3)];
    f.reflection[4] = reflection_codebook_4[read_field(&reader, 4)];
    f.reflection[3] = reflection_codebook_3[read_field(&reader, 4)];
    f.reflection[2] = reflection_codebook_2[read_field(&reader, 4)];
    f.reflection[1] = reflection_codebook_1[read_field(&reader, 5)];
    f.reflection[0] = reflection_codebook_0[read_field(&reader, 5)];
    f.interpolate = read_field(&reader, 1) != 0;

    f.lag_base[0] = read_field(&reader, 4) << 4;
    for (uint32_t q = 4; q-- > 0;) f.predictor[q] = read_field(&reader, 7);

    f.lag_base[1] = read_field(&reader, 4);
    f.amplitudes[1] = read_field(&reader, 14);
    f.amplitudes[0] = read_field(&reader, 14);
    f.lag_base[1] |= read_field(&reader, 4) << 4;
    f.amplitudes[3] = read_field(&reader, 14);
    f.amplitudes[2] = read_field(&reader, 14);

    // the low four bits of the first lag lead the four pulse words
    for (uint32_t q = 0; q < 4; ++q) {
        f.lag_base[0] |= read_field(&reader, 1) << q;
        f.positions[q] = read_field(&reader, 27);
        f.gain[q] = read_field(&reader, 4);
    }
    return f;
}

// Reflection coefficients to the direct-form filter (Q12) by the step-up recursion, then
// widened. The 16-bit stores wrap, as FFmpeg's do.
void reflection_to_lpc(const int16_t* reflection, int16_t* lpc) {
    for (int32_t i = 0; i < 8; ++i) {
        int16_t before[8];
        std::copy(lpc, lpc + i, before);
        for (int32_t j = 0; j < i; ++j)
            lpc[j] = static_cast<int16_t>(lpc[j] + ((before[i - j - 1] * reflection[i] + 0x4000) >> 15));
        lpc[i] = static_cast<int16_t>((8 - reflection[i]) >> 3);
    }
    for (int32_t i = 0; i < 8; ++i) lpc[i] = static_cast<int16_t>((lpc[i] * lpc_expansion[i]) >> 15);
}

// The filter of each subframe: the last two take this frame's; the first two take the previous
// frame's, blended 2:1 and 1:2 with this one's when the frame asks for it.
void subframe_filters(const int16_t* previous, const int16_t* lpc, bool interpolate, int16_t (*filters)[8]) {
    for (int32_t i = 0; i < 8; ++i) {
        if (interpolate) {
            filters[0][i] = static_cast<int16_t>((lpc[i] * 21846 + previous[i] * 10923 + 16384) >> 15);
            filters[1][i] = static_cast<int16_t>((lpc[i] * 10923 + previous[i] * 21846 + 16384) >> 15);
        } else {
            filters[0][i] = previous[i];
            filters[1][i] = previous[i];
        }
        filters[2][i] = lpc[i];
        filters[3][i] = lpc[i];
    }
}

// The long-term predictor: two taps on the past excitation at the lag and one further back. A
// lag shorter than the subframe feeds on the prediction itself, not on the pulses added to it.
void predict(const TrueSpeechDecoder* decoder, uint32_t predictor, uint32_t lag_base, int16_t* prediction) {
    if (predictor == 127) {
        std::fill(prediction, prediction + SUBFRAME, int16_t{0});
        return;
    }
    int16_t past[TRUESPEECH_HISTORY + SUBFRAME];
    std::copy(decoder->excitation, decoder->excitation + TRUESPEECH_HISTORY, past);
    // a lag past the history holds at its far end
    const uint32_t lag = std::min(predictor / 25 + lag_base + 18, TRUESPEECH_HISTORY - 1);
    const int16_t* taps = predictor_taps[predictor % 25];
    const int16_t* older = past + TRUESPEECH_HISTORY - 1 - lag;
    for (uint32_t i = 0; i < SUBFRAME; ++i) {
        const int32_t value = (older[i] * taps[0] + older[i + 1] * taps[1] + 0x2000) >> 14;
        prediction[i] = static_cast<int16_t>(value);
        past[TRUESPEECH_HISTORY + i] = static_cast<int16_t>(value);
    }
}

// Places up to count pulses over 30 samples from their coded positions, taking amplitudes in
// order. A code past the last valid one, C(30, count) or more, places none. Returns the number
// placed.
int32_t place_pulses(uint32_t code, int32_t count, const int16_t* amplitudes, int16_t* out) {
    int32_t row = 4 - count;
    int32_t placed = 0;
    for (int32_t c = 0; c < 30 && row < 4; ++c) {
        const auto weight = static_cast<uint32_t>(position_weights.weight[row][c]);
        if (code >= weight) {
            code -= weight;
        } else {
            out[c] = amplitudes[placed++];
            ++row;
        }
    }
    return placed;
}

// Three pulses in the first half, four in the second; the second half's take the amplitudes
// that the first half left, so that an empty first half shifts them.
void pulses(uint32_t choices, uint32_t gain, uint32_t positions, int16_t* out) {
    int16_t amplitudes[7];
    for (int32_t i = 6; i >= 0; --i, choices >>= 2) amplitudes[i] = pulse_amplitudes[gain][choices & 3];
    std::fill(out, out + SUBFRAME, int16_t{0});
    const int32_t first = place_pulses(positions >> 15, 3, amplitudes, out);
    place_pulses(positions & 0x7FFF, 4, amplitudes + first, out + 30);
}

// The excitation history keeps the pulses plus 7/8 of the prediction; the output gets the whole
// prediction. Both wrap to 16 bits, as FFmpeg's copies into 16-bit buffers do.
void add_prediction(TrueSpeechDecoder* decoder, const int16_t* prediction, int16_t* out) {
    std::memmove(decoder->excitation, decoder->excitation + SUBFRAME,
                 (TRUESPEECH_HISTORY - SUBFRAME) * sizeof(int16_t));
    int16_t* newest = decoder->excitation + TRUESPEECH_HISTORY - SUBFRAME;
    for (uint32_t i = 0; i < SUBFRAME; ++i) {
        newest[i] = static_cast<int16_t>(out[i] + prediction[i] - (prediction[i] >> 3));
        out[i] = static_cast<int16_t>(out[i] + prediction[i]);
    }
}

int16_t clip_sample(int32_t v) { return static_cast<int16_t>(std::clamp(v, -0x7FFE, 0x7FFE)); }

// A filter's memory (newest first) laid out oldest first ahead of a subframe's values, so that
// the taps of value i are line[i + 7] back to line[i].
struct FilterLine {
    int16_t value[8 + SUBFRAME];
};

void line_load(FilterLine* line, const int16_t* memory) {
    for (int32_t k = 0; k < 8; ++k) line->value[7 - k] = memory[k];
}

void line_store(const FilterLine* line, int16_t* memory) {
    for (int32_t k = 0; k < 8; ++k) memory[k] = line->value[8 + SUBFRAME - 1 - k];
}

// A product of two 16-bit values as the unsigned word FFmpeg's wrapping sums add it into.
uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }

// Shifts a wrapped 32-bit sum down arithmetically.
int32_t shifted(uint32_t sum, int32_t bits) { return static_cast<int32_t>(sum) >> bits; }

// The synthesis filter, then the post filter: the filter's zeros at 35/64, its poles at 3/4,
// a tilt from the first reflection coefficient and a 7/8 gain. The sums that can pass 32 bits
// wrap, as FFmpeg's do.
void synthesise(TrueSpeechDecoder* decoder, const int16_t* filter, int16_t tilt, int16_t* out) {
    FilterLine line;
    line_load(&line, decoder->synthesis_memory);
    for (uint32_t i = 0; i < SUBFRAME; ++i) {
        const int16_t* newest = line.value + i + 7;
        uint32_t sum = 0;
        for (int32_t k = 0; k < 8; ++k) sum += word(newest[-k] * filter[k]);
        out[i] = clip_sample(out[i] + shifted(sum + 0x800, 12));
        line.value[8 + i] = out[i];
    }
    line_store(&line, decoder->synthesis_memory);

    int32_t zeros[8], poles[8];
    for (int32_t k = 0; k < 8; ++k) {
        zeros[k] = (zero_decay[k] * filter[k]) >> 15;
        poles[k] = (pole_decay[k] * filter[k]) >> 15;
    }
    line_load(&line, decoder->zero_memory);
    for (uint32_t i = 0; i < SUBFRAME; ++i) {
        const int16_t* newest = line.value + i + 7;
        int32_t sum = 0;
        for (int32_t k = 0; k < 8; ++k) sum += newest[-k] * zeros[k];
        line.value[8 + i] = out[i];
        out[i] = static_cast<int16_t>(out[i] + ((-sum) >> 12));
    }
    line_store(&line, decoder->zero_memory);

    line_load(&line, decoder->pole_memory);
    const int32_t tilt_gain = tilt - (tilt >> 2);
    for (uint32_t i = 0; i < SUBFRAME; ++i) {
        const int16_t* newest = line.value + i + 7;
        uint32_t sum = word(out[i] * 4096);
        for (int32_t k = 0; k < 8; ++k) sum += word(newest[-k] * poles[k]);
        line.value[8 + i] = clip_sample(shifted(sum + 0x800, 12));
        // the tilt acts on the pole filter's previous value
        sum += word((newest[0] * tilt_gain) >> 4);
        sum -= word(shifted(sum, 3));
        out[i] = clip_sample(shifted(sum + 0x800, 12));
    }
    line_store(&line, decoder->pole_memory);
}

}  // namespace

void truespeech_decode_frame(TrueSpeechDecoder* decoder, const uint8_t* frame, int16_t* out) {
    const FrameFields f = read_frame(frame);
    int16_t lpc[8] = {};
    reflection_to_lpc(f.reflection, lpc);
    int16_t filters[4][8];
    subframe_filters(decoder->previous_lpc, lpc, f.interpolate, filters);
    for (uint32_t q = 0; q < 4; ++q) {
        int16_t* subframe = out + q * SUBFRAME;
        int16_t prediction[SUBFRAME];
        predict(decoder, f.predictor[q], f.lag_base[q / 2], prediction);
        pulses(f.amplitudes[q], f.gain[q], f.positions[q], subframe);
        add_prediction(decoder, prediction, subframe);
        synthesise(decoder, filters[q], f.reflection[0], subframe);
    }
    std::copy(lpc, lpc + 8, decoder->previous_lpc);
}

int64_t truespeech_decode(const uint8_t* source, uint32_t source_bytes, int16_t* destination,
                          uint32_t destination_samples) {
    if (source_bytes % TRUESPEECH_FRAME_BYTES != 0) return -1;
    TrueSpeechDecoder decoder{};
    uint32_t written = 0;
    for (uint32_t offset = 0; offset < source_bytes && written < destination_samples;
         offset += TRUESPEECH_FRAME_BYTES) {
        // the last frame may only partly fit: it goes through a scratch frame
        int16_t scratch[TRUESPEECH_FRAME_SAMPLES];
        const uint32_t room = destination_samples - written;
        int16_t* out = room >= TRUESPEECH_FRAME_SAMPLES ? destination + written : scratch;
        truespeech_decode_frame(&decoder, source + offset, out);
        const uint32_t count = std::min(room, TRUESPEECH_FRAME_SAMPLES);
        if (out == scratch) std::copy(scratch, scratch + count, destination + written);
        written += count;
    }
    return written;
}

}  // namespace dravo
