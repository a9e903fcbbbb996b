#include "codec/codec_g711.h"

#include <algorithm>
#include <array>

namespace dravo {

namespace {

constexpr int16_t alaw_expand(uint8_t code) {
    code ^= 0x55;
    const int segment = (code >> 4) & 7;
    int magnitude = (code & 0x0F) << 4;
    magnitude += segment == 0 ? 8 : 0x108;
    if (segment > 1) magnitude <<= segment - 1;
    return static_cast<int16_t>(code & 0x80 ? magnitude : -magnitude);
}

constexpr int16_t mulaw_expand(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    const int segment = (code >> 4) & 7;
    const int magnitude = ((((code & 0x0F) << 3) + 0x84) << segment) - 0x84;
    return static_cast<int16_t>(code & 0x80 ? -magnitude : magnitude);
}

// The 127 boundaries between the 128 magnitudes of one sign, on the 14-bit scale: magnitude
// index i (code i ^ positive_mask) covers the 14-bit values from boundary i - 1 up to, not
// including, boundary i.
using Boundaries = std::array<int32_t, 127>;

template <typename Expand>
constexpr Boundaries make_boundaries(Expand expand, uint8_t positive_mask) {
    Boundaries boundaries{};
    for (int i = 0; i < 127; ++i) {
        const int32_t lower = expand(static_cast<uint8_t>(i ^ positive_mask));
        const int32_t upper = expand(static_cast<uint8_t>((i + 1) ^ positive_mask));
        boundaries[static_cast<size_t>(i)] = (lower + upper + 4) >> 3;  // halfway, scaled by 1/4
    }
    return boundaries;
}

// The positive codes: A-law flips the even bits and sets the sign bit, mu-law flips every bit.
constexpr uint8_t alaw_positive = 0xD5;
constexpr uint8_t mulaw_positive = 0xFF;
constexpr Boundaries alaw_boundaries = make_boundaries(alaw_expand, alaw_positive);
constexpr Boundaries mulaw_boundaries = make_boundaries(mulaw_expand, mulaw_positive);

uint8_t compress(int16_t sample, const Boundaries& boundaries, uint8_t positive_mask) {
    const int32_t scaled = sample >> 2;  // arithmetic: -1 stays negative
    // -32768 has no 14-bit magnitude of its own and joins the one above it
    const int32_t magnitude = std::min(scaled < 0 ? -scaled : scaled, 8191);
    const auto index = static_cast<uint8_t>(
        std::upper_bound(boundaries.begin(), boundaries.end(), magnitude) - boundaries.begin());
    return static_cast<uint8_t>(scaled < 0 ? index ^ positive_mask ^ 0x80 : index ^ positive_mask);
}

}  // namespace

int16_t alaw_to_pcm(uint8_t code) { return alaw_expand(code); }

int16_t mulaw_to_pcm(uint8_t code) { return mulaw_expand(code); }

uint8_t pcm_to_alaw(int16_t sample) { return compress(sample, alaw_boundaries, alaw_positive); }

uint8_t pcm_to_mulaw(int16_t sample) { return compress(sample, mulaw_boundaries, mulaw_positive); }

}  // namespace dravo
