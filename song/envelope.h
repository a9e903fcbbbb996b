// One envelope of an instrument as the replayer steps it and the checks read it, and the checks
// its points, sustain and loop must pass.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace dravo {

// A view of one envelope's fields in an instrument record; the song model's Instrument and the
// XM model name them alike, so envelope_of_volume and envelope_of_panning take either.
struct InstrumentEnvelope {
    const EnvelopePoint* points;  // 12
    uint8_t point_count;          // points in use
    uint8_t flags;                // ENVELOPE_ON, ENVELOPE_SUSTAIN, ENVELOPE_LOOP
    uint8_t sustain_point;
    uint8_t loop_start;
    uint8_t loop_end;
};

template <typename AnyInstrument>
InstrumentEnvelope envelope_of_volume(const AnyInstrument& instrument) {
    return {instrument.volume_envelope,      instrument.volume_point_count, instrument.volume_envelope_flags,
            instrument.volume_sustain_point, instrument.volume_loop_start,  instrument.volume_loop_end};
}

template <typename AnyInstrument>
InstrumentEnvelope envelope_of_panning(const AnyInstrument& instrument) {
    return {instrument.panning_envelope,       instrument.panning_point_count,
            instrument.panning_envelope_flags, instrument.panning_sustain_point,
            instrument.panning_loop_start,     instrument.panning_loop_end};
}

constexpr uint8_t envelope_points_max = 12;

enum : uint8_t {
    ENVELOPE_CHECK_POINT_COUNT,  // the point count alone, which bounds what a reader copies
    ENVELOPE_CHECK_ALL,          // the point count, and what the replayer reads of an envelope
};

enum : uint8_t {
    ENVELOPE_FINE,
    ENVELOPE_TOO_MANY_POINTS,  // more than envelope_points_max
    ENVELOPE_VALUE_TOO_HIGH,   // the value of point `point` is above envelope_value_max
    ENVELOPE_SUSTAIN_OUTSIDE,  // the sustain point is not below the point count
    ENVELOPE_LOOP_OUTSIDE,     // the loop start or end is not below the point count
};

struct EnvelopeFault {
    uint8_t kind;   // ENVELOPE_FINE when the envelope passes
    uint8_t point;  // for ENVELOPE_VALUE_TOO_HIGH
};

// The first fault of an envelope, in the order above. With ENVELOPE_CHECK_ALL the values, the
// sustain and the loop are checked only where the replayer reads them: in an envelope that is on
// and keeps at least 2 points (the loader turns off one with fewer), with its bit set.
EnvelopeFault envelope_check(const InstrumentEnvelope& envelope, uint8_t scope);

}  // namespace dravo
