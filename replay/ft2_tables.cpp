#include "replay/ft2_tables.h"

namespace dravo {

namespace {

// ProTracker's periods of its lowest octave at finetunes -8..-1, note by note (C first): each
// row is a semitone's eight steps up to the next note's finetune 0.
constexpr uint16_t protracker_fine_periods[12][8] = {
    {907, 900, 894, 887, 881, 875, 868, 862}, {856, 850, 844, 838, 832, 826, 820, 814},
    {808, 802, 796, 791, 785, 779, 774, 768}, {762, 757, 752, 746, 741, 736, 730, 725},
    {720, 715, 709, 704, 699, 694, 689, 684}, {678, 675, 670, 665, 660, 655, 651, 646},
    {640, 636, 632, 628, 623, 619, 614, 610}, {604, 601, 597, 592, 588, 584, 580, 575},
    {570, 567, 563, 559, 555, 551, 547, 543}, {538, 535, 532, 528, 524, 520, 516, 513},
    {508, 505, 502, 498, 494, 491, 487, 484}, {480, 477, 474, 470, 467, 463, 460, 457},
};

constexpr int32_t octave_steps = 192;
// FT2 works its table's last 17 entries out wrongly; songs that reach them play these.
constexpr uint16_t amiga_tail[17] = {22, 16, 8, 0, 16, 32, 24, 16, 8, 0, 16, 32, 24, 16, 8, 0, 0};

// A step of the table: ProTracker's finetunes (32 times the Amiga's period, halved an octave at a
// time, halves rounded down: 907 / 2 is 453) on the even steps, the mean of the two beside them,
// rounded down, on the odd ones (an octave's last with the next octave's first).
constexpr uint32_t even_step(int32_t index) {
    const int32_t octave = index / octave_steps;
    const int32_t step = index % octave_steps;
    const uint32_t value = uint32_t{protracker_fine_periods[step / 16][step % 16 / 2]} * 32;
    return octave == 0 ? value : (value + (uint32_t{1} << (octave - 1)) - 1) >> octave;
}

constexpr uint32_t amiga_step(int32_t index) {
    if (index % 2 == 0) return even_step(index);
    return (even_step(index - 1) + even_step(index + 1)) / 2;
}

// The integer square root of n, rounded to the nearest.
constexpr uint32_t rounded_square_root(uint64_t n) {
    uint64_t root = 0;
    for (uint64_t bit = uint64_t{1} << 31; bit != 0; bit >>= 1)
        if ((root + bit) * (root + bit) <= n) root += bit;
    return static_cast<uint32_t>(n - root * root > root ? root + 1 : root);
}

}  // namespace

uint16_t ft2_amiga_period(int32_t index) {
    if (index < 0) index = 0;
    if (index >= ft2_period_count) index = ft2_period_count - 1;
    if (index >= ft2_period_count - 17) return amiga_tail[index - (ft2_period_count - 17)];
    return static_cast<uint16_t>(amiga_step(index));
}

namespace {

// sqrt(x / 256) * 65536 = sqrt(x * 2^24), worked out while compiling
struct PanningShares {
    uint32_t share[257];
};
constexpr PanningShares panning_shares = [] {
    PanningShares shares{};
    for (uint64_t x = 0; x <= 256; ++x) shares.share[x] = rounded_square_root(x << 24);
    return shares;
}();
static_assert(panning_shares.share[256] == 65536 && panning_shares.share[128] == 46341);

}  // namespace

uint32_t ft2_panning_share(int32_t x) {
    if (x < 0) x = 0;
    if (x > 256) x = 256;
    return panning_shares.share[x];
}

}  // namespace dravo
