#include "replay/voice_update.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "replay/ft2.h"
#include "replay/ft2_tables.h"

namespace dravo {

namespace {

// 255 / 2^35 exactly: voice volume 255 (unity on one side) for volume, envelope and fade-out at
// full and global volume 64, scaled by 255 / 256
constexpr double voice_volume_scale = static_cast<double>(7.4214768e-9f);
// 1/768 in single precision: one octave per 768 period units
constexpr double octave_per_period = static_cast<double>(0.0013020834f);
constexpr int32_t middle_period = 4608;  // plays at base_frequency
constexpr double base_frequency = 8363.0;
constexpr int32_t lowest_frequency = 100;

// The note start: on the channel's voice when it is idle, else on the partner voice, with
// the old record left to fade out where it is.
void start_note(Voice* voices, Channel* channel, const Sample* sample) {
    Voice* old_voice = &voices[channel->voice];
    if (old_voice->sample != voice_idle) {
        const int32_t partner = channel->voice ^ CHANNEL_VOICES;  // i + 32, or i - 32 for a partner
        // the copy carries the start offset, step, gains and targets the old record held
        voices[partner] = *old_voice;
        voices[partner].index = static_cast<uint16_t>(partner);
        old_voice->volume = 0;
        old_voice->mix_volume = 0;
        old_voice->target_left = 0;
        old_voice->target_right = 0;
        channel->voice = static_cast<uint8_t>(partner);
    }
    Voice* voice = &voices[channel->voice];
    voice->sample = sample->number;
    if (voice->start_offset >= sample->loop_start + sample->loop_length) voice->start_offset = 0;
    voice->position = static_cast<int32_t>(voice->start_offset);
    voice->position_fraction = 0;
    voice->direction = DIRECTION_FORWARD;
    voice->start_offset = 0;
    // the mixer raises the gains from silence over ramp_frames
    voice->current_left = 0;
    voice->current_right = 0;
    voice->ramp_remaining = 0;
}

// The side gains the mixer ramps toward: the left side gets mix_panning/255 of the volume, so
// 255 is hard left (plays differently from FT2, where 255 is hard right: DIFFERENCE_PANNING_MIRRORED).
void set_gain_targets(Voice* voice) {
    voice->target_left = voice->mix_panning * voice->mix_volume / 255;
    voice->target_right = (255 - voice->mix_panning) * voice->mix_volume / 255;
}

void set_volume(Voice* voice, const Channel* channel, int32_t global_volume) {
    // exact in double for every value that occurs, formed in this order
    const double scaled = static_cast<double>(channel->volume + channel->volume_offset) *
                          channel->volume_env.value * channel->fadeout_volume * global_volume *
                          voice_volume_scale;
    const int32_t volume = static_cast<int32_t>(std::nearbyint(scaled));  // ties to even: 127.5 gives 128
    voice->volume = volume;
    voice->mix_volume = volume;
    set_gain_targets(voice);
}

void set_panning(Voice* voice, const Channel* channel) {
    // the envelope swings the panning by whole multiples of m: 4 at the centre, 0 at the edges
    const int32_t m = (128 - std::abs(channel->panning - 128)) / 32;
    int32_t panning = channel->panning + m * (channel->panning_env.value - 32);
    if (panning < 0) panning = 0;
    if (panning > 255) panning = 255;
    voice->panning = panning;
    voice->mix_panning = panning;
    set_gain_targets(voice);
}

void set_frequency(Voice* voice, const Channel* channel, int32_t output_rate) {
    const float octaves = static_cast<float>(
        static_cast<double>(middle_period - channel->period + channel->period_offset) * octave_per_period);
    const double hz = std::nearbyint(static_cast<double>(exp2_float(octaves)) * base_frequency);
    // a wrapped note with arpeggio or vibrato on top can ask for more than 2^31 Hz
    const int32_t frequency = hz < INT32_MAX ? static_cast<int32_t>(hz) : INT32_MAX;
    voice->frequency = frequency;
    // plays differently from FT2: a pitch slid below 100 Hz plays on at 100 Hz (DIFFERENCE_FREQUENCY_FLOOR)
    const uint32_t f = static_cast<uint32_t>(frequency < lowest_frequency ? lowest_frequency : frequency);
    const uint32_t rate = static_cast<uint32_t>(output_rate);
    voice->step_whole = static_cast<int32_t>(f / rate);
    voice->step_fraction = static_cast<uint32_t>((static_cast<uint64_t>(f % rate) << 32) / rate);
}

// A step of 32.32 samples a frame from a frequency in Hz, at least 2^-32: a voice never stands.
void set_step(Voice* voice, uint64_t step) {
    if (step == 0) step = 1;
    voice->step_whole = static_cast<int32_t>(step >> 32);
    voice->step_fraction = static_cast<uint32_t>(step);
}

// FT2's periods, without the design's 100 Hz floor (DIFFERENCE_FREQUENCY_FLOOR): on the linear
// table as the design's are, on the Amiga table 1712 * 8363 Hz over the period
// (DIFFERENCE_AMIGA_TABLE).
void ft2_set_frequency(Voice* voice, const Song* song, int32_t period, int32_t output_rate) {
    constexpr uint64_t amiga_clock = 1712 * 8363;
    const auto rate = static_cast<uint64_t>(output_rate);
    if (period <= 0) {
        voice->frequency = 0;
        set_step(voice, 0);
        return;
    }
    if (song_uses_amiga_table && song->frequency_table == FREQUENCY_AMIGA) {
        const auto divisor = static_cast<uint64_t>(period);
        voice->frequency = static_cast<int32_t>((amiga_clock + divisor / 2) / divisor);
        set_step(voice, (amiga_clock << 32) / (divisor * rate));
        return;
    }
    const float octaves = static_cast<float>(static_cast<double>(middle_period - period) * octave_per_period);
    const double hz = std::nearbyint(static_cast<double>(exp2_float(octaves)) * base_frequency);
    const auto f = static_cast<uint64_t>(hz < INT32_MAX ? hz : INT32_MAX);
    voice->frequency = static_cast<int32_t>(f);
    set_step(voice, ((f / rate) << 32) + (((f % rate) << 32) / rate));
}

// FT2's gains: its 16-bit final volume shared out by the square-root panning law, 0 left to 255
// right (DIFFERENCE_PANNING_LAW, DIFFERENCE_PANNING_MIRRORED); a full volume at either edge is
// half of unity on its side, as the design's volume 64 at global volume 64.
void ft2_set_gains(Voice* voice, const Channel* channel) {
    const uint64_t volume = channel->final_volume;
    const int32_t panning = channel->final_panning;
    voice->volume = voice->mix_volume = channel->final_volume;
    voice->panning = voice->mix_panning = panning;
    voice->target_left = static_cast<int32_t>((volume * ft2_panning_share(256 - panning) * 255 + (uint64_t{1} << 32)) >> 33);
    voice->target_right = static_cast<int32_t>((volume * ft2_panning_share(panning) * 255 + (uint64_t{1} << 32)) >> 33);
}

}  // namespace

void ft2_update_voice(Replayer* replayer, Channel* channel, const Sample* sample, const Song* song, int32_t rate) {
    if (channel->update_flags & UPDATE_TRIGGER) {
        // an offset past the sample's end leaves it silent (DIFFERENCE_SAMPLE_OFFSET_PAST_END)
        const uint32_t end = sample->loop_start + sample->loop_length;
        const bool past_end = channel->sample_start >= end;
        replayer->mixer.voices[channel->voice].start_offset = past_end ? 0 : channel->sample_start;
        start_note(replayer->mixer.voices, channel, sample);
        if (past_end) replayer->mixer.voices[channel->voice].sample = voice_idle;
    }
    Voice* voice = &replayer->mixer.voices[channel->voice];
    ft2_set_gains(voice, channel);
    if (channel->final_period != 0 || (channel->update_flags & UPDATE_FREQUENCY))
        ft2_set_frequency(voice, song, channel->final_period, rate);
}

float exp2_float(float x) {
    // x is a period difference over 768, far inside int32: the conversion truncates as trunc()
    const int32_t whole = static_cast<int32_t>(x);
    const float fraction = x - static_cast<float>(whole);  // exact, and of the same sign as x
    // 2^whole, exact: beyond +-200 the single-precision result is infinite or 0 either way,
    // as ldexp() would give it
    const int32_t exponent = std::clamp(whole, -200, 200);
    // (the builtin: the browser build's C++ library has no std::bit_cast)
    const double scale = __builtin_bit_cast(double, static_cast<uint64_t>(exponent + 1023) << 52);
    return static_cast<float>(std::exp2(static_cast<double>(fraction)) * scale);
}

void channel_update_voice(Replayer* replayer, Channel* channel, const Sample* sample, int32_t rate) {
    if (channel->period + channel->period_offset == 0) channel->update_flags &= ~UPDATE_FREQUENCY;
    const uint8_t flags = channel->update_flags;
    if (flags & UPDATE_TRIGGER) start_note(replayer->mixer.voices, channel, sample);
    Voice* voice = &replayer->mixer.voices[channel->voice];
    if (flags & UPDATE_VOLUME) set_volume(voice, channel, replayer->global_volume);
    if (flags & UPDATE_PANNING) set_panning(voice, channel);
    if (flags & UPDATE_FREQUENCY) set_frequency(voice, channel, rate);
    if (flags & UPDATE_REWIND) {
        voice->position = 0;
        voice->position_fraction = 0;
        voice->start_offset = 0;
        // a voice going backward through a ping-pong loop would otherwise read before its data
        voice->direction = DIRECTION_FORWARD;
    }
}

}  // namespace dravo
