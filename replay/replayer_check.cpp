#include "replay/replayer_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace dravo {

namespace {

// Bounds no play reaches, well inside int32 arithmetic.
constexpr int32_t period_limit = 1 << 20;
constexpr int32_t level_limit = 1 << 20;
constexpr int32_t envelope_fixed_limit = 1 << 24;

struct Check {
    char* reason;
    size_t size;
    bool ok = true;
    bool in(int64_t value, int64_t low, int64_t high, const char* what, int32_t index = -1) {
        if (!ok || (value >= low && value <= high)) return ok;
        if (index >= 0) {
            std::snprintf(reason, size, "%s of channel or voice %d is %lld, outside %lld..%lld", what, index,
                          static_cast<long long>(value), static_cast<long long>(low), static_cast<long long>(high));
        } else {
            std::snprintf(reason, size, "%s is %lld, outside %lld..%lld", what, static_cast<long long>(value),
                          static_cast<long long>(low), static_cast<long long>(high));
        }
        ok = false;
        return false;
    }
};

void check_envelope(Check* c, const EnvelopeState& e, int32_t i, const char* what) {
    c->in(e.point, 0, 12, what, i);
    c->in(e.tick, -1, 1 << 30, what, i);
    c->in(e.fixed, -envelope_fixed_limit, envelope_fixed_limit, what, i);
    c->in(e.step, -envelope_fixed_limit, envelope_fixed_limit, what, i);
    c->in(e.value, -level_limit, level_limit, what, i);
    c->in(e.done, 0, 1, what, i);
}

// The sample a number names, or null where the song has none by it.
const Sample* sample_of(const Song* song, uint16_t number) {
    if (number == stand_in_sample_number) return &stand_in_sample;
    const uint16_t instrument = number / sample_slots, slot = number % sample_slots;
    if (instrument >= song->instrument_count) return nullptr;
    const Instrument& owner = song->instruments[instrument];
    return slot < owner.sample_count ? owner.samples[slot] : nullptr;
}

void check_voice(Check* c, const Voice& v, int32_t k, const Song* song, const Timing& timing) {
    // an idle voice's gains too: the next note starts from them
    c->in(v.index, k, k, "a voice's slot", k);
    c->in(v.target_left, 0, 1 << 16, "a voice's gain", k);
    c->in(v.target_right, 0, 1 << 16, "a voice's gain", k);
    c->in(v.ramp_target_left, 0, 1 << 16, "a voice's gain", k);
    c->in(v.ramp_target_right, 0, 1 << 16, "a voice's gain", k);
    c->in(v.current_left, 0, 1 << 24, "a voice's gain", k);
    c->in(v.current_right, 0, 1 << 24, "a voice's gain", k);
    c->in(v.ramp_remaining, 0, timing.ramp_frames, "a voice's ramp", k);
    c->in(v.mix_volume, 0, 1 << 16, "a voice's volume", k);
    c->in(v.mix_panning, 0, 255, "a voice's panning", k);
    c->in(v.step_whole, 0, 1 << 16, "a voice's step", k);
    c->in(v.direction, 0, DIRECTION_BACKWARD, "a voice's direction", k);
    if (c->ok && !(std::fabs(v.ramp_step_left) <= 2.0f && std::fabs(v.ramp_step_right) <= 2.0f)) {
        std::snprintf(c->reason, c->size, "voice %d ramps its gain by more than it has", k);
        c->ok = false;
    }
    if (!c->ok || v.sample == voice_idle) return;
    const Sample* sample = sample_of(song, v.sample);
    if (sample == nullptr) {
        std::snprintf(c->reason, c->size, "voice %d plays sample number %u, which the song does not have", k,
                      static_cast<unsigned>(v.sample));
        c->ok = false;
        return;
    }
    c->in(v.start_offset, 0, sample->length, "a voice's start offset", k);
    if (!c->ok || sample->data == nullptr) return;
    const bool pingpong = (sample->loop_mode & LOOP_PINGPONG) != 0;
    c->in(v.direction, DIRECTION_FORWARD, pingpong ? DIRECTION_BACKWARD : DIRECTION_FORWARD, "a voice's direction", k);
    if (c->ok && v.step_whole == 0 && v.step_fraction == 0) {
        std::snprintf(c->reason, c->size, "voice %d does not move", k);
        c->ok = false;
    }
    const int64_t below = pingpong && sample->loop_start == 0 ? -1 : 0;
    c->in(v.position, below, static_cast<int64_t>(sample->length) - 1, "a voice's position", k);
}

}  // namespace

