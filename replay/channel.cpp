/*
 * Puts a channel back to an instrument's starting state when a sample takes over, and flags the
 * new volume and panning for the voice update.
 */
#include "replay/channel.h"

#include "replay/envelope.h"

namespace dravo {

void channel_reset_instrument(Channel* channel, const Sample* sample) {
    channel->volume = sample->volume;
    channel->panning = sample->panning;
    envelope_restart(&channel->volume_env, 64);
    envelope_restart(&channel->panning_env, 32);
    channel->key_off = 0;
    // 65536 is a full, unfaded volume.
    channel->fadeout_volume = 65536;
    channel->autovibrato_sweep_counter = 0;
    channel->autovibrato_position = 0;
    // a waveform-control nibble of 4 or more keeps the oscillator's phase
    if ((channel->waveform_control & 0x0F) < 4) channel->vibrato_position = 0;
    if ((channel->waveform_control >> 4) < 4) channel->tremolo_position = 0;
    // Tells the voice update to push the sample's volume and panning to the mixer voice.
    channel->update_flags |= UPDATE_VOLUME | UPDATE_PANNING;
    channel->tremor_counter = 0;
}

}  // namespace dravo
