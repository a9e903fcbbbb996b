// Envelopes, fade-out and auto-vibrato: the per-tick steps shared by the row tick and the later
// ticks.
#pragma once

#include <cstdint>

#include "replay/channel.h"
#include "song/envelope.h"
#include "song/song.h"

namespace dravo {

// Back to the start, as an instrument reset leaves an envelope: the value given (64 for volume,
// 32 for panning) until the first step sets it from point 0.
void envelope_restart(EnvelopeState* state, int32_t value);
// One tick of a volume or panning envelope: along the segment, holding at the sustain point
// until key_off, jumping back at the loop end, done at the last point.
void envelope_step(EnvelopeState* state, const InstrumentEnvelope& envelope, bool key_off);
// Lxx: puts the envelope's clock at tick t, on the segment that holds it.
void envelope_set_position(EnvelopeState* state, const InstrumentEnvelope& envelope, int32_t t);
// Steps the volume and then the panning envelope of the instrument, each when it is on and
// not yet done.
void channel_step_envelopes(Channel* channel, const Instrument* instrument);
// The key-off fade-out step shared by row and tick processing.
void channel_fadeout_step(Channel* channel, const Instrument* instrument);
// The auto-vibrato waveform at position 0..255, within -64..64: type 0 sine, 1 square, 2 falling
// and 3 rising saw; types above 3 add nothing.
int32_t autovibrato_wave(uint8_t type, int32_t p);
// Adds the instrument's auto-vibrato to period_offset and advances it.
void channel_autovibrato(Channel* channel, const Instrument* instrument);

}  // namespace dravo
