#include "replay/envelope.h"

#include <cmath>

void channel_envelope_step(Channel* channel, int32_t* point, int32_t* clock, int32_t* value, int32_t* fixed,
                           uint8_t* done, int32_t* step, uint8_t flags, uint8_t point_count,
                           const EnvelopePoint* points, uint8_t loop_end, uint8_t loop_start,
                           uint8_t sustain_point, uint8_t update_bit) {
    channel->update_flags |= update_bit;
    int32_t k = *point;
    if (k >= point_count) {
        *value = *fixed >> 16;
        *clock += 1;
        return;
    }
    // Between two points. Ticks that fail to rise would let the clock run past a point and
    // slide on forever; below-the-point keeps such data at the point's value instead.
    if (*clock < points[k].tick) {
        *fixed += *step;
        *value = *fixed >> 16;  // arithmetic: a fraction below zero rounds down
        *clock += 1;
        return;
    }
    // the loop jump is taken before the end and sustain tests
    if ((flags & ENVELOPE_LOOP) && k == loop_end) {
        k = loop_start;
        *point = k;
        *clock = points[k].tick;
    }
    if (k == point_count - 1) {
        *value = points[k].value;
        *done = 1;
        return;
    }
    if ((flags & ENVELOPE_SUSTAIN) && k == sustain_point && !channel->key_off) {
        *value = points[k].value;  // the clock stands: the next tick meets this point again
        return;
    }
    const int32_t ticks = points[k + 1].tick - points[k].tick;
    // truncates toward zero, so between points the value runs up to one unit below the line
    *step = ticks == 0 ? 0 : (points[k + 1].value - points[k].value) * 65536 / ticks;
    *fixed = points[k].value * 65536;
    *value = points[k].value;
    *point = k + 1;
    *clock += 1;
}

void channel_step_envelopes(Channel* channel, const Instrument* instrument) {
    if ((instrument->volume_envelope_flags & ENVELOPE_ON) && !channel->volume_env_done)
        channel_envelope_step(channel, &channel->volume_env_point, &channel->volume_env_tick,
                              &channel->volume_env_value, &channel->volume_env_fixed,
                              &channel->volume_env_done, &channel->volume_env_step,
                              instrument->volume_envelope_flags, instrument->volume_point_count,
                              instrument->volume_envelope, instrument->volume_loop_end,
                              instrument->volume_loop_start, instrument->volume_sustain_point, UPDATE_VOLUME);
    if ((instrument->panning_envelope_flags & ENVELOPE_ON) && !channel->panning_env_done)
        channel_envelope_step(
            channel, &channel->panning_env_point, &channel->panning_env_tick, &channel->panning_env_value,
            &channel->panning_env_fixed, &channel->panning_env_done, &channel->panning_env_step,
            instrument->panning_envelope_flags, instrument->panning_point_count, instrument->panning_envelope,
            instrument->panning_loop_end, instrument->panning_loop_start, instrument->panning_sustain_point,
            UPDATE_PANNING);
}

void channel_fadeout_step(Channel* channel, const Instrument* instrument) {
    if (!channel->key_off) return;
    channel->fadeout_volume -= instrument->fadeout;
    if (channel->fadeout_volume < 0) channel->fadeout_volume = 0;
    channel->update_flags |= UPDATE_VOLUME;
}

namespace {

// 3.141592 / 128 in single precision, a little below pi / 128
constexpr double autovibrato_phase_scale = static_cast<double>(0.024543688f);

// The auto-vibrato waveform at phase 0..255, within -64..64. Types above 3 add nothing.
int32_t autovibrato_wave(uint8_t type, int32_t p) {
    switch (type) {
        case 0: return static_cast<int32_t>(std::nearbyint(std::sin(p * autovibrato_phase_scale) * 64.0));
        case 1: return p < 128 ? 64 : -64;
        case 2: return (128 - (p + 128) % 256) >> 1;
        case 3: return (128 - (384 - p) % 256) >> 1;
        default: return 0;
    }
}

}  // namespace

void channel_autovibrato(Channel* channel, const Instrument* instrument) {
    int32_t amplitude =
        autovibrato_wave(instrument->vibrato_type, channel->autovibrato_position) * instrument->vibrato_depth;
    if (instrument->vibrato_sweep != 0)
        amplitude = channel->autovibrato_sweep_counter * amplitude / instrument->vibrato_sweep;
    channel->period_offset += amplitude >> 6;  // arithmetic: -1 >> 6 is -1
    channel->autovibrato_sweep_counter += 1;
    if (channel->autovibrato_sweep_counter > instrument->vibrato_sweep)
        channel->autovibrato_sweep_counter = instrument->vibrato_sweep;
    channel->autovibrato_position += instrument->vibrato_rate;
    if (channel->autovibrato_position > 255) channel->autovibrato_position -= 256;
    channel->update_flags |= UPDATE_FREQUENCY;
}