bool replayer_check(const Replayer* r, const Song* song, const Timing& timing, char* reason, size_t reason_size) {
    Check c{reason, reason_size};
    const int32_t orders = song->song_length;
    c.in(r->order_position, 0, orders - 1, "the order position");
    c.in(r->next_order, -1, orders - 1, "the next order position");
    c.in(r->row, 0, 255, "the row");
    c.in(r->next_row, -1, 255, "the next row");
    c.in(r->processed_row, 0, 255, "the row played");
    c.in(r->tick, 0, 1 << 16, "the tick");
    c.in(r->speed, 0, 1 << 16, "the speed");
    c.in(r->bpm, 0, 255, "the tempo");
    c.in(r->pattern_delay_ticks, 0, 1 << 16, "the pattern delay");
    c.in(r->global_volume, 0, 1024, "the global volume");
    c.in(r->frames_per_tick, 0, 4 * timing.rate, "the tick's length");
    c.in(r->tick_frames_left, -1, 4 * timing.rate, "the frames left of the tick");
    c.in(r->pass, 0, INT32_MAX - 1, "the pass");
    // the flags as bytes: a bool of any other value than 0 and 1 may not even be read
    uint8_t flags[2];
    std::memcpy(&flags[0], &r->wrap_planned, 1);
    std::memcpy(&flags[1], &r->ended, 1);
    c.in(flags[0], 0, 1, "the wrap");
    c.in(flags[1], 0, 1, "the end");
    c.in(r->break_row, 0, 255, "the break row");
    c.in(r->jump_target, -1, 255, "the jump target");
    c.in(r->pattern_delay, 0, 16, "the pattern delay");
    c.in(r->pattern_delay_left, 0, 16, "the pattern delay left");
    c.in(r->break_flag, 0, 1, "the break flag");
    c.in(r->jump_flag, 0, 1, "the jump flag");
    for (int32_t k = orders * 256 / 32; k < 256 * 256 / 32 && c.ok; ++k)
        c.in(r->played_rows[k], 0, 0, "a row played beyond the order list");
    for (int32_t i = 0; i < CHANNEL_COUNT && c.ok; ++i) {
        const Channel& ch = r->channels[i];
        if (!c.ok) break;
        if (ch.voice != i && ch.voice != i + CHANNEL_VOICES) c.in(ch.voice, i, i, "the voice", i);
        c.in(ch.note, 0, 95, "the note", i);
        c.in(ch.note_number, 0, 97, "the note number", i);
        c.in(ch.key_off, 0, 1, "the key-off", i);
        check_envelope(&c, ch.volume_env, i, "the volume envelope");
        check_envelope(&c, ch.panning_env, i, "the panning envelope");
        const int32_t periods[] = {ch.period, ch.period_offset, ch.note_period, ch.porta_target_period,
                                   ch.out_period, ch.final_period};
        for (const int32_t period : periods) c.in(period, -period_limit, period_limit, "a period", i);
        const int32_t levels[] = {ch.volume, ch.panning, ch.volume_offset, ch.fadeout_volume, ch.out_volume,
                                  ch.old_volume, ch.old_panning, ch.autovibrato_sweep_counter};
        for (const int32_t level : levels) c.in(level, -level_limit, level_limit, "a level", i);
        c.in(ch.autovibrato_position, 0, 255, "the auto-vibrato's position", i);
        c.in(ch.sample_offset_memory, 0, 255, "the sample offset", i);
        c.in(ch.sample_start, 0, 255 * 256, "the sample start", i);
        c.in(ch.loop_start_row, 0, 255, "the pattern loop's row", i);
        c.in(ch.loop_counter, 0, 15, "the pattern loop's count", i);
        c.in(ch.row_cell.note, 0, 97, "the cell's note", i);
        c.in(ch.porta_direction, 0, 2, "the portamento's direction", i);
        c.in(ch.glissando, 0, 1, "the glissando", i);
    }
    for (int32_t k = 0; k < VOICE_COUNT && c.ok; ++k) check_voice(&c, r->mixer.voices[k], k, song, timing);
    return c.ok;
}

}  // namespace dravo
