// Envelopes, fade-out and auto-vibrato: the per-tick steps shared by the row tick and the later
// ticks.
#pragma once

#include <cstdint>

#include "replay/channel.h"
#include "song/song.h"

// One tick of a volume or panning envelope; the six channel fields are updated in place.
void channel_envelope_step(Channel* channel, int32_t* point, int32_t* clock, int32_t* value, int32_t* fixed,
                           uint8_t* done, int32_t* step, uint8_t flags, uint8_t point_count,
                           const EnvelopePoint* points, uint8_t loop_end, uint8_t loop_start,
                           uint8_t sustain_point, uint8_t update_bit);
// Steps the volume and then the panning envelope of the instrument, each when it is on and
// not yet done.
void channel_step_envelopes(Channel* channel, const Instrument* instrument);
// The key-off fade-out step shared by row and tick processing.
void channel_fadeout_step(Channel* channel, const Instrument* instrument);
// Adds the instrument's auto-vibrato to period_offset and advances it.
void channel_autovibrato(Channel* channel, const Instrument* instrument);
