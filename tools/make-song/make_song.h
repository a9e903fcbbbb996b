// The generator of the carried song: seven synthesised instruments and the score that plays them.
#pragma once

#include <cstdint>
#include <vector>

#include "authoring/xm.h"

// Instrument numbers as the patterns use them (1-based).
enum : uint8_t {
    INSTRUMENT_KICK = 1,
    INSTRUMENT_SNARE,
    INSTRUMENT_HAT,
    INSTRUMENT_PLUCK,
    INSTRUMENT_BASS,
    INSTRUMENT_PAD,
    INSTRUMENT_LEAD,
};

// The seven instruments in pattern order, each with its one synthesised sample.
std::vector<dravo::XmInstrument> make_instruments();
// Fills the song's header values, order list and patterns.
void compose(dravo::XmSong* song);
