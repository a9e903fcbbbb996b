#include "replay/envelope.h"

#include "song/song_uses.h"

namespace dravo {

namespace {

// The 16.16 change per tick from one point to the next, truncated toward zero, so between points
// the value runs up to one unit below the line; 0 between two points on the same tick.
int32_t segment_step(const EnvelopePoint& from, const EnvelopePoint& to) {
    const int32_t ticks = to.tick - from.tick;
    return ticks == 0 ? 0 : (to.value - from.value) * 65536 / ticks;
}

}  // namespace

void envelope_restart(EnvelopeState* state, int32_t value) {
    // the 16.16 value is left as it was: the first step sets it from point 0
    state->value = value;
    state->point = 0;
    state->tick = 0;
    state->step = 0;
    state->done = 0;
}

void envelope_step(EnvelopeState* state, const InstrumentEnvelope& envelope, bool key_off) {
    const EnvelopePoint* points = envelope.points;
    int32_t k = state->point;
    if (k >= envelope.point_count) {
        state->value = state->fixed >> 16;
        state->tick += 1;
        return;
    }
    // Between two points. Ticks that fail to rise would let the clock run past a point and
    // slide on forever; below-the-point keeps such data at the point's value instead.
    if (state->tick < points[k].tick) {
        state->fixed += state->step;
        state->value = state->fixed >> 16;  // arithmetic: a fraction below zero rounds down
        state->tick += 1;
        return;
    }
    // the loop jump is taken before the end and sustain tests
    constexpr bool loops = song_uses_volume_loop || song_uses_panning_loop;
    constexpr bool sustains = song_uses_volume_sustain || song_uses_panning_sustain;
    if (loops && (envelope.flags & ENVELOPE_LOOP) && k == envelope.loop_end) {
        k = envelope.loop_start;
        state->point = k;
        state->tick = points[k].tick;
    }
    if (k == envelope.point_count - 1) {
        state->value = points[k].value;
        state->done = 1;
        return;
    }
    if (sustains && (envelope.flags & ENVELOPE_SUSTAIN) && k == envelope.sustain_point && !key_off) {
        state->value = points[k].value;  // the clock stands: the next tick meets this point again
        return;
    }
    state->step = segment_step(points[k], points[k + 1]);
    state->fixed = points[k].value * 65536;
    state->value = points[k].value;
    state->point = k + 1;
    state->tick += 1;
}

void envelope_set_position(EnvelopeState* state, const InstrumentEnvelope& envelope, int32_t t) {
    const int32_t count = envelope.point_count;
    const EnvelopePoint* points = envelope.points;
    int32_t j = 0;
    while (j <= count - 2 && t > points[j + 1].tick) ++j;
    if (j > count - 2) {
        state->point = count - 1;
        state->value = points[count - 1].value;
        state->done = 1;
        return;
    }
    const EnvelopePoint& from = points[j];
    // Only a first point after tick 0 lies beyond t: the envelope waits at it, as after a reset.
    // Placed before it, the clock would step the segment for longer than it lasts.
    if (t < from.tick) t = from.tick;
    const int32_t step = segment_step(from, points[j + 1]);
    state->done = 0;
    state->tick = t;
    state->step = step;
    state->point = j + 1;
    state->fixed = from.value * 65536 + (t - from.tick) * step;
    state->value = state->fixed >> 16;
}

void channel_step_envelopes(Channel* channel, const Instrument* instrument) {
    const bool key_off = channel->key_off != 0;
    // an intro build for a song without envelopes leaves their stepping out
    if (song_uses_volume_envelope && (instrument->volume_envelope_flags & ENVELOPE_ON) &&
        !channel->volume_env.done) {
        envelope_step(&channel->volume_env, envelope_of_volume(*instrument), key_off);
        channel->update_flags |= UPDATE_VOLUME;
    }
    if (song_uses_panning_envelope && (instrument->panning_envelope_flags & ENVELOPE_ON) &&
        !channel->panning_env.done) {
        envelope_step(&channel->panning_env, envelope_of_panning(*instrument), key_off);
        channel->update_flags |= UPDATE_PANNING;
    }
}

void channel_fadeout_step(Channel* channel, const Instrument* instrument) {
    if (!channel->key_off) return;
    if constexpr (song_uses_fadeout) {
        channel->fadeout_volume -= instrument->fadeout;
        if (channel->fadeout_volume < 0) channel->fadeout_volume = 0;
    }
    // with or without a fade-out, a released note hears every tick's global volume
    channel->update_flags |= UPDATE_VOLUME;
}

namespace {

// nearbyint(sin(p * 0.024543688f) * 64) for p 0..64, the scale 3.141592 / 128 in single precision
// (a little below pi / 128), ties to even. The other positions mirror these
// (ReplayEnvelope.AutoVibratoSineTableIsTheFormula checks all 256).
constexpr int8_t autovibrato_sine_quarter[65] = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23, 24, 26, 27, 29, 30, 32,
    33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    56, 57, 58, 59, 59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64, 64};

}  // namespace

int32_t autovibrato_wave(uint8_t type, int32_t p) {
    switch (type) {
        case 0: {
            const int32_t q = p & 127;
            const int32_t magnitude = autovibrato_sine_quarter[q <= 64 ? q : 128 - q];
            return (p & 128) != 0 ? -magnitude : magnitude;
        }
        case 1: return p < 128 ? 64 : -64;
        case 2: return (128 - (p + 128) % 256) >> 1;
        case 3: return (128 - (384 - p) % 256) >> 1;
        default: return 0;
    }
}

void channel_autovibrato(Channel* channel, const Instrument* instrument) {
    // without an auto-vibrato in the song, the voice's pitch is still worked out again every tick
    if constexpr (!song_uses_autovibrato) {
        channel->update_flags |= UPDATE_FREQUENCY;
        return;
    }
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

}  // namespace dravo
