// The song's instruments. Tonal samples hold a C-4 whose cycle is exactly 32 samples (the bass:
// C-2, 128 samples) at 8363 Hz, a couple of cents below concert pitch. Looped samples are sums of
// cosines centred half a sample before the loop start, each with a whole number of cycles in the
// loop: the signal is then symmetric about both loop ends, so a forward loop, a ping-pong turn and
// the loader's cross-fade (which blends the loop's tail with its reversed head) all leave it as it is.
#include "tools/make-song/make_song.h"

#include <cmath>
#include <initializer_list>

#include "tools/make-song/synth.h"

using namespace dravo;

namespace {

constexpr double C4_CYCLE = 32.0;   // samples per cycle of the tonal samples' C-4
constexpr double C2_CYCLE = 128.0;  // the bass

// A last stretch of a one-shot sample falls linearly to zero, so it never ends on a step.
void fade_tail(std::vector<double>* signal, size_t length) {
    const size_t n = signal->size();
    for (size_t k = 0; k < length && k < n; ++k)
        (*signal)[n - 1 - k] *= static_cast<double>(k) / static_cast<double>(length);
}

// Random signs for the partials of a steady tone: cosines that all start in phase pile up into
// one tall spike, which costs loudness and codec precision.
std::vector<double> partial_signs(uint32_t seed, int count) {
    SynthNoise noise{seed};
    std::vector<double> signs(count + 1);
    for (double& s : signs) s = noise.noise() < 0.0 ? -1.0 : 1.0;
    return signs;
}

XmSample one_shot(const char* name, const std::vector<double>& signal, uint8_t volume) {
    XmSample sample;
    sample.name = name;
    sample.volume = volume;
    sample.pcm = synth_to_pcm16(signal);
    return sample;
}

XmInstrument instrument_with(XmSample sample) {
    XmInstrument instrument;
    instrument.name = sample.name;
    instrument.samples.push_back(std::move(sample));
    return instrument;
}

void set_volume_envelope(XmInstrument* instrument, std::initializer_list<EnvelopePoint> points,
                         int sustain_point) {
    int k = 0;
    for (const EnvelopePoint& p : points) instrument->volume_envelope[k++] = p;
    instrument->volume_point_count = static_cast<uint8_t>(k);
    instrument->volume_sustain_point = static_cast<uint8_t>(sustain_point);
    instrument->volume_envelope_flags = ENVELOPE_ON | ENVELOPE_SUSTAIN;
}

// A sine whose pitch falls from about 180 Hz to 46 Hz, over a short noise click.
XmInstrument make_kick() {
    std::vector<double> s(2400);
    SynthNoise noise{0x6b1c3a05};
    const double pitch_fall = synth_decay(0.028), amplitude_fall = synth_decay(0.11);
    const double click_fall = synth_decay(0.003);
    double pitch = 1.0, amplitude = 1.0, click = 0.6, phase = 0.0;
    for (double& v : s) {
        phase += (46.0 + 135.0 * pitch) / SYNTH_RATE;
        const double x = amplitude * synth_sin(phase) + click * noise.noise();
        v = 1.4 * x - 0.4 * x * x * x;  // a little saturation for punch
        pitch *= pitch_fall;
        amplitude *= amplitude_fall;
        click *= click_fall;
    }
    fade_tail(&s, 400);
    synth_normalise(&s, 22000.0);
    return instrument_with(one_shot("kick", s, 64));
}

// Played an octave up (C-5): a falling two-sine body under band-passed noise.
XmInstrument make_snare() {
    std::vector<double> s(3600);
    SynthNoise noise{0x2f6e2b1d};
    const double body_fall = synth_decay(0.09), noise_fall = synth_decay(0.15);
    double body = 1.0, rattle = 1.0, low_pass = 0.0, previous = 0.0, phase1 = 0.0, phase2 = 0.0;
    for (size_t k = 0; k < s.size(); ++k) {
        phase1 += (88.0 + 20.0 * body) / SYNTH_RATE;
        phase2 += (143.0 + 25.0 * body) / SYNTH_RATE;
        const double white = noise.noise();
        low_pass += 0.55 * (white - low_pass);
        const double band = low_pass - previous;  // first difference lifts the top
        previous = low_pass;
        s[k] = body * (0.55 * synth_sin(phase1) + 0.35 * synth_sin(phase2)) +
               rattle * (0.5 * band + 0.35 * white);
        body *= body_fall;
        rattle *= noise_fall;
    }
    fade_tail(&s, 600);
    synth_normalise(&s, 20000.0);
    return instrument_with(one_shot("snare", s, 60));
}

// Played two octaves up (C-6): high-passed noise with a metallic layer of six square waves.
XmInstrument make_hat() {
    std::vector<double> s(4800);
    SynthNoise noise{0x51ed2701};
    const double ratios[6] = {1.0, 1.4832, 1.8003, 2.5463, 2.6302, 3.8968};
    const double fall = synth_decay(0.13);
    double level = 1.0, high1 = 0.0, high2 = 0.0, last_in = 0.0, last_mid = 0.0;
    for (size_t k = 0; k < s.size(); ++k) {
        double metal = 0.0;
        for (double r : ratios)
            metal += synth_sin(static_cast<double>(k) * 600.0 * r / SYNTH_RATE) < 0.0 ? -1.0 : 1.0;
        const double in = noise.noise() + 0.12 * metal;
        high1 = 0.55 * (high1 + in - last_in);
        last_in = in;
        high2 = 0.55 * (high2 + high1 - last_mid);
        last_mid = high1;
        s[k] = level * high2;
        level *= fall;
    }
    fade_tail(&s, 800);
    synth_normalise(&s, 16000.0);
    return instrument_with(one_shot("hat", s, 48));
}

// A plucked string: fifteen harmonics falling off as h^-1.5, the higher ones dying sooner.
XmInstrument make_pluck() {
    std::vector<double> s(5000, 0.0);
    for (int h = 1; h <= 15; ++h) {
        const double amplitude = 1.0 / (h * std::sqrt(h));
        const double fall = synth_decay(0.42 / (1.0 + 0.45 * (h - 1)));
        double level = amplitude;
        for (size_t k = 0; k < s.size(); ++k) {
            s[k] += level * synth_sin(h * static_cast<double>(k) / C4_CYCLE);
            level *= fall;
        }
    }
    for (size_t k = 0; k < 24; ++k) s[k] *= static_cast<double>(k) / 24.0;
    fade_tail(&s, 500);
    synth_normalise(&s, 18000.0);
    XmSample sample = one_shot("pluck", s, 52);
    sample.panning = 160;  // off centre, away from the lead
    return instrument_with(sample);
}

// A filtered saw whose brightness closes over the first 1024 samples, then a steady forward loop
// of eight cycles.
XmInstrument make_bass() {
    constexpr size_t ATTACK = 1024, LOOP = 1024;
    constexpr double CLOSED = 7.0, OPEN = 30.0, SETTLE = 0.03;
    std::vector<double> s(ATTACK + LOOP, 0.0);
    const std::vector<double> signs = partial_signs(0x0ba55e11, 48);
    const double centre = ATTACK - 0.5;
    const double at_loop = synth_exp(-(ATTACK / SYNTH_RATE) / SETTLE);
    for (size_t k = 0; k < s.size(); ++k) {
        const double opening =
            k < ATTACK
                ? (synth_exp(-(static_cast<double>(k) / SYNTH_RATE) / SETTLE) - at_loop) / (1.0 - at_loop)
                : 0.0;
        const double cutoff = CLOSED + (OPEN - CLOSED) * opening;
        const double level = 1.0 + 0.5 * opening;
        for (int h = 1; h <= 48; ++h) {
            const double ratio = h / cutoff;
            const double weight = signs[h] * level / (h * (1.0 + ratio * ratio * ratio * ratio));
            s[k] += weight * synth_cos(h * (static_cast<double>(k) - centre) / C2_CYCLE);
        }
        s[k] += 0.6 * synth_cos((static_cast<double>(k) - centre) / C2_CYCLE);  // a fuller fundamental
    }
    synth_normalise(&s, 18000.0);
    XmSample sample = one_shot("bass", s, 56);
    sample.loop_start = ATTACK;
    sample.loop_length = LOOP;
    sample.loop_type = 1;
    sample.relative_note = 24;
    XmInstrument bass = instrument_with(sample);
    set_volume_envelope(&bass, {{0, 64}, {6, 54}, {30, 46}, {40, 0}}, 2);
    bass.fadeout = 1024;
    return bass;
}

// Five detuned soft saws (254 to 258 cycles in 8192 samples) as one ping-pong loop over the whole
// sample; the detuning beats about once a second. A slow attack, a release after key-off, and a
// panning envelope that sways once per bar.
XmInstrument make_pad() {
    constexpr size_t LOOP = 8192;
    std::vector<double> s(LOOP, 0.0);
    const std::vector<double> signs = partial_signs(0x9ad0f00d, 5 * 16);
    const double weights[5] = {0.6, 0.8, 1.0, 0.8, 0.6};
    for (int osc = 0; osc < 5; ++osc) {
        const double cycles = 254.0 + osc;
        for (int h = 1; h <= 15; ++h) {
            const double ratio = h / 5.0;
            const double weight = signs[osc * 16 + h] * weights[osc] / (h * (1.0 + ratio * ratio));
            for (size_t k = 0; k < LOOP; ++k)
                s[k] += weight * synth_cos(h * cycles * (static_cast<double>(k) + 0.5) / LOOP);
        }
    }
    synth_normalise(&s, 15000.0);
    XmSample sample = one_shot("pad", s, 44);
    sample.loop_start = 0;
    sample.loop_length = LOOP;
    sample.loop_type = 2;
    XmInstrument pad = instrument_with(sample);
    set_volume_envelope(&pad, {{0, 0}, {30, 52}, {60, 44}, {110, 0}}, 2);
    pad.fadeout = 256;
    const EnvelopePoint sway[4] = {{0, 32}, {24, 20}, {72, 44}, {96, 32}};
    for (int k = 0; k < 4; ++k) pad.panning_envelope[k] = sway[k];
    pad.panning_point_count = 4;
    pad.panning_loop_start = 0;
    pad.panning_loop_end = 3;
    pad.panning_envelope_flags = ENVELOPE_ON | ENVELOPE_LOOP;
    return pad;
}

// A pulse wave whose width swings between 32 and 68 percent once per loop of 128 cycles, with a
// delayed auto-vibrato.
XmInstrument make_lead() {
    constexpr size_t LOOP = 4096;
    std::vector<double> s(LOOP, 0.0);
    for (size_t k = 0; k < LOOP; ++k) {
        const double t = static_cast<double>(k) + 0.5;
        const double width = 0.5 + 0.18 * synth_cos(t / LOOP);
        for (int h = 1; h <= 15; ++h) {
            const double ratio = h / 9.0;
            const double amplitude = synth_sin(h * width / 2.0) / (h * (1.0 + ratio * ratio));
            s[k] += amplitude * synth_cos(h * t / C4_CYCLE);
        }
    }
    synth_normalise(&s, 14000.0);
    XmSample sample = one_shot("lead", s, 48);
    sample.loop_start = 0;
    sample.loop_length = LOOP;
    sample.loop_type = 1;
    XmInstrument lead = instrument_with(sample);
    set_volume_envelope(&lead, {{0, 36}, {3, 64}, {14, 50}, {34, 0}}, 2);
    lead.fadeout = 1024;
    lead.vibrato_type = 0;
    lead.vibrato_sweep = 48;
    lead.vibrato_depth = 8;
    lead.vibrato_rate = 24;
    return lead;
}

}  // namespace

std::vector<XmInstrument> make_instruments() {
    std::vector<XmInstrument> instruments;
    instruments.push_back(make_kick());
    instruments.push_back(make_snare());
    instruments.push_back(make_hat());
    instruments.push_back(make_pluck());
    instruments.push_back(make_bass());
    instruments.push_back(make_pad());
    instruments.push_back(make_lead());
    return instruments;
}
