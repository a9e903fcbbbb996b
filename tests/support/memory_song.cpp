#include "tests/support/memory_song.h"

#include <utility>
#include <vector>

#include "song/effect.h"

namespace dravo {

namespace {

Cell& at(PatternSpec& pattern, int channels, int row, int channel) {
    return pattern.cells[static_cast<size_t>(row * channels + channel)];
}

}  // namespace

SongSpec memory_song() {
    SongSpec plan;
    plan.channel_count = 3;
    plan.initial_speed = 3;
    plan.orders = {0, 1};
    InstrumentSpec loops;
    loops.samples = {alaw_saw(-16000, 320), alaw_saw(12000, -250)};
    loops.samples[1].loop_type = 2;  // ping-pong
    loops.samples[1].loop_start = 50;
    loops.samples[1].loop_end = 350;
    for (int k = 0; k < 48; ++k) loops.note_to_sample[k] = 1;
    loops.vibrato_type = 1;
    loops.vibrato_sweep = 6;
    loops.vibrato_depth = 5;
    loops.vibrato_rate = 12;
    InstrumentSpec swell;
    swell.samples = {alaw_saw(-8000, 160)};
    swell.samples[0].loop_type = 0;
    swell.volume_envelope = {{0, 64}, {6, 20}, {12, 48}, {30, 10}, {50, 0}};
    swell.volume_envelope_flags = ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP;
    swell.volume_sustain_point = 3;
    swell.volume_loop_start = 1;
    swell.volume_loop_end = 2;
    swell.panning_envelope = {{0, 0}, {10, 64}, {20, 32}};
    swell.panning_envelope_flags = ENVELOPE_ON;
    swell.fadeout = 900;
    plan.instruments = {loops, swell};

    PatternSpec a;
    a.rows = 32;
    a.cells.resize(32 * 3);
    const auto ext = [](uint8_t x, uint8_t y) { return effect_sub(x, y); };
    const std::vector<std::pair<int, Cell>> first = {
        {0, cell(49, 1)},
        {1, cell(0, 0, 0, EFFECT_PORTAMENTO_UP, 0x03)},
        {2, cell(0, 0, 0, EFFECT_PORTAMENTO_UP, 0)},
        {3, cell(0, 0, 0, EFFECT_PORTAMENTO_DOWN, 0x02)},
        {4, cell(0, 0, 0, EFFECT_PORTAMENTO_DOWN, 0)},
        {5, cell(56, 0, 0, EFFECT_TONE_PORTAMENTO, 0x08)},
        {6, cell(0, 0, 0, EFFECT_TONE_PORTAMENTO, 0)},
        {7, cell(0, 0, 0, EFFECT_VIBRATO, 0x46)},
        {8, cell(0, 0, 0, EFFECT_VIBRATO, 0)},
        {9, cell(0, 0, 0, EFFECT_VIBRATO_VOLUME_SLIDE, 0x02)},
        {10, cell(44, 0, 0, EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, 0x10)},
        {11, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_PORTAMENTO_UP, 3))},
        {12, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_PORTAMENTO_UP, 0))},
        {13, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_PORTAMENTO_DOWN, 2))},
        {14, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_PORTAMENTO_DOWN, 0))},
        {15, cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x12)},
        {16, cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x10)},
        {17, cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x23)},
        {18, cell(0, 0, 0, EFFECT_EXTRA_FINE_PORTAMENTO, 0x20)},
        {19, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_VIBRATO_CONTROL, 5))},
        {20, cell(0, 0, 0, EFFECT_VIBRATO, 0x24)},
        {21, cell(49, 1, 0, EFFECT_SAMPLE_OFFSET, 0x01)},
        {22, cell(50, 1, 0, EFFECT_SAMPLE_OFFSET, 0)},
        {23, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_SET_FINETUNE, 7))},
        {24, cell(49, 1)},
        {25, cell(52, 2, 0, EFFECT_EXTENDED, ext(EXTENDED_NOTE_DELAY, 2))},
        {26, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_RETRIGGER, 2))},
        {27, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_NOTE_CUT, 2))},
        {28, cell(49, 3, 0, EFFECT_EXTENDED, ext(EXTENDED_SET_FINETUNE, 3))},  // the stand-in
        {29, cell(37, 1, 0, EFFECT_KEY_OFF, 0)},
        {30, cell(0, 0, 0, EFFECT_ENVELOPE_POSITION, 0x05)},
        {31, cell(0, 0, 0, EFFECT_POSITION_JUMP, 0x01)},
    };
    const std::vector<std::pair<int, Cell>> second = {
        {0, cell(61, 2)},
        {1, cell(0, 0, 0, EFFECT_VOLUME_SLIDE, 0x02)},
        {2, cell(0, 0, 0, EFFECT_VOLUME_SLIDE, 0)},
        {3, cell(0, 0, 0, EFFECT_TREMOLO, 0x84)},
        {4, cell(0, 0, 0, EFFECT_TREMOLO, 0)},
        {5, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_TREMOLO_CONTROL, 1))},
        {6, cell(0, 0, 0, EFFECT_TREMOLO, 0x32)},
        {7, cell(0, 0, 0, EFFECT_TREMOR, 0x21)},
        {8, cell(0, 0, 0, EFFECT_TREMOR, 0)},
        {9, cell(63, 2, 0, EFFECT_MULTI_RETRIGGER, 0x82)},
        {10, cell(0, 0, 0, EFFECT_MULTI_RETRIGGER, 0)},
        {11, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_VOLUME_UP, 2))},
        {12, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_VOLUME_UP, 0))},
        {13, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_VOLUME_DOWN, 1))},
        {14, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_FINE_VOLUME_DOWN, 0))},
        {15, cell(0, 0, 0, EFFECT_PANNING_SLIDE, 0x20)},
        {16, cell(0, 0, 0, EFFECT_PANNING_SLIDE, 0)},
        {17, cell(0, 0, 0, EFFECT_SET_PANNING, 0x30)},
        {18, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_SET_PANNING, 12))},
        {19, cell(97)},
        {20, cell(61, 2, 0x30)},
        {21, cell(0, 0, 0x65)},
        {22, cell(0, 0, 0x72)},
        {23, cell(0, 0, 0xA4)},
        {24, cell(0, 0, 0xB3)},
        {25, cell(0, 0, 0xD2)},
        {26, cell(0, 0, 0xE3)},
        {27, cell(0, 0, 0xC8)},
        {28, cell(65, 0, 0xF2)},
        {29, cell(0, 0, 0x82)},
        {30, cell(0, 0, 0x93, EFFECT_SET_VOLUME, 0x38)},
    };
    const std::vector<std::pair<int, Cell>> third = {
        {0, cell(0, 0, 0, EFFECT_GLOBAL_VOLUME, 0x30)},
        {1, cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x02)},
        {2, cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0)},
        {3, cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0x10)},
        {4, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_PATTERN_LOOP, 0))},
        {5, cell(47, 1, 0x28, EFFECT_ARPEGGIO, 0x37)},
        {6, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_PATTERN_LOOP, 2))},
        {8, cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x04)},
        {9, cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x90)},
        {10, cell(0, 0, 0, EFFECT_EXTENDED, ext(EXTENDED_PATTERN_DELAY, 1))},
        {12, cell(73, 1, 0x40)},
        {20, cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x03)},
        {21, cell(0, 0, 0, EFFECT_SPEED_TEMPO, 0x7D)},
    };
    for (const auto& [row, c] : first) at(a, 3, row, 0) = c;
    for (const auto& [row, c] : second) at(a, 3, row, 1) = c;
    for (const auto& [row, c] : third) at(a, 3, row, 2) = c;
    PatternSpec b;
    b.rows = 12;
    b.cells.resize(12 * 3);
    at(b, 3, 0, 0) = cell(40, 1, 0, EFFECT_VIBRATO, 0);  // the ping-pong sample, the kept vibrato
    at(b, 3, 2, 1) = cell(58, 2, 0, EFFECT_VOLUME_SLIDE, 0);
    at(b, 3, 4, 0) = cell(42, 1, 0, EFFECT_PORTAMENTO_DOWN, 0);
    at(b, 3, 6, 2) = cell(0, 0, 0, EFFECT_GLOBAL_VOLUME_SLIDE, 0);
    at(b, 3, 9, 2) = cell(0, 0, 0, EFFECT_PATTERN_BREAK, 0x03);
    plan.patterns = {a, b};
    return plan;
}

}  // namespace dravo
