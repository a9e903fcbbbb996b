// Per-channel replay state and the update bits through which row and tick processing tell the
// voice update what to push to the mixer voice.
#pragma once

#include <cstdint>

#include "mixer/voice.h"
#include "song/song.h"

namespace dravo {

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

    // What FastTracker 2's behaviour keeps of a channel besides (replay/ft2.h); 0 under dravo's own.
    // There period is FT2's real period, volume its real volume, panning its panning, key_off its
    // released note, fadeout_volume its fade-out (65536 full), the envelopes its envelope counters,
    // the vibrato and tremolo phases a quarter of its own. (The words first, then the halves, then
    // the cell and the bytes.)
    int32_t out_period;     // the period heard before the auto-vibrato: arpeggio and vibrato on it
    int32_t final_period;   // with the auto-vibrato
    int32_t out_volume;     // the volume heard: tremolo and tremor on it
    int32_t old_volume;     // the sounding sample's volume and panning, which an instrument
    int32_t old_panning;    // number alone restores
    uint32_t sample_start;  // 9xx's start for the next note
    uint16_t porta_speed;   // tone portamento, in period units a tick
    uint16_t final_volume;  // 0..65535: volume, envelope, fade-out and global volume
    uint16_t fadeout_speed;
    uint16_t autovibrato_sweep;  // the auto-vibrato's growth a tick (autovibrato_sweep_counter its depth)
    Cell row_cell;               // the cell the channel read last: a pattern delay plays it again
    uint8_t previous_parameter;  // previous_effect's parameter
    uint8_t note_number;         // the last note started, 1..96 (the note alone, without the sample's)
    uint8_t playing_instrument;  // the instrument of the note sounding, 0-based: an instrument number alone
    uint8_t playing_sample;      // does not change it; its sample slot
    int8_t relative_note;        // the sounding sample's
    int8_t fine_tune;            // the sounding note's: the sample's, or E5y's
    uint8_t porta_direction;     // 0 none, 1 the period rises to the target, 2 it falls
    uint8_t glissando;           // E3y: tone portamento in whole semitones
    uint8_t final_panning;       // 0 left .. 255 right, the envelope on it
    uint8_t fine_volume_down_memory;
    uint8_t global_slide_memory;
    uint8_t retrig_counter;
    uint8_t tremor_memory;
    uint8_t ft2_spare[2];  // (to a whole word)
};

#pragma GCC diagnostic pop

enum : int32_t { CHANNEL_COUNT = 32 };

// Restarts volume, panning, envelopes, fade-out and auto-vibrato from the sample (or the
// stand-in). Never starts a note by itself.
void channel_reset_instrument(Channel* channel, const Sample* sample);

}  // namespace dravo
