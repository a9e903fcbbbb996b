// FT2's row tick: each channel takes its cell's note and instrument, its volume column and its
// effect's row-tick action, in the order FT2 takes them.
#include <algorithm>

#include "base/build.h"
#include "replay/ft2.h"
#include "replay/ft2_tables.h"
#include "replay/position.h"
#include "replay/sequencer.h"
#include "replay/voice_update.h"
#include "song/effect.h"

namespace dravo {

namespace {

// Note 97 is read as a key-off by read_cell, aim_tone_portamento and ft2_start_note, never as a
// pitch; ft2_start_note plays any other note above 96 as 96.
constexpr uint8_t key_off_note = 97;
// The top bound fine_period_slide keeps the period under; the bottom bound there is 1, so a fine
// slide never gives a period of 0.
constexpr int32_t highest_period = 31999;

// Any index at or past instrument_count, including the UINT8_MAX that ft2_channel_reset leaves,
// gives empty_instrument, so callers always get an instrument to read.
const Instrument* instrument_by_index(const Song* song, uint8_t index) {
    return index < song->instrument_count ? &song->instruments[index] : &empty_instrument;
}

// Note and volume column as FT2 reads them for a tone portamento: the target, and the direction
// worked out once, here (DIFFERENCE_PORTAMENTO_DIRECTION); the note itself is not taken.
void aim_tone_portamento(const Song* song, Channel* channel, const Cell& cell, bool instrument_given) {
    const Instrument* instrument;
    const Sample* sample;
    // The key-off and the envelope restart below act on the instrument already playing, not on the
    // cell's, since playing_instrument changes only in ft2_start_note.
    ft2_playing(song, channel, &instrument, &sample);
    if (cell.note == key_off_note) {
        ft2_key_off(channel, instrument);
    } else if (cell.note != 0) {
        // The note plus the sample's relative note, wrapped to a byte, times 16, plus the
        // finetune's eighths shifted into 0..31. Note 49 with relative note 0 and finetune 0 gives
        // 48 * 16 + 16 = 784; finetune -128 gives 768.
        const int32_t index = (static_cast<uint8_t>(cell.note - 1 + channel->relative_note)) * 16 +
                              ((channel->fine_tune >> 3) + 16);
        // An index past the table leaves the old target and direction in place.
        if (index < ft2_period_count) {
            channel->porta_target_period = ft2_note_period(song, index);
            // 0 when the target is already the period, 1 when the target period is higher, 2 when
            // lower; taken against the period as it stands on this row.
            channel->porta_direction = channel->porta_target_period == channel->period  ? 0
                                       : channel->porta_target_period > channel->period ? 1
                                                                                        : 2;
        }
    }
    // An instrument number resets the volume and panning to the playing sample's and restarts its
    // envelopes, but no sample is started, so the slide carries on from the sounding one.
    if (instrument_given) {
        ft2_restore_volume(channel);
        if (cell.note != key_off_note) ft2_restart_envelopes(song, channel);
    }
}

// The volume column's row-tick action; returns what FT2 goes on to test Rxy with: the byte, or
// what the command made of it (a set volume's volume, a fine slide's amount, a vibrato speed or a
// panning in FT2's own units).
uint8_t volume_column_row_tick(Channel* channel, uint8_t volume) {
    const uint8_t y = volume & 0x0F;
    // 0x10..0x50 sets volume 0..64: 0x30 gives 32. The returned volume is what Rxy is then tested
    // with, so a set volume of 0 reads as an empty column.
    if (volume >= 0x10 && volume <= 0x50) {
        channel->volume = channel->out_volume = volume - 0x10;
        channel->update_flags |= UPDATE_VOLUME;
        return static_cast<uint8_t>(volume - 0x10);
    }
    // Commands with no row-tick action here, such as 6x, 7x, Bx, Dx, Ex and Fx, fall to the
    // default and return the byte unchanged.
    switch (volume >> 4) {
        case 0x8:  // fine slides act here only; 6x and 7x on the later ticks alone
                   // (DIFFERENCE_VOLUME_COLUMN_SLIDE_TICK_0)
            channel->volume = std::max(channel->volume - y, 0);
            channel->out_volume = channel->volume;
            channel->update_flags |= UPDATE_VOLUME;
            return y;
        case 0x9:
            channel->volume = std::min(channel->volume + y, 64);
            channel->out_volume = channel->volume;
            channel->update_flags |= UPDATE_VOLUME;
            return y;
        // Ax stores the speed and returns it times 4: A5 returns 20.
        case 0xA: channel->vibrato_speed = y; return static_cast<uint8_t>(y << 2);
        case 0xC:
            // Cx gives x * 16, so C8 is the middle 128 and CF is 240; this column never reaches
            // 255.
            channel->panning = y << 4;
            channel->update_flags |= UPDATE_PANNING;
            return static_cast<uint8_t>(y << 4);
        default: return volume;
    }
}

// A fine slide of the period, bounded as FT2 bounds it (DIFFERENCE_PERIOD_LIMITS).
void fine_period_slide(Channel* channel, int32_t amount) {
    // Period 40 slid by -64 stops at 1; out_period follows, undoing any vibrato or arpeggio
    // offset.
    channel->period = std::clamp(channel->period + amount, 1, highest_period);
    channel->out_period = channel->period;
    channel->update_flags |= UPDATE_FREQUENCY;
}

// A zero value reuses the stored amount; any other value is stored first and then returned.
uint8_t remembered(uint8_t* memory, uint8_t value) {
    if (value != 0) *memory = value;
    return *memory;
}

// The effects FT2 acts on at the row tick besides those of the volume column, once a cell is
// read; Exy, Bxx, Dxx, Fxx, Gxx and Lxx after the others.
void row_tick_effects(Replayer* replayer, const Song* song, int32_t rate, Channel* channel, uint8_t volume_column_left) {
    // The cell is read from the channel, so read_cell and ft2_row_timing must store row_cell
    // before calling.
    const Cell& cell = channel->row_cell;
    const uint8_t xy = cell.parameter;
    const uint8_t x = xy >> 4;
    const uint8_t y = xy & 0x0F;
    if (cell.effect == EFFECT_ARPEGGIO && xy == 0) return;
    // The effects in this switch end the row-tick work with return; X with any x other than up or
    // down falls on to the second switch, where nothing matches it.
    switch (cell.effect) {
        case EFFECT_SET_VOLUME:  // clamped to 64 (DIFFERENCE_SET_VOLUME_ABOVE_64)
            // C80 sets volume 64, not 128.
            channel->volume = channel->out_volume = std::min<int32_t>(xy, 64);
            channel->update_flags |= UPDATE_VOLUME;
            return;
        case EFFECT_SET_PANNING:
            channel->panning = xy;
            channel->update_flags |= UPDATE_PANNING;
            return;
        case EFFECT_MULTI_RETRIGGER:  // each nibble remembered alone (DIFFERENCE_MULTI_RETRIGGER)
            if (y != 0) channel->retrig_interval = y;
            if (x != 0) channel->retrig_volume_mode = x;
            // The retrigger happens now only when the volume column gave 0: an empty column, a set
            // volume of 0, or a fine slide of 0.
            if (volume_column_left == 0) ft2_multi_retrigger(song, channel);
            return;
        case EFFECT_EXTRA_FINE_PORTAMENTO:
            // X1y lowers the period (raises the pitch) and X2y raises it, each with its own
            // memory.
            if (x == EXTRA_FINE_UP) fine_period_slide(channel, -remembered(&channel->extra_fine_porta_up_memory, y));
            if (x == EXTRA_FINE_DOWN) fine_period_slide(channel, remembered(&channel->extra_fine_porta_down_memory, y));
            if (x == EXTRA_FINE_UP || x == EXTRA_FINE_DOWN) return;
            break;
        default: break;
    }
    switch (cell.effect) {
        case EFFECT_POSITION_JUMP:  // past the song's end, FT2 goes on at its restart position
                                    // (DIFFERENCE_POSITION_JUMP_PAST_END)
            replayer->jump_target = xy;
            // Channels are read in order, so a later channel's Dxx sets the row after this, and a
            // later Bxx clears a row an earlier Dxx set.
            replayer->break_row = 0;
            replayer->jump_flag = 1;
            break;
        case EFFECT_PATTERN_BREAK: {
            // The two nibbles read as decimal digits: D15 goes to row 15, D1A to row 20, and D64
            // to row 0.
            const int32_t row = 10 * x + y;
            replayer->jump_flag = 1;
            replayer->break_row = row <= 63 ? row : 0;
            break;
        }
        case EFFECT_EXTENDED:
            switch (x) {
                case EXTENDED_FINE_PORTAMENTO_UP:
                    // E1y and E2y slide by 4 * y: E13 lowers the period by 12.
                    fine_period_slide(channel, -4 * remembered(&channel->fine_porta_up_memory, y));
                    break;
                case EXTENDED_FINE_PORTAMENTO_DOWN:
                    fine_period_slide(channel, 4 * remembered(&channel->fine_porta_down_memory, y));
                    break;
                case EXTENDED_GLISSANDO: channel->glissando = y; break;  // (DIFFERENCE_GLISSANDO)
                case EXTENDED_VIBRATO_CONTROL:
                    // E4y fills the low nibble; bit 0x04 of it keeps the vibrato phase at a new
                    // note in ft2_restart_envelopes.
                    channel->waveform_control = static_cast<uint8_t>((channel->waveform_control & 0xF0) | y);
                    break;
                case EXTENDED_PATTERN_LOOP: {
                    // E60 marks the current row as the loop start for this channel.
                    if (y == 0) {
                        channel->loop_start_row = replayer->row;
                        break;
                    }
                    bool again = true;
                    // A counter of 0 means no loop is running. E62 sets it to 2 and jumps, then 1
                    // and jumps, then 0 and goes on, so the rows play three times.
                    if (channel->loop_counter == 0) {
                        channel->loop_counter = y;
                    } else {
                        again = --channel->loop_counter > 0;
                    }
                    // kept after the loop: the next pattern starts at this row
                    // (DIFFERENCE_PATTERN_LOOP_NEXT_PATTERN)
                    if (again) {
                        replayer->break_row = channel->loop_start_row;
                        // Only break_flag is set, not jump_flag, so ft2_end_of_row moves within
                        // this pattern to break_row.
                        replayer->break_flag = 1;
                    }
                    break;
                }
                case EXTENDED_TREMOLO_CONTROL:
                    // E7y fills the high nibble; bit 0x40 of it keeps the tremolo phase at a new
                    // note.
                    channel->waveform_control = static_cast<uint8_t>((channel->waveform_control & 0x0F) | y << 4);
                    break;
                case EXTENDED_FINE_VOLUME_UP:  // each direction its own memory (DIFFERENCE_FINE_VOLUME_MEMORY)
                    // EAy adds the remembered amount and stops at 64; EBy below keeps a separate
                    // memory.
                    channel->volume = std::min(channel->volume + remembered(&channel->fine_volume_slide_memory, y), 64);
                    channel->out_volume = channel->volume;
                    channel->update_flags |= UPDATE_VOLUME;
                    break;
                case EXTENDED_FINE_VOLUME_DOWN:
                    channel->volume = std::max(channel->volume - remembered(&channel->fine_volume_down_memory, y), 0);
                    channel->out_volume = channel->volume;
                    channel->update_flags |= UPDATE_VOLUME;
                    break;
                case EXTENDED_NOTE_CUT:  // EC0 cuts at once (DIFFERENCE_NOTE_CUT_0)
                    if (y == 0) {
                        channel->volume = channel->out_volume = 0;
                        channel->update_flags |= UPDATE_VOLUME;
                    }
                    break;
                case EXTENDED_PATTERN_DELAY:
                    // Taken only while no delay is counting, so the repeated plays of a delayed
                    // row do not restart it. EE2 stores 3, and ft2_end_of_row then plays the row
                    // three times.
                    if (replayer->pattern_delay_left == 0) replayer->pattern_delay = y + 1;
                    break;
                default: break;  // E5y at the note's start; E8y is no effect in FT2 (DIFFERENCE_SET_PANNING_E8);
                                 // E9y, ECy and EDy on the later ticks
            }
            break;
        case EFFECT_SPEED_TEMPO:
            // F20 and above set the tempo in BPM; below 32 the value is the ticks a row.
            if (xy >= 32) {
                song_set_bpm(replayer, xy, rate);
            } else {
                replayer->speed = xy;
            }
            break;
        // G80 sets 64.
        case EFFECT_GLOBAL_VOLUME: replayer->global_volume = std::min<int32_t>(xy, 64); break;
        case EFFECT_ENVELOPE_POSITION: {
            const Instrument* instrument;
            const Sample* sample;
            // Lxx moves the envelopes of the instrument playing, not of the one last named in a
            // cell.
            ft2_playing(song, channel, &instrument, &sample);
            ft2_set_envelope_position(channel, instrument, xy);
            break;
        }
        default: break;
    }
}

// FT2 reads a cell: its note, instrument and volume column, then its effect's row-tick action.
void read_cell(Replayer* replayer, const Song* song, int32_t rate, Channel* channel, const Cell& cell) {
    // an arpeggio or a vibrato ending gives back the real period
    if (channel->previous_effect == EFFECT_ARPEGGIO) {
        // Any row after a nonzero arpeggio restores the period, even one carrying another
        // arpeggio.
        if (channel->previous_parameter != 0) {
            channel->out_period = channel->period;
            channel->update_flags |= UPDATE_FREQUENCY;
        }
    } else if ((channel->previous_effect == EFFECT_VIBRATO || channel->previous_effect == EFFECT_VIBRATO_VOLUME_SLIDE) &&
               cell.effect != EFFECT_VIBRATO && cell.effect != EFFECT_VIBRATO_VOLUME_SLIDE) {
        // Only when a vibrato ends: a following 4xy or 6xy keeps the vibrato's out_period.
        channel->out_period = channel->period;
        channel->update_flags |= UPDATE_FREQUENCY;
    }
    // Stored before anything else, as row_tick_effects reads the cell from here and the next row
    // compares against previous_effect.
    channel->row_cell = cell;
    channel->previous_effect = cell.effect;
    channel->previous_parameter = cell.parameter;

    uint8_t instrument = cell.instrument;
    if (instrument > 0) {
        // Instrument numbers 1..128 name index number - 1; 129 and above count as no instrument
        // for this cell and leave instrument_index as it was.
        if (instrument <= 128) {
            channel->instrument_index = static_cast<uint8_t>(instrument - 1);
        } else {
            instrument = 0;
        }
    }
    const bool extended = cell.effect == EFFECT_EXTENDED;
    // a note delay ED1..EDF reads nothing more of the cell until its tick (DIFFERENCE_NOTE_DELAY_ROW_TICK)
    if (extended && cell.parameter >= 0xD1 && cell.parameter <= 0xDF) return;
    const Instrument* playing;
    const Sample* sample;
    // E90 retriggers the note at once, with or without a note (DIFFERENCE_RETRIGGER_E9)
    if (!(extended && cell.parameter == 0x90)) {
        // Fx in the volume column sets the speed to x * 64: F3 gives 192, the same as 330 below;
        // F0 keeps the old speed.
        if ((cell.volume & 0xF0) == 0xF0) {  // slides to the note (DIFFERENCE_VOLUME_COLUMN_PORTAMENTO_JUMP)
            if ((cell.volume & 0x0F) != 0) channel->porta_speed = static_cast<uint16_t>((cell.volume & 0x0F) << 6);
            // No note is started on this path: the slide aims for the cell's note from the current
            // period.
            aim_tone_portamento(song, channel, cell, instrument > 0);
            row_tick_effects(replayer, song, rate, channel, volume_column_row_tick(channel, cell.volume));
            return;
        }
        if (cell.effect == EFFECT_TONE_PORTAMENTO || cell.effect == EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE) {
            // 5xy never changes the speed; its parameter is a volume slide.
            if (cell.effect == EFFECT_TONE_PORTAMENTO && cell.parameter != 0)
                channel->porta_speed = static_cast<uint16_t>(cell.parameter << 2);
            aim_tone_portamento(song, channel, cell, instrument > 0);
            row_tick_effects(replayer, song, rate, channel, volume_column_row_tick(channel, cell.volume));
            return;
        }
        // Only K00 acts here, on the playing instrument; the volume column and the effects still
        // run after it.
        if (cell.effect == EFFECT_KEY_OFF && cell.parameter == 0) {
            ft2_playing(song, channel, &playing, &sample);
            ft2_key_off(channel, playing);
            if (instrument > 0) ft2_restore_volume(channel);
            row_tick_effects(replayer, song, rate, channel, volume_column_row_tick(channel, cell.volume));
            return;
        }
        // With no note, an instrument number restarts volume, panning and envelopes without
        // restarting the sample.
        if (cell.note == 0) {  // an instrument alone resets what is sounding (DIFFERENCE_INSTRUMENT_ALONE)
            if (instrument > 0) {
                ft2_restore_volume(channel);
                ft2_restart_envelopes(song, channel);
            }
            row_tick_effects(replayer, song, rate, channel, volume_column_row_tick(channel, cell.volume));
            return;
        }
    }
    // Reached with a note, or with E90 whatever the note; note 0 there retriggers the last note in
    // ft2_start_note.
    if (cell.note == key_off_note) {
        ft2_playing(song, channel, &playing, &sample);
        ft2_key_off(channel, playing);
    } else {
        ft2_start_note(song, channel, cell.note, cell.effect, cell.parameter);
    }
    // After ft2_start_note, so the restart reads the newly playing instrument.
    if (instrument > 0) {
        ft2_restore_volume(channel);
        if (cell.note != key_off_note) ft2_restart_envelopes(song, channel);
    }
    // The volume column runs after the note start, so a set volume in it overrides the sample
    // volume just restored.
    row_tick_effects(replayer, song, rate, channel, volume_column_row_tick(channel, cell.volume));
}

}  // namespace

void ft2_channel_reset(Channel* channel) {
    // Panning starts at the middle, 128, for the stored, old and final values alike.
    channel->instrument_index = UINT8_MAX;  // none until a cell names one: its notes play nothing
    channel->panning = channel->old_panning = 128;
    channel->final_panning = 128;
    channel->playing_instrument = UINT8_MAX;
    channel->update_flags = UPDATE_VOLUME;
}

int32_t ft2_note_period(const Song* song, int32_t index) {
    // The Amiga table is used only when the build allows it and the song asks for it; otherwise
    // the linear table.
    if (song_uses_amiga_table && song->frequency_table == FREQUENCY_AMIGA) return ft2_amiga_period(index);
    return ft2_linear_period(index);
}

void ft2_playing(const Song* song, const Channel* channel, const Instrument** instrument, const Sample** sample) {
    *instrument = instrument_by_index(song, channel->playing_instrument);
    // A slot past sample_count or an empty slot in the instrument does not yield null: *sample is
    // always set.
    const Sample* found = channel->playing_sample < (*instrument)->sample_count
                              ? (*instrument)->samples[channel->playing_sample]
                              : nullptr;
    *sample = found != nullptr ? found : &stand_in_sample;
}

void ft2_report_note(TickReport* report, int32_t index, const Channel* channel) {
    if constexpr (intro_build) return;
    // Only channels whose note started this tick are reported, with a one-based instrument number.
    if (!(channel->update_flags & UPDATE_TRIGGER)) return;
    report->notes[report->note_count++] =
        TickNote{index, channel->note_number, channel->playing_instrument + 1, channel->volume};
}

void ft2_finish_channel(Replayer* replayer, const Song* song, int32_t rate, int32_t index, TickReport* report) {
    Channel* channel = &replayer->channels[index];
    const Instrument* instrument;
    const Sample* sample;
    // Envelopes and vibrato set the final volume, panning and period before the voice is updated
    // from them.
    ft2_playing(song, channel, &instrument, &sample);
    ft2_envelopes_and_vibrato(replayer, channel, instrument);
    ft2_update_voice(replayer, channel, sample, song, rate);
    ft2_report_note(report, index, channel);
}

void ft2_start_note(const Song* song, Channel* channel, uint8_t note, uint8_t effect, uint8_t parameter) {
    if (note == key_off_note) {
        const Instrument* instrument;
        const Sample* sample;
        ft2_playing(song, channel, &instrument, &sample);
        ft2_key_off(channel, instrument);
        return;
    }
    // Note 0 comes from a retrigger such as E90; if no note has played yet there is nothing to
    // retrigger.
    if (note == 0) {  // a retrigger: the last note again
        note = channel->note_number;
        if (note == 0) return;
    }
    channel->note_number = note;
    // note_number keeps the note as given; only the pitch and the key map use the clamped one.
    if (note > 96) note = 96;
    channel->playing_instrument = channel->instrument_index;
    const Instrument* instrument = instrument_by_index(song, channel->playing_instrument);
    // the key map names the slot; one the instrument does not fill plays nothing
    channel->playing_sample = instrument->note_to_sample[note - 1];
    const Instrument* playing;
    const Sample* sample;
    ft2_playing(song, channel, &playing, &sample);
    channel->relative_note = sample->relative_note;
    const auto real_note = static_cast<uint8_t>(note + channel->relative_note);
    // Returns after the sample and relative note have changed but before volume, period and flags:
    // note 96 with relative note 24 gives 120 and does not trigger. Below 1 the byte wraps high,
    // so it returns too.
    if (real_note >= 120) return;
    channel->old_volume = sample->volume;
    channel->old_panning = sample->panning;
    // E5y tunes this note alone, in FT2's steps (DIFFERENCE_SET_FINETUNE)
    if (effect == EFFECT_EXTENDED && (parameter & 0xF0) == 0x50)
        channel->fine_tune = static_cast<int8_t>(((parameter & 0x0F) << 4) - 128);
    else
        channel->fine_tune = sample->finetune;
    // A real note of 0 keeps the old period but still triggers.
    if (real_note != 0) {
        // 16 steps a semitone: the finetune in eighths of FT2's (DIFFERENCE_FINETUNE_STEPS)
        const int32_t index = (real_note - 1) * 16 + (((channel->fine_tune >> 3) + 16) & 0xFF);
        if (index < ft2_period_count) channel->period = channel->out_period = ft2_note_period(song, index);
    }
    channel->update_flags |= UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_PANNING | UPDATE_TRIGGER;
    // 9xx starts xx * 256 samples in: 904 starts at 1024; 900 reuses the last offset.
    if (effect == EFFECT_SAMPLE_OFFSET) {
        if (parameter != 0) channel->sample_offset_memory = parameter;
        channel->sample_start = static_cast<uint32_t>(channel->sample_offset_memory) * 256;
    } else {
        channel->sample_start = 0;
    }
}

void ft2_restore_volume(Channel* channel) {
    // old_volume and old_panning are the sample's, stored by ft2_start_note.
    channel->volume = channel->out_volume = channel->old_volume;
    channel->panning = channel->old_panning;
    channel->update_flags |= UPDATE_VOLUME | UPDATE_PANNING;
}

void ft2_restart_envelopes(const Song* song, Channel* channel) {
    const Instrument* instrument;
    const Sample* sample;
    ft2_playing(song, channel, &instrument, &sample);
    if ((channel->waveform_control & 0x04) == 0) channel->vibrato_position = 0;
    if ((channel->waveform_control & 0x40) == 0) channel->tremolo_position = 0;
    channel->retrig_counter = 0;
    channel->tremor_counter = 0;
    channel->key_off = 0;
    // the counters restart; the amplitude stays until the first point sets it
    if (instrument->volume_envelope_flags & ENVELOPE_ON) {
        // 0xFFFF wraps to 0 on the first envelope_tick, so a first point at tick 0 is met on that
        // very tick.
        channel->volume_env.tick = 0xFFFF;
        channel->volume_env.point = 0;
    }
    if (instrument->panning_envelope_flags & ENVELOPE_ON) {
        channel->panning_env.tick = 0xFFFF;
        channel->panning_env.point = 0;
    }
    channel->fadeout_speed = instrument->fadeout;
    // 65536 is full volume before the fade; ft2_envelopes_and_vibrato halves it.
    channel->fadeout_volume = 65536;
    if (instrument->vibrato_depth > 0) {
        channel->autovibrato_position = 0;
        if (instrument->vibrato_sweep > 0) {
            channel->autovibrato_sweep_counter = 0;
            // The depth in 8.8 shared over the sweep's ticks: depth 8, sweep 4 gives 2048 / 4 =
            // 512 a tick.
            channel->autovibrato_sweep = static_cast<uint16_t>((instrument->vibrato_depth << 8) / instrument->vibrato_sweep);
        } else {
            // With no sweep the full depth applies from the start.
            channel->autovibrato_sweep_counter = instrument->vibrato_depth << 8;
            channel->autovibrato_sweep = 0;
        }
    }
}

void ft2_key_off(Channel* channel, const Instrument* instrument) {
    channel->key_off = 1;
    // FT2 moves the panning envelope's counter back where the panning envelope is off, and
    // leaves it where it is on (DIFFERENCE_ENVELOPE_STEPS)
    if (!(instrument->panning_envelope_flags & ENVELOPE_ON)) {
        const int32_t at = instrument->panning_envelope[channel->panning_env.point % 12].tick;
        // A counter at or past the current point's tick is pulled back to one before it: point
        // tick 10, counter 14 becomes 9, so the next tick meets the point again.
        if (channel->panning_env.tick >= at) channel->panning_env.tick = (at - 1) & 0xFFFF;
    }
    if (instrument->volume_envelope_flags & ENVELOPE_ON) {
        const int32_t at = instrument->volume_envelope[channel->volume_env.point % 12].tick;
        if (channel->volume_env.tick >= at) channel->volume_env.tick = (at - 1) & 0xFFFF;
    } else {
        // without a volume envelope the note falls silent, as a volume of 0 (DIFFERENCE_KEY_OFF_VOLUME)
        channel->volume = channel->out_volume = 0;
        channel->update_flags |= UPDATE_VOLUME;
    }
}

void ft2_process_row(Replayer* replayer, const Song* song, int32_t rate, TickReport* report) {
    // -1 means no move chosen yet; ft2_end_of_row sets them.
    replayer->next_order = -1;
    replayer->next_row = -1;
    replayer->processed_row = replayer->row;
    const Cell* cells = replay_row_cells(replayer, song, replayer->row);
    // A row with no cells still reads an empty cell on every channel, so envelopes and voices keep
    // running; no cue is reported then.
    static constexpr Cell empty_cell{};
    for (int32_t i = 0; i < song->channel_count; ++i) {
        Channel* channel = &replayer->channels[i];
        // Cleared each row, so only what this row starts is reported as a trigger.
        channel->update_flags = 0;
        read_cell(replayer, song, rate, channel, cells != nullptr ? cells[i] : empty_cell);
        ft2_finish_channel(replayer, song, rate, i, report);
        if constexpr (!intro_build) {
            const Cell& cell = channel->row_cell;
            // An EFx cue is reported with its channel and x.
            if (cells != nullptr && cell.effect == EFFECT_EXTENDED && cell.parameter >> 4 == EXTENDED_F)
                report->cues[report->cue_count++] = TickCue{i, cell.parameter & 15};
        }
    }
}

// Runs the position and timing effects of a row without reading its notes, instruments or volume
// columns.
void ft2_row_timing(Replayer* replayer, const Song* song, int32_t rate) {
    replayer->next_order = -1;
    replayer->next_row = -1;
    replayer->processed_row = replayer->row;
    const Cell* cells = replay_row_cells(replayer, song, replayer->row);
    // A row with no cells changes no timing.
    if (cells == nullptr) return;
    for (int32_t i = 0; i < song->channel_count; ++i) {
        Channel* channel = &replayer->channels[i];
        const Cell& cell = cells[i];
        const uint8_t x = cell.parameter >> 4;
        const bool timing = cell.effect == EFFECT_POSITION_JUMP || cell.effect == EFFECT_PATTERN_BREAK ||
                            cell.effect == EFFECT_SPEED_TEMPO ||
                            (cell.effect == EFFECT_EXTENDED &&
                             (x == EXTENDED_PATTERN_LOOP || x == EXTENDED_PATTERN_DELAY));
        if (!timing) continue;
        // Only channels with a timing effect get row_cell replaced; row_tick_effects reads the
        // cell from there.
        channel->row_cell = cell;
        row_tick_effects(replayer, song, rate, channel, 0);
    }
}

}  // namespace dravo
