/*
 * Checks one envelope's point count and, when asked for everything, the point values, sustain
 * point and loop bounds of an envelope the replayer reads, returning the first fault found.
 */
#include "song/envelope.h"

namespace dravo {

EnvelopeFault envelope_check(const InstrumentEnvelope& envelope, uint8_t scope) {
    const uint8_t count = envelope.point_count;
    if (count > envelope_points_max) return {ENVELOPE_TOO_MANY_POINTS, 0};
    if (scope != ENVELOPE_CHECK_ALL || !(envelope.flags & ENVELOPE_ON) || count < 2)
        return {ENVELOPE_FINE, 0};
    // The index k of the first value that is too high goes back in the fault.
    for (uint8_t k = 0; k < count; ++k)
        if (envelope.points[k].value > envelope_value_max) return {ENVELOPE_VALUE_TOO_HIGH, k};
    if ((envelope.flags & ENVELOPE_SUSTAIN) && envelope.sustain_point >= count)
        return {ENVELOPE_SUSTAIN_OUTSIDE, 0};
    if ((envelope.flags & ENVELOPE_LOOP) && (envelope.loop_start >= count || envelope.loop_end >= count))
        return {ENVELOPE_LOOP_OUTSIDE, 0};
    return {ENVELOPE_FINE, 0};
}

}  // namespace dravo
