// Per-channel replay state and the update bits through which row and tick processing tell the
// voice update what to push to the mixer voice.
#pragma once

#include <cstdint>

#include "mixer/voice.h"
#include "song/song.h"

enum : uint8_t {
    UPDATE_FREQUENCY = 0x01,
    UPDATE_VOLUME = 0x02,
    UPDATE_PANNING = 0x04,
    UPDATE_TRIGGER = 0x08,
    UPDATE_REWIND = 0x20,
};

// The channels are part of a player's state, which is copied, compared and packed byte for byte:
// no padding, no pointers (the 32-bit fields first, then the bytes).
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wpadded"

// Where one of a channel's envelopes stands; stepped once per tick by envelope_step
// (replay/envelope.h).
struct EnvelopeState {
    int32_t tick;   // the clock; it stands while the envelope holds at its sustain point or has ended
    int32_t point;  // the point being approached: the next segment, hold, loop jump or end starts there
    int32_t fixed;  // 16.16
    int32_t value;  // fixed >> 16 (arithmetic) between points, the point's own value at a point
    int32_t step;   // 16.16 change per tick on the current segment
    int32_t done;   // 1: the last point is reached, no further steps until the next instrument reset
};

struct Channel {
    int32_t period;
    int32_t volume;
    int32_t panning;
    int32_t volume_offset;
    int32_t period_offset;
    EnvelopeState volume_env;   // value 0..64, scaling the voice volume
    EnvelopeState panning_env;  // value 0..64, 32 leaving the panning where it is
    int32_t fadeout_volume;
    int32_t autovibrato_position;
    int32_t autovibrato_sweep_counter;
    int32_t note_period;
    int32_t sample_offset_memory;
    int32_t porta_target_period;
    int32_t loop_start_row;
    int32_t loop_counter;
    uint8_t note;  // 0-based note of the last note cell
    uint8_t update_flags;
    uint8_t voice;  // the mixer voice it plays on: its own index i, or its partner's, i + 32
    uint8_t key_off;
    uint8_t instrument_index;  // 0-based
    uint8_t previous_effect;
    uint8_t porta_down_memory;
    uint8_t porta_up_memory;
    uint8_t extra_fine_porta_down_memory;
    uint8_t extra_fine_porta_up_memory;
    uint8_t volume_slide_memory;
    uint8_t panning_slide_memory;
    uint8_t retrig_volume_mode;
    uint8_t retrig_interval;
    uint8_t tone_porta_speed;
    int8_t vibrato_position;
    uint8_t vibrato_speed;
    uint8_t vibrato_depth;
    int8_t tremolo_position;
    uint8_t tremolo_speed;
    uint8_t tremolo_depth;
    uint8_t tremor_counter;
    uint8_t tremor_on_ticks;
    uint8_t tremor_off_ticks;
    uint8_t waveform_control;
    uint8_t fine_volume_slide_memory;
    uint8_t fine_porta_up_memory;
    uint8_t fine_porta_down_memory;
};

#pragma GCC diagnostic pop

enum : int32_t { CHANNEL_COUNT = 32 };

// Restarts volume, panning, envelopes, fade-out and auto-vibrato from the sample (or the
// stand-in). Never starts a note by itself.
void channel_reset_instrument(Channel* channel, const Sample* sample);
