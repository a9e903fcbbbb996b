// Sound building blocks for the song's samples. Everything here is plain IEEE double arithmetic
// (no library transcendental functions, no unseeded randomness), so the generator writes the same
// samples on every run and every machine.
#pragma once

#include <cstdint>
#include <vector>

// Samples play at this rate on note C-4 with relative note 0 and finetune 0.
constexpr double SYNTH_RATE = 8363.0;

// sin(2 pi turns) and cos(2 pi turns), accurate to about 1e-12.
double synth_sin(double turns);
double synth_cos(double turns);
// e^x for |x| below about 700.
double synth_exp(double x);
// The factor that, applied once per sample, makes a level fall by 1/e over seconds.
double synth_decay(double seconds);

// A fixed-seed pseudo-random source (xorshift); noise() is uniform in [-1, 1).
struct SynthNoise {
    uint32_t state;
    double noise();
};

// Scales a signal so that its largest magnitude is peak.
void synth_normalise(std::vector<double>* signal, double peak);
// Rounds to 16 bits, ties to even, clipping at the ends of the range.
std::vector<int16_t> synth_to_pcm16(const std::vector<double>& signal);
