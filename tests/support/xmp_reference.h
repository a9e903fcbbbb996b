// libxmp as a black-box reference reader of XM files, loaded at run time so that the tests build
// without it; tests skip when it is not installed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ReferenceSample {
    int length = 0;  // in samples
    int loop_start = 0;
    int loop_end = 0;
    int loop_flags = 0;  // looped, bidirectional
};

struct ReferenceInstrument {
    int sample_count = 0;
    int fadeout = 0;
    std::array<int, 7>
        volume_envelope{};  // flags, points, sustain, loop start, loop end, first tick, last value
    std::array<int, 7> panning_envelope{};
    std::vector<int> sample_ids;  // per sample slot
};

struct ReferenceModule {
    int channels = 0, patterns = 0, instruments = 0, length = 0, restart = 0, speed = 0, bpm = 0;
    std::vector<int> orders;
    std::vector<std::vector<std::array<uint8_t, 7>>> events;  // per pattern: rows x channels
    std::vector<ReferenceInstrument> instrument_list;
    std::vector<ReferenceSample> samples;
};

// One channel at one tick of libxmp's play, in its FT2 mode: the sample period (Amiga units,
// times 4096; 0 without a note), the final volume 0..64, the panning 0..255 (0 left), and the
// sample position.
struct ReferenceChannel {
    unsigned period = 0;
    int volume = 0;
    int pan = 0;
    unsigned position = 0;
};

// One tick: where libxmp is (its frame counts on through a pattern delay) and its channels.
struct ReferenceTick {
    int order = 0, row = 0, frame = 0, speed = 0, bpm = 0, time_ms = 0;
    std::vector<ReferenceChannel> channels;
};

// True when libxmp can be loaded.
bool reference_available();
// Loads a module from memory; false with a message when libxmp refuses it.
bool reference_load(const std::vector<uint8_t>& bytes, ReferenceModule* module, std::string* error);
// Plays a module at 44,100 Hz in libxmp's FT2 mode, tick by tick, for at most `ticks` ticks, and
// with first_pass only until it comes back to a row it played; false with a message when libxmp
// refuses it.
bool reference_play(const std::vector<uint8_t>& bytes, int ticks, bool first_pass,
                    std::vector<ReferenceTick>* trace, std::string* error);
// A libxmp period as a frequency in Hz: 8363 Hz at period 428.
double reference_hz(unsigned period);
