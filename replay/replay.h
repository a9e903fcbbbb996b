// The replayer: the tick-driven sequencer, row (tick 0) and later-tick processing, envelopes,
// fade-out, auto-vibrato and the hand-over of each channel to its mixer voice.
#pragma once

#include <cstdint>

#include "replay/channel.h"
#include "song/song.h"

// The song's tick handler: row tick or later tick, then the tick and row advance.
void sequencer_tick(Song* song);
// Records the tempo and sets frames_per_tick from it at output_rate.
void song_set_bpm(Song* song, int32_t bpm);

// Tick 0 of a row: notes, instruments, volume column, key-off, envelopes, fade-out, effects.
void process_row(Song* song);
// Every later tick of a row, including the extra ticks of a pattern delay.
void process_tick_effects(Song* song);

// Resolves the channel's instrument and the sample its note maps to, falling back to
// empty_instrument and empty_sample.
void replay_resolve(const Song* song, const Channel* channel, Instrument** instrument, Sample** sample);

// The volume-column byte's row-tick meaning (also used when a delayed note starts).
void channel_volume_column(Channel* channel, uint8_t volume);

// One tick of a volume or panning envelope; the six channel fields are updated in place.
void channel_envelope_step(Channel* channel, int32_t* point, int32_t* clock, int32_t* value,
                           int32_t* fixed, uint8_t* done, int32_t* step, uint8_t flags,
                           uint8_t point_count, const EnvelopePoint* points, uint8_t loop_end,
                           uint8_t loop_start, uint8_t sustain_point, uint8_t update_bit);
// The key-off fade-out step shared by row and tick processing.
void channel_fadeout_step(Channel* channel, const Instrument* instrument);
// Adds the instrument's auto-vibrato to period_offset and advances it.
void channel_autovibrato(Channel* channel, const Instrument* instrument);
// Pushes to the channel's voice what update_flags asks for.
void channel_update_voice(Channel* channel, Sample* sample, const Song* song);
// 2 to a single-precision power, rounded to single precision.
float exp2_float(float x);
