#include "replay/channel.h"

Channel channel_table[CHANNEL_COUNT];

void channel_reset_instrument(Channel* channel, const Sample* sample) {
    channel->volume = sample->volume;
    channel->panning = sample->panning;
    // the 16.16 envelope values are left as they were: the first step sets them from point 0
    channel->volume_env_value = 64;
    channel->volume_env_point = 0;
    channel->volume_env_tick = 0;
    channel->volume_env_step = 0;
    channel->volume_env_done = 0;
    channel->panning_env_value = 32;
    channel->panning_env_point = 0;
    channel->panning_env_tick = 0;
    channel->panning_env_step = 0;
    channel->panning_env_done = 0;
    channel->key_off = 0;
    channel->fadeout_volume = 65536;
    channel->autovibrato_sweep_counter = 0;
    channel->autovibrato_position = 0;
    // a waveform-control nibble of 4 or more keeps the oscillator's phase
    if ((channel->waveform_control & 0x0F) < 4) channel->vibrato_position = 0;
    if ((channel->waveform_control >> 4) < 4) channel->tremolo_position = 0;
    channel->update_flags |= UPDATE_VOLUME | UPDATE_PANNING;
    channel->tremor_counter = 0;
}
