// The XM effect set: each effect's row-tick and later-tick action, the volume column's
// row-tick and later-tick actions, and the oscillators and slides that several effects share.
#pragma once

#include <cstdint>

#include "replay/channel.h"
#include "replay/replayer.h"

namespace dravo {

// What one row pass carries from channel to channel, and what it kept of one channel.
struct RowPass {
    const Song* song;     // the song the row is of, for Bxx and Dxx
    int32_t rate;         // the output rate, for Fxx's tick length
    bool jump_seen;       // a Bxx earlier in this row set the order
    int32_t kept_volume;  // the channel's volume, period and panning before this row, for EDx
    int32_t kept_period;
    int32_t kept_panning;
};

// The effect's tick-0 action (the row pass calls it after the fade-out step).
void effect_row_tick(Replayer* replayer, Channel* channel, const Cell* cell, const Instrument* instrument, const Sample* sample,
                     RowPass* pass);
// The effect's tick-0 action where it decides the song's timing (position jump, pattern break,
// speed and tempo, pattern loop, pattern delay), the same as effect_row_tick's; nothing for the
// others.
void effect_row_timing(Replayer* replayer, Channel* channel, const Cell* cell, RowPass* pass);
// The effect's action on a later tick.
void effect_later_tick(Replayer* replayer, Channel* channel, const Cell* cell, const Instrument* instrument,
                       const Sample* sample);
// The volume-column byte's row-tick action (also used when a delayed note starts), and its
// action on a later tick.
void channel_volume_column(Channel* channel, uint8_t volume);
void volume_column_later_tick(Channel* channel, uint8_t volume);

// Magnitude 0..256 of a vibrato or tremolo phase (-32..31): waveform 0 sine, 1 ramp, else square.
int32_t oscillator_magnitude(uint8_t waveform, int8_t phase);

void channel_tone_portamento(Channel* channel);
// Sets period_offset from the vibrato phase; does not move the phase.
void channel_vibrato(Channel* channel);
// Advances the vibrato phase by its speed, wrapping into -32..31.
void channel_vibrato_advance(Channel* channel);
// Sets volume_offset from the tremolo phase and advances the phase.
void channel_tremolo(Channel* channel);
void channel_tremor(Channel* channel);

}  // namespace dravo
