// FT2's fade-out, envelopes and auto-vibrato, run on every channel at every tick, and its Lxx. FT2
// steps an envelope with a counter that meets each point's tick and an 8.8 amplitude between
// points (DIFFERENCE_ENVELOPE_STEPS).
#include <algorithm>

#include "replay/ft2.h"
#include "replay/envelope.h"
#include "song/envelope.h"

namespace dravo {

namespace {

// One tick of an envelope: its counter (tick), point, 8.8 amplitude (fixed) and 8.8 change a tick
// (step), as FT2 keeps them in 16 bits. Returns the envelope's 8.8 value, 0..64 * 256.
int32_t envelope_tick(EnvelopeState* state, const InstrumentEnvelope& envelope, bool sustained) {
    const EnvelopePoint* points = envelope.points;
    bool interpolated = false;
    int32_t value = 0;
    int32_t point = state->point;
    state->tick = (state->tick + 1) & 0xFFFF;
    if (point < 12 && state->tick == points[point].tick) {
        state->fixed = (points[point].value << 8) & 0xFFFF;
        ++point;
        if (envelope.flags & ENVELOPE_LOOP) {
            --point;
            // the loop is left only at a held sustain point on it
            if (point == envelope.loop_end &&
                (!(envelope.flags & ENVELOPE_SUSTAIN) || point != envelope.sustain_point || sustained)) {
                point = envelope.loop_start;
                state->tick = points[point % 12].tick;
                state->fixed = (points[point % 12].value << 8) & 0xFFFF;
            }
            ++point;
        }
        if (point < envelope.point_count) {
            bool interpolate = true;
            if ((envelope.flags & ENVELOPE_SUSTAIN) && sustained && point - 1 == envelope.sustain_point) {
                --point;
                state->step = 0;
                interpolate = false;
            }
            if (interpolate) {
                state->point = point;
                state->step = 0;
                const EnvelopePoint& to = points[point % 12];
                const EnvelopePoint& from = points[(point - 1) % 12];
                if (to.tick > from.tick) {
                    state->step = static_cast<int16_t>(((to.value - from.value) * 256) / (to.tick - from.tick));
                    value = state->fixed;
                    interpolated = true;
                }
            }
        } else {
            state->step = 0;
        }
    }
    if (!interpolated) {
        state->fixed = (state->fixed + state->step) & 0xFFFF;
        value = state->fixed;
        if (value > 64 * 256) {
            value = value > 128 * 256 ? 64 * 256 : 0;
            state->step = 0;
        }
    }
    state->value = value >> 8;
    return value;
}

// Lxx on one envelope: the counter at xx - 1, the point and amplitude where FT2 puts them.
void set_position(EnvelopeState* state, const InstrumentEnvelope& envelope, uint8_t position) {
    const EnvelopePoint* points = envelope.points;
    state->tick = (position - 1) & 0xFFFF;
    int32_t point = 0;
    bool fixed_at_point = true;
    int32_t at = position;
    if (envelope.point_count > 1) {
        ++point;
        for (int32_t k = 0; k < envelope.point_count - 1; ++k) {
            if (at < points[point % 12].tick) {
                --point;
                at -= points[point % 12].tick;
                if (at == 0) {
                    fixed_at_point = false;
                    break;
                }
                if (points[(point + 1) % 12].tick <= points[point % 12].tick) {
                    fixed_at_point = true;
                    break;
                }
                state->step = static_cast<int16_t>(((points[(point + 1) % 12].value - points[point % 12].value) & 0xFF)
                                                   << 8) /
                              (points[(point + 1) % 12].tick - points[point % 12].tick);
                state->fixed = (state->step * (at - 1) + ((points[point % 12].value & 0xFF) << 8)) & 0xFFFF;
                ++point;
                fixed_at_point = false;
                break;
            }
            ++point;
        }
        if (fixed_at_point) --point;
    }
    if (fixed_at_point) {
        state->step = 0;
        state->fixed = ((points[point % 12].value & 0xFF) << 8) & 0xFFFF;
    }
    if (point >= envelope.point_count) point = std::max(envelope.point_count - 1, 0);
    state->point = point;
}

}  // namespace

void ft2_envelopes_and_vibrato(const Replayer* replayer, Channel* channel, const Instrument* instrument) {
    const bool sustained = channel->key_off == 0;
    // the fade-out runs from the key-off; at its end its speed goes too
    if (!sustained) {
        channel->update_flags |= UPDATE_VOLUME;
        if (channel->fadeout_volume >= channel->fadeout_speed) {
            channel->fadeout_volume -= channel->fadeout_speed;
        } else {
            channel->fadeout_volume = 0;
            channel->fadeout_speed = 0;
        }
    }
    // FT2's fade-out runs from 32768 with the stored speed: 65536 with the doubled one here
    const uint64_t fade = static_cast<uint64_t>(channel->fadeout_volume) / 2;
    uint64_t volume;
    if (instrument->volume_envelope_flags & ENVELOPE_ON) {
        const int32_t envelope = envelope_tick(&channel->volume_env, envelope_of_volume(*instrument), sustained);
        const uint64_t sides = static_cast<uint64_t>(replayer->global_volume) * static_cast<uint64_t>(channel->out_volume) * fade;
        volume = (sides * (static_cast<uint64_t>(envelope) << 7)) >> 32;
        channel->update_flags |= UPDATE_VOLUME;
    } else {
        volume = (static_cast<uint64_t>(replayer->global_volume) * static_cast<uint64_t>(channel->out_volume) * fade) >> 11;
    }
    channel->final_volume = static_cast<uint16_t>(std::min<uint64_t>(volume, 65535));

    if (instrument->panning_envelope_flags & ENVELOPE_ON) {
        const int32_t envelope =
            envelope_tick(&channel->panning_env, envelope_of_panning(*instrument), sustained) - 32 * 256;
        const int32_t room = 128 - std::abs(channel->panning - 128);
        channel->final_panning =
            static_cast<uint8_t>(channel->panning + static_cast<uint8_t>((static_cast<int16_t>(envelope) * room) >> 13));
        channel->update_flags |= UPDATE_PANNING;
    } else {
        channel->final_panning = static_cast<uint8_t>(channel->panning);
    }

    // the auto-vibrato: its phase moves first, its depth grows until the key-off (and falls back to
    // the sweep's step after it), FT2's own waves (DIFFERENCE_AUTO_VIBRATO)
    if (instrument->vibrato_depth > 0) {
        int32_t amplitude;
        if (channel->autovibrato_sweep > 0) {
            amplitude = channel->autovibrato_sweep;
            if (sustained) {
                amplitude = (amplitude + channel->autovibrato_sweep_counter) & 0xFFFF;
                if ((amplitude >> 8) > instrument->vibrato_depth) {
                    amplitude = instrument->vibrato_depth << 8;
                    channel->autovibrato_sweep = 0;
                }
                channel->autovibrato_sweep_counter = amplitude;
            }
        } else {
            amplitude = channel->autovibrato_sweep_counter;
        }
        channel->autovibrato_position = (channel->autovibrato_position + instrument->vibrato_rate) & 0xFF;
        const int32_t p = channel->autovibrato_position;
        int32_t wave;
        switch (instrument->vibrato_type) {
            case 1: wave = p > 127 ? 64 : -64; break;
            case 2: wave = (((p >> 1) + 64) & 127) - 64; break;
            case 3: wave = (((0 - (p >> 1)) + 64) & 127) - 64; break;
            default: wave = -autovibrato_wave(0, p); break;  // FT2's sine falls first
        }
        const auto offset = static_cast<int16_t>(((wave * 4) * static_cast<int16_t>(amplitude)) >> 16);
        auto period = static_cast<uint16_t>(channel->out_period + offset);
        if (period > 31999) period = 0;
        channel->final_period = period;
        channel->update_flags |= UPDATE_FREQUENCY;
    } else {
        channel->final_period = channel->out_period;
    }
    // the offsets as the design's channel states them, for a trace: the voice hears period -
    // period_offset and volume + volume_offset
    channel->period_offset = channel->period - channel->final_period;
    channel->volume_offset = channel->out_volume - channel->volume;
}

void ft2_set_envelope_position(Channel* channel, const Instrument* instrument, uint8_t position) {
    if (instrument->volume_envelope_flags & ENVELOPE_ON)
        set_position(&channel->volume_env, envelope_of_volume(*instrument), position);
    // the panning envelope moves where the volume envelope's sustain is on: FT2 reads the wrong
    // flag (DIFFERENCE_ENVELOPE_POSITION)
    if (instrument->volume_envelope_flags & ENVELOPE_SUSTAIN)
        set_position(&channel->panning_env, envelope_of_panning(*instrument), position);
}

}  // namespace dravo
