// The XM effect numbers, as cells store them: 0..35 stand for 0..9 and A..Z. The replayer acts
// on them; the packer and the song generator write them.
#pragma once

#include <cstdint>

namespace dravo {

enum : uint8_t {
    EFFECT_ARPEGGIO = 0,                      // 0xy
    EFFECT_PORTAMENTO_UP = 1,                 // 1xx
    EFFECT_PORTAMENTO_DOWN = 2,               // 2xx
    EFFECT_TONE_PORTAMENTO = 3,               // 3xx
    EFFECT_VIBRATO = 4,                       // 4xy
    EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE = 5,  // 5xy
    EFFECT_VIBRATO_VOLUME_SLIDE = 6,          // 6xy
    EFFECT_TREMOLO = 7,                       // 7xy
    EFFECT_SET_PANNING = 8,                   // 8xx
    EFFECT_SAMPLE_OFFSET = 9,                 // 9xx
    EFFECT_VOLUME_SLIDE = 10,                 // Axy
    EFFECT_POSITION_JUMP = 11,                // Bxx
    EFFECT_SET_VOLUME = 12,                   // Cxx
    EFFECT_PATTERN_BREAK = 13,                // Dxy
    EFFECT_EXTENDED = 14,                     // Exy, the sub-effect in x
    EFFECT_SPEED_TEMPO = 15,                  // Fxx
    EFFECT_GLOBAL_VOLUME = 16,                // Gxx
    EFFECT_GLOBAL_VOLUME_SLIDE = 17,          // Hxy
    EFFECT_I = 18,                            // I..J: no effect
    EFFECT_J = 19,
    EFFECT_KEY_OFF = 20,            // Kxx
    EFFECT_ENVELOPE_POSITION = 21,  // Lxx
    EFFECT_M = 22,                  // M..O: no effect
    EFFECT_N = 23,
    EFFECT_O = 24,
    EFFECT_PANNING_SLIDE = 25,    // Pxy
    EFFECT_Q = 26,                // no effect
    EFFECT_MULTI_RETRIGGER = 27,  // Rxy
    EFFECT_S = 28,                // no effect
    EFFECT_TREMOR = 29,           // Txy
    EFFECT_U = 30,                // U..W: no effect
    EFFECT_V = 31,
    EFFECT_W = 32,
    EFFECT_EXTRA_FINE_PORTAMENTO = 33,  // X1y up, X2y down
    EFFECT_Y = 34,                      // Y..Z: no effect
    EFFECT_Z = 35,
    EFFECT_COUNT = 36,
};

// The Exy sub-effects, in x.
enum : uint8_t {
    EXTENDED_FILTER = 0x0,                // E0y: no effect
    EXTENDED_FINE_PORTAMENTO_UP = 0x1,    // E1y
    EXTENDED_FINE_PORTAMENTO_DOWN = 0x2,  // E2y
    EXTENDED_GLISSANDO = 0x3,             // E3y: no effect
    EXTENDED_VIBRATO_CONTROL = 0x4,       // E4y
    EXTENDED_SET_FINETUNE = 0x5,          // E5y
    EXTENDED_PATTERN_LOOP = 0x6,          // E6y
    EXTENDED_TREMOLO_CONTROL = 0x7,       // E7y
    EXTENDED_SET_PANNING = 0x8,           // E8y
    EXTENDED_RETRIGGER = 0x9,             // E9y
    EXTENDED_FINE_VOLUME_UP = 0xA,        // EAy
    EXTENDED_FINE_VOLUME_DOWN = 0xB,      // EBy
    EXTENDED_NOTE_CUT = 0xC,              // ECy
    EXTENDED_NOTE_DELAY = 0xD,            // EDy
    EXTENDED_PATTERN_DELAY = 0xE,         // EEy
    EXTENDED_F = 0xF,                     // EFy: no effect
};

// The X1y and X2y sub-effects, in x.
enum : uint8_t {
    EXTRA_FINE_UP = 0x1,
    EXTRA_FINE_DOWN = 0x2,
};

// The cell parameter of Exy or Xxy with sub-effect x and value y.
constexpr uint8_t effect_sub(uint8_t x, uint8_t y) { return static_cast<uint8_t>(x << 4 | (y & 15)); }

}  // namespace dravo
