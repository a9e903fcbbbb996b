// FT2's later ticks: the volume column's and the effect's actions on every tick but a row's first,
// and on every tick of a pattern delay's extra plays, the first too.
#include <algorithm>

#include "replay/ft2.h"
#include "replay/ft2_tables.h"
#include "replay/voice_update.h"
#include "song/effect.h"

namespace dravo {

namespace {

constexpr int32_t highest_period = 31999;

// A nonzero parameter becomes the new memory and a zero one reuses it, so the result is always the
// last nonzero value given: A05 then A00 both slide by 0x05. Before any nonzero value, the result
// is whatever the memory already held.
uint8_t remembered(uint8_t* memory, uint8_t value) {
    if (value != 0) *memory = value;
    return *memory;
}

// The period of the note at or above `period` on the channel's finetune, moved by `semitones`: an
// arpeggio, or a glissando's tone portamento, snaps to the note table
// (DIFFERENCE_ARPEGGIO_FROM_THE_NOTE). A binary search over eight octaves, as FT2's.
int32_t relocate(const Song* song, const Channel* channel, int32_t period, int32_t semitones) {
    // The index space here is doubled table steps, so one semitone spans 32 (semitones << 5
    // below). The finetune becomes an offset added to positions that are masked to semitone
    // boundaries.
    const int32_t fine = ((channel->fine_tune >> 3) + 16) << 1;
    // Eight halvings are enough: the range covers 96 semitones, fewer than 2^7 boundaries.
    int32_t low = 0, high = 8 * 12 * 16 * 2;
    for (int k = 0; k < 8; ++k) {
        const int32_t middle = (((low + high) >> 1) & ~31) + fine;
        // The candidate is compared against the table period 8 table steps (half a semitone)
        // before it, and the index is clamped to the table.
        const int32_t index = std::clamp((middle - 16) >> 1, 0, ft2_period_count - 1);
        // A table period at or below `period` moves high down to this boundary; otherwise low
        // moves up. The result is then built from low.
        if (period >= ft2_note_period(song, index)) {
            high = (middle - fine) & ~31;
        } else {
            low = (middle - fine) & ~31;
        }
    }
    int32_t at = low + fine + (semitones << 5);
    if (at < 0) at = 0;
    // Past the top, at is pinned to 3102, table index 1551; below zero, it is pinned to 0.
    if (at >= (8 * 12 * 16 + 15) * 2 - 1) at = (8 * 12 * 16 + 15) * 2;
    return ft2_note_period(song, at >> 1);
}

// Direction 0 does nothing. Above 1, the period falls toward the target; at 1 it rises. Once the
// target is reached, the direction becomes 1, so later ticks add the speed and clamp straight
// back, holding the period at the target.
void tone_portamento(const Song* song, Channel* channel) {
    if (channel->porta_direction == 0) return;
    if (channel->porta_direction > 1) {
        channel->period -= channel->porta_speed;
        if (channel->period <= channel->porta_target_period) {
            channel->porta_direction = 1;
            channel->period = channel->porta_target_period;
        }
    } else {
        channel->period += channel->porta_speed;
        if (channel->period >= channel->porta_target_period) {
            channel->porta_direction = 1;
            channel->period = channel->porta_target_period;
        }
    }
    // Glissando snaps only the period heard; channel->period keeps sliding in fine steps, so the
    // next tick continues from the unsnapped value.
    channel->out_period = channel->glissando != 0 ? relocate(song, channel, channel->period, 0) : channel->period;
    channel->update_flags |= UPDATE_FREQUENCY;
}

// A nonzero high nibble wins and the low one is then ignored: 0x52 slides up by 5, 0x05 down by 5,
// within 0..64. The memory is shared by the combined effects 5xy and 6xy.
void volume_slide(Channel* channel, uint8_t parameter) {
    const uint8_t m = remembered(&channel->volume_slide_memory, parameter);
    if ((m & 0xF0) == 0) {
        channel->volume = std::max(channel->volume - m, 0);
    } else {
        channel->volume = std::min(channel->volume + (m >> 4), 64);
    }
    channel->out_volume = channel->volume;
    channel->update_flags |= UPDATE_VOLUME;
}

// FT2's own wave and depth: |sine| * 255 rounded down, times the depth over 32, to the period unit
// (DIFFERENCE_VIBRATO_WAVE)
int32_t wave(uint8_t waveform, int8_t phase, int8_t sign_phase) {
    // The low five bits give the step within half a cycle; the caller applies the sign from the
    // phase. For the ramp, step 4 gives 32 with a non-negative sign phase and 255 - 32 = 223 with
    // a negative one.
    const uint8_t step = static_cast<uint8_t>(phase & 31);
    switch (waveform & 3) {
        case 0: return ft2_vibrato_table[step];
        case 1: return sign_phase < 0 ? static_cast<uint8_t>(~(step * 8)) : static_cast<uint8_t>(step * 8);
        default: return 255;
    }
}

// Only out_period moves, so the base period is untouched: a square wave at depth 8 gives 255 * 8 /
// 32 = 63 above or below it. The phase is read before it advances, and it wraps into -32..31:
// position 28 at speed 8 becomes 36, then -28.
void vibrato(Channel* channel) {
    const int32_t depth = wave(channel->waveform_control & 3, channel->vibrato_position, channel->vibrato_position) *
                          channel->vibrato_depth / 32;
    channel->out_period = channel->vibrato_position < 0 ? channel->period - depth : channel->period + depth;
    channel->update_flags |= UPDATE_FREQUENCY;
    channel->vibrato_position = static_cast<int8_t>(channel->vibrato_position + channel->vibrato_speed);
    if (channel->vibrato_position > 31) channel->vibrato_position = static_cast<int8_t>(channel->vibrato_position - 64);
}

// Each later tick, nonzero nibbles of the parameter replace the depth and speed. The division is
// by 64, not 32: a square wave at depth 15 moves the volume by 255 * 15 / 64 = 59, clamped to
// 0..64.
void tremolo(Channel* channel, uint8_t parameter) {
    if ((parameter & 0x0F) != 0) channel->tremolo_depth = parameter & 0x0F;
    if ((parameter & 0xF0) != 0) channel->tremolo_speed = parameter >> 4;
    // its ramp follows the vibrato's phase (DIFFERENCE_TREMOLO_RAMP)
    const int32_t depth =
        wave((channel->waveform_control >> 4) & 3, channel->tremolo_position, channel->vibrato_position) *
        channel->tremolo_depth / 64;
    // the volume itself stays: the next row starts where the tremolo left it (DIFFERENCE_TREMOLO_ROW_START)
    channel->out_volume = channel->tremolo_position < 0 ? std::max(channel->volume - depth, 0)
                                                        : std::min(channel->volume + depth, 64);
    channel->update_flags |= UPDATE_VOLUME;
    channel->tremolo_position = static_cast<int8_t>(channel->tremolo_position + channel->tremolo_speed);
    if (channel->tremolo_position > 31) channel->tremolo_position = static_cast<int8_t>(channel->tremolo_position - 64);
}

// On the later ticks only, and T00 continues the last tremor (DIFFERENCE_TREMOR_TICK_0): the
// counter's low bits count down the ticks left of the on or off time, its top bit says which.
void tremor(Channel* channel, uint8_t parameter) {
    const uint8_t times = remembered(&channel->tremor_memory, parameter);
    uint8_t on = channel->tremor_counter & 0x80;
    // When the low bits were already 0, the decrement wraps to 0xFF; its top bit marks the end of
    // the current time.
    auto left = static_cast<uint8_t>((channel->tremor_counter & 0x7F) - 1);
    // At the end of a time, the phase flips and the count reloads. With T21 from a zero counter,
    // the on time loads 2 and sounds for 3 ticks (2, 1, 0), and the off time loads 1 and is silent
    // for 2, so each lasts its digit plus one.
    if (left & 0x80) {
        if (on != 0) {
            on = 0;
            left = times & 0x0F;
        } else {
            on = 0x80;
            left = times >> 4;
        }
    }
    channel->tremor_counter = static_cast<uint8_t>(left | on);
    // Only out_volume is silenced; channel->volume stays for when the on time returns.
    channel->out_volume = on != 0 ? channel->volume : 0;
    channel->update_flags |= UPDATE_VOLUME;
}

// Only the slide, vibrato, panning-slide and tone-portamento nibbles act on later ticks; every
// other volume-column byte does nothing here.
void volume_column(const Song* song, Channel* channel, uint8_t volume) {
    const uint8_t y = volume & 0x0F;
    switch (volume >> 4) {
        case 0x6:
            channel->volume = std::max(channel->volume - y, 0);
            channel->out_volume = channel->volume;
            channel->update_flags |= UPDATE_VOLUME;
            break;
        case 0x7:
            channel->volume = std::min(channel->volume + y, 64);
            channel->out_volume = channel->volume;
            channel->update_flags |= UPDATE_VOLUME;
            break;
        case 0xB:  // B0 keeps the depth (DIFFERENCE_VIBRATO_DEPTH_0)
            if (y != 0) channel->vibrato_depth = y;
            vibrato(channel);
            break;
        case 0xD:  // on the later ticks alone, bounded, and D0 pans hard left (DIFFERENCE_VOLUME_COLUMN_PANNING)
            // Panning 5 with D8 goes to 0, panning 40 goes to 32, and D0 always goes to 0.
            channel->panning = y == 0 || channel->panning < y ? 0 : channel->panning - y;
            channel->update_flags |= UPDATE_PANNING;
            break;
        case 0xE:
            channel->panning = std::min(channel->panning + y, 255);
            channel->update_flags |= UPDATE_PANNING;
            break;
        case 0xF: tone_portamento(song, channel); break;
        default: break;
    }
}

// The volume column runs before the effect on each tick, so a column slide and an Axy in the same
// cell both apply, one after the other. Both are read from the row cell kept since the row tick.
void effects(Replayer* replayer, const Song* song, Channel* channel) {
    const Cell& cell = channel->row_cell;
    volume_column(song, channel, cell.volume);
    const uint8_t xy = cell.parameter;
    const uint8_t x = xy >> 4;
    const uint8_t y = xy & 0x0F;
    // An 000 arpeggio returns without touching out_period, so whatever the last tick left stays.
    if ((cell.effect == EFFECT_ARPEGGIO && xy == 0) || cell.effect >= EFFECT_COUNT) return;
    const int32_t tick = replayer->tick;
    switch (cell.effect) {
        case EFFECT_ARPEGGIO: {
            // counted down from the speed, as FT2's timer runs; beyond 16 ticks a row FT2 reads past
            // its table (DIFFERENCE_ARPEGGIO_ORDER)
            const int32_t left = replayer->speed - tick;
            // At speed 6, ticks 1..5 give left 5, 4, 3, 2, 1 and so steps 2, 1, 0, 2, 1, that is
            // y, x, base note, y, x. Left 16 gives the base note, and anything above 16 gives y.
            const int32_t step = left < 16 ? left % 3 : left == 16 ? 0 : 2;
            channel->out_period = step == 0 ? channel->period
                                            : relocate(song, channel, channel->period, step == 1 ? x : y);
            channel->update_flags |= UPDATE_FREQUENCY;
            break;
        }
        case EFFECT_PORTAMENTO_UP:
            // The parameter counts four period units: 103 lowers the period by 12 a tick, never
            // below 1.
            channel->period = std::max(channel->period - 4 * remembered(&channel->porta_up_memory, xy), 1);
            channel->out_period = channel->period;
            channel->update_flags |= UPDATE_FREQUENCY;
            break;
        case EFFECT_PORTAMENTO_DOWN:  // (DIFFERENCE_PERIOD_LIMITS)
            channel->period = std::min(channel->period + 4 * remembered(&channel->porta_down_memory, xy), highest_period);
            channel->out_period = channel->period;
            channel->update_flags |= UPDATE_FREQUENCY;
            break;
        case EFFECT_TONE_PORTAMENTO: tone_portamento(song, channel); break;
        case EFFECT_VIBRATO:  // its speed and depth taken on the later ticks (DIFFERENCE_VIBRATO_WAVE)
            if (y != 0) channel->vibrato_depth = y;
            if (x != 0) channel->vibrato_speed = x;
            vibrato(channel);
            break;
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE:
            tone_portamento(song, channel);
            volume_slide(channel, xy);
            break;
        case EFFECT_VIBRATO_VOLUME_SLIDE:
            vibrato(channel);
            volume_slide(channel, xy);
            break;
        case EFFECT_TREMOLO: tremolo(channel, xy); break;
        case EFFECT_VOLUME_SLIDE: volume_slide(channel, xy); break;
        case EFFECT_EXTENDED:
            switch (x) {
                case EXTENDED_RETRIGGER:  // the envelopes start again too (DIFFERENCE_RETRIGGER_E9)
                    // E9y with y 0 never fires. With E93, it fires on ticks 3, 6 and so on.
                    if (y != 0 && tick % y == 0) {
                        ft2_start_note(song, channel, 0, 0, 0);
                        ft2_restart_envelopes(song, channel);
                    }
                    break;
                case EXTENDED_NOTE_CUT:
                    if ((tick & 0xFF) == y) {
                        // Both the stored and the heard volume go to 0, so the note stays silent
                        // on later rows until something sets the volume again.
                        channel->volume = channel->out_volume = 0;
                        channel->update_flags |= UPDATE_VOLUME;
                    }
                    break;
                case EXTENDED_NOTE_DELAY:  // at tick y of every play of the row (DIFFERENCE_NOTE_DELAY_IN_PATTERN_DELAY)
                    if ((tick & 0xFF) == y) {
                        ft2_start_note(song, channel, cell.note, 0, 0);
                        if (cell.instrument != 0) ft2_restore_volume(channel);
                        ft2_restart_envelopes(song, channel);
                        // As on a row tick, a set-volume column byte 0x10..0x50 gives volume
                        // 0..64, and a set-panning byte C0..CF gives (y << 4): C8 gives 128.
                        if (cell.volume >= 0x10 && cell.volume <= 0x50) {
                            channel->volume = channel->out_volume = cell.volume - 0x10;
                        } else if (cell.volume >= 0xC0 && cell.volume <= 0xCF) {
                            channel->panning = (cell.volume & 0x0F) << 4;
                        }
                    }
                    break;
                default: break;
            }
            break;
        case EFFECT_GLOBAL_VOLUME_SLIDE: {  // a memory on each channel (DIFFERENCE_GLOBAL_SLIDE_MEMORY)
            // The same high-nibble-wins rule as the volume slide, applied to the replayer's global
            // volume within 0..64.
            const uint8_t m = remembered(&channel->global_slide_memory, xy);
            if ((m & 0xF0) == 0) {
                replayer->global_volume = std::max(replayer->global_volume - m, 0);
            } else {
                replayer->global_volume = std::min(replayer->global_volume + (m >> 4), 64);
            }
            break;
        }
        case EFFECT_KEY_OFF:  // on tick xx, the low digit (DIFFERENCE_KEY_OFF_TICK)
            // Only the low digit is compared, so K05 and K15 both release on tick 5.
            if ((tick & 31) == (xy & 0x0F)) {
                const Instrument* instrument;
                const Sample* sample;
                ft2_playing(song, channel, &instrument, &sample);
                ft2_key_off(channel, instrument);
            }
            break;
        case EFFECT_PANNING_SLIDE: {
            // The high nibble wins as in the volume slide; the range is 0..255.
            const uint8_t m = remembered(&channel->panning_slide_memory, xy);
            if ((m & 0xF0) == 0) {
                channel->panning = std::max(channel->panning - m, 0);
            } else {
                channel->panning = std::min(channel->panning + (m >> 4), 255);
            }
            channel->update_flags |= UPDATE_PANNING;
            break;
        }
        case EFFECT_MULTI_RETRIGGER: ft2_multi_retrigger(song, channel); break;
        case EFFECT_TREMOR: tremor(channel, xy); break;
        default: break;
    }
}

}  // namespace

void ft2_multi_retrigger(const Song* song, Channel* channel) {
    // The counter counts the calls. With interval 3, two calls only count and the third retriggers
    // and resets it to 0. With interval 0, every call retriggers.
    const auto count = static_cast<uint8_t>(channel->retrig_counter + 1);
    if (count < channel->retrig_interval) {
        channel->retrig_counter = count;
        return;
    }
    channel->retrig_counter = 0;
    // counted from the last retrigger, with FT2's own volume steps (DIFFERENCE_MULTI_RETRIGGER)
    int32_t volume = channel->volume;
    switch (channel->retrig_volume_mode) {
        case 0x1: volume -= 1; break;
        case 0x2: volume -= 2; break;
        case 0x3: volume -= 4; break;
        case 0x4: volume -= 8; break;
        case 0x5: volume -= 16; break;
        // Mode 6 keeps about 11/16: 64 gives 32 + 8 + 4 = 44. Mode E multiplies by 1.5 (40 gives
        // 60), mode F doubles, and modes 0 and 8 leave the volume as it is, all clamped to 0..64
        // below.
        case 0x6: volume = (volume >> 1) + (volume >> 3) + (volume >> 4); break;
        case 0x7: volume >>= 1; break;
        case 0x9: volume += 1; break;
        case 0xA: volume += 2; break;
        case 0xB: volume += 4; break;
        case 0xC: volume += 8; break;
        case 0xD: volume += 16; break;
        case 0xE: volume = (volume >> 1) + volume; break;
        case 0xF: volume += volume; break;
        default: break;
    }
    channel->volume = channel->out_volume = std::clamp(volume, 0, 64);
    // A set-volume or set-panning byte in the row's volume column overrides the stepped value at
    // every retrigger.
    const uint8_t column = channel->row_cell.volume;
    if (column >= 0x10 && column <= 0x50) {
        channel->volume = channel->out_volume = column - 0x10;
    } else if (column >= 0xC0 && column <= 0xCF) {
        channel->panning = (column & 0x0F) << 4;
    }
    // Note 0 starts the channel's last note again.
    ft2_start_note(song, channel, 0, 0, 0);
}

void ft2_process_tick(Replayer* replayer, const Song* song, int32_t rate, TickReport* report) {
    for (int32_t i = 0; i < song->channel_count; ++i) {
        Channel* channel = &replayer->channels[i];
        // The flags are cleared before the effects run, so those handed to ft2_finish_channel hold
        // only this tick's changes.
        channel->update_flags = 0;
        effects(replayer, song, channel);
        ft2_finish_channel(replayer, song, rate, i, report);
    }
}

}  // namespace dravo
