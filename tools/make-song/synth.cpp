/*
 * Computes sine, cosine and e^x by folding the argument into a small range and summing a fixed
 * number of series terms. synth_decay builds on synth_exp, and the noise source, normaliser and
 * 16-bit converter work on sample buffers.
 */
#include "tools/make-song/synth.h"

#include <cmath>

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double LN2 = 0.6931471805599453;

// sin(a) for |a| <= pi/2 by its Taylor series to the a^17 term.
double sin_near_zero(double a) {
    const double a2 = a * a;
    double term = a;
    double sum = a;
    for (int k = 2; k <= 16; k += 2) {
        // Each step turns a^(k-1)/(k-1)! into -a^(k+1)/(k+1)!; for example, k=2 gives -a³/6.
        term *= -a2 / (k * (k + 1));
        sum += term;
    }
    return sum;
}

}  // namespace

double synth_sin(double turns) {
    // t is the offset from the nearest whole turn: turns 1.7 gives floor(2.2)=2, so t=-0.3.
    double t = turns - std::floor(turns + 0.5);  // -0.5..0.5
    if (t > 0.25) t = 0.5 - t;                   // sin(pi - a) = sin(a)
    // For example, -0.3 folds to -0.2, which keeps TWO_PI*t within pi/2.
    if (t < -0.25) t = -0.5 - t;
    return sin_near_zero(TWO_PI * t);
}

double synth_cos(double turns) { return synth_sin(turns + 0.25); }

double synth_exp(double x) {
    // With e^x = 2^k·e^r, the series only ever sees the small remainder r.
    const double k = std::floor(x / LN2 + 0.5);
    const double r = x - k * LN2;  // |r| <= ln 2 / 2
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n <= 16; ++n) {
        term *= r / n;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

double synth_decay(double seconds) { return synth_exp(-1.0 / (seconds * SYNTH_RATE)); }

double SynthNoise::noise() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // state/2^31 lies in [0,2), so subtracting 1 gives [-1,1).
    return static_cast<double>(state) / 2147483648.0 - 1.0;
}

void synth_normalise(std::vector<double>* signal, double peak) {
    double largest = 0.0;
    for (double v : *signal) largest = std::fmax(largest, std::fabs(v));
    // An empty or all-zero signal is left unchanged, which avoids dividing by zero.
    if (largest == 0.0) return;
    const double scale = peak / largest;
    for (double& v : *signal) v *= scale;
}

std::vector<int16_t> synth_to_pcm16(const std::vector<double>& signal) {
    std::vector<int16_t> pcm(signal.size());
    for (size_t k = 0; k < signal.size(); ++k) {
        const double v = std::nearbyint(signal[k]);  // ties to even in the default rounding mode
        // Clamping before the cast saturates out-of-range values, so 40000.0 becomes 32767.
        pcm[k] = static_cast<int16_t>(std::fmin(32767.0, std::fmax(-32768.0, v)));
    }
    return pcm;
}
