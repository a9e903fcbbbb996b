// The XM effect set. effect_act below holds every effect number once, with its row-tick action
// next to its later-tick action; the slides and oscillators that several effects share sit above.
#include "base/build.h"
#include "replay/effects.h"

#include <algorithm>

#include "replay/envelope.h"
#include "replay/position.h"
#include "replay/sequencer.h"
#include "song/effect.h"
#include "song/song_uses.h"

namespace dravo {

namespace {

// Effects with memory store a non-zero parameter (or nibble) and then use the stored value.
void remember(uint8_t* memory, uint8_t value) {
    if (value != 0) *memory = value;
}

int8_t oscillator_advance(int8_t phase, uint8_t speed) {
    int8_t next = static_cast<int8_t>(phase + speed);  // in 8 bits
    if (next > 31) next = static_cast<int8_t>(next - 64);
    return next;
}

// The volume, global volume and panning slides: an up nibble wins over a down nibble, and the
// value stays within 0..top.
int32_t nibble_slide(int32_t value, uint8_t memory, int32_t top) {
    const uint8_t up = memory >> 4;
    const uint8_t down = memory & 15;
    if (up != 0) return std::min(value + up, top);
    if (down != 0) return std::max(value - down, 0);
    return value;
}

// Shared by 5xy, 6xy and Axy.
void volume_slide(Channel* channel) {
    channel->volume = nibble_slide(channel->volume, channel->volume_slide_memory, 64);
    channel->update_flags |= UPDATE_VOLUME;
}

// plays differently from FT2: a slide up from above 64 (the start's 192) drops to 64 at once
// (DIFFERENCE_GLOBAL_SLIDE_FROM_ABOVE_64)
void global_volume_slide(Replayer* replayer) {
    replayer->global_volume = nibble_slide(replayer->global_volume, replayer->global_volume_slide_memory, 64);
}

void panning_slide(Channel* channel) {
    channel->panning = nibble_slide(channel->panning, channel->panning_slide_memory, 255);
    channel->update_flags |= UPDATE_PANNING;
}

// plays differently from FT2: counted from tick 0, not from the speed (DIFFERENCE_ARPEGGIO_ORDER)
void arpeggio(Channel* channel, int32_t tick, uint8_t x, uint8_t y) {
    switch (tick % 3) {
        case 1: channel->period_offset = 64 * x; break;
        case 2: channel->period_offset = 64 * y; break;
        default: break;  // the base note
    }
    channel->update_flags |= UPDATE_FREQUENCY;
}

void sample_offset(Replayer* replayer, Channel* channel, const Sample* sample, uint8_t parameter) {
    if (parameter != 0) channel->sample_offset_memory = parameter;
    const uint32_t offset = static_cast<uint32_t>(channel->sample_offset_memory) * 256;
    if (offset < sample->loop_start + sample->loop_length) {
        replayer->mixer.voices[channel->voice].start_offset = offset;
    } else {
        // beyond the end: no new note, and the sounding one goes back to its first sample
        channel->update_flags &= ~UPDATE_TRIGGER;
        channel->update_flags |= UPDATE_REWIND;
    }
}

void position_jump(Replayer* replayer, uint8_t order, RowPass* pass) {
    replayer->next_row = 0;
    replayer->next_order = order < pass->song->song_length ? order : 0;
    replayer->wrap_planned = false;  // where the song goes is the jump's to say
    pass->jump_seen = true;
}

// The row is read as decimal digits without checking them: D1F is row 25.
void pattern_break(Replayer* replayer, uint8_t x, uint8_t y, const RowPass* pass) {
    const int32_t row = 10 * x + y;
    replayer->next_row = row > 63 ? 0 : row;
    if (!pass->jump_seen) replayer->next_order = replayer->order_position + 1;
    // a break on the last order position goes past the end of the order list
    if (replayer->next_order >= pass->song->song_length) {
        replayer->next_order = 0;
        replayer->wrap_planned = true;
    }
}

void set_speed_or_tempo(Replayer* replayer, uint8_t parameter, const RowPass* pass) {
    if (parameter < 32) {
        replayer->speed = parameter;
    } else {
        song_set_bpm(replayer, parameter, pass->rate);
    }
}

void pattern_loop(Replayer* replayer, Channel* channel, uint8_t y) {
    if (y == 0) {
        channel->loop_start_row = replayer->row;
        return;
    }
    channel->loop_counter = channel->loop_counter == 0 ? y : channel->loop_counter - 1;
    // the sequencer's advance then plays the loop start, its rows played again in the same pass
    if (channel->loop_counter != 0) {
        if constexpr (!intro_build) replay_forget_rows(replayer, channel->loop_start_row, replayer->row);
        replayer->row = channel->loop_start_row - 1;
    }
}

constexpr uint8_t NOTE_DELAY_MASK = UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_PANNING | UPDATE_TRIGGER;

// EDy on tick 0: the voice keeps the old note's volume, period and panning until tick y.
void note_delay_hold(Channel* channel, const RowPass* pass) {
    channel->volume = pass->kept_volume;
    channel->period = pass->kept_period;
    channel->panning = pass->kept_panning;
    channel->update_flags &= ~NOTE_DELAY_MASK;
}

// plays differently from FT2: tick y comes once, so ED0 never starts the note
// (DIFFERENCE_NOTE_DELAY_0) and a pattern delay's repeats do not start it again
// (DIFFERENCE_NOTE_DELAY_IN_PATTERN_DELAY)
void note_delay_tick(Replayer* replayer, Channel* channel, const Cell* cell, const Sample* sample, uint8_t y) {
    if (replayer->tick != y) {
        channel->update_flags &= ~NOTE_DELAY_MASK;
        return;
    }
    channel_reset_instrument(channel, sample);  // also when the cell names no instrument
    channel->period = channel->note_period;
    channel->update_flags |= UPDATE_FREQUENCY;
    if (cell->volume != 0) channel_volume_column(channel, cell->volume);
    channel->update_flags |= UPDATE_TRIGGER;
}

int32_t retrigger_volume(int32_t volume, uint8_t mode) {
    switch (mode) {
        case 1: return volume - 1;
        case 2: return volume - 2;
        case 3: return volume - 4;
        case 4: return volume - 8;
        case 5: return volume - 16;
        case 6: return volume * 2 / 3;
        case 7: return volume >> 1;
        case 9: return volume + 1;
        case 10: return volume + 2;
        case 11: return volume + 4;
        case 12: return volume + 8;
        case 13: return volume + 16;
        case 14: return volume * 3 / 2;
        case 15: return volume * 2;
        default: return volume;  // 8 keeps it, but still within 0..64
    }
}

void multi_retrigger(Replayer* replayer, Channel* channel) {
    if (channel->retrig_interval == 0 || replayer->tick % channel->retrig_interval != 0) return;
    if (channel->retrig_volume_mode != 0) {
        const int32_t volume = retrigger_volume(channel->volume, channel->retrig_volume_mode);
        channel->volume = std::max(std::min(volume, 64), 0);
        channel->update_flags |= UPDATE_VOLUME;
    }
    channel->update_flags |= UPDATE_TRIGGER;
}

// Exy: the sub-effect in x, each with its row-tick and later-tick action.
void extended_act(Replayer* replayer, Channel* channel, const Cell* cell, const Sample* sample, RowPass* pass, uint8_t x,
                  uint8_t y) {
    const bool row_tick = pass != nullptr;
    switch (x) {
        case EXTENDED_FINE_PORTAMENTO_UP:  // E1y fine portamento up, no bound
            if constexpr (!song_uses_extended[EXTENDED_FINE_PORTAMENTO_UP]) break;
            if (row_tick) {
                remember(&channel->fine_porta_up_memory, y);
                channel->period -= 4 * channel->fine_porta_up_memory;
            }
            break;
        case EXTENDED_FINE_PORTAMENTO_DOWN:  // E2y fine portamento down, no bound
            if constexpr (!song_uses_extended[EXTENDED_FINE_PORTAMENTO_DOWN]) break;
            if (row_tick) {
                remember(&channel->fine_porta_down_memory, y);
                channel->period += 4 * channel->fine_porta_down_memory;
            }
            break;
        case EXTENDED_VIBRATO_CONTROL:  // E4y vibrato control
            if constexpr (!song_uses_extended[EXTENDED_VIBRATO_CONTROL]) break;
            if (row_tick)
                channel->waveform_control = static_cast<uint8_t>((channel->waveform_control & 0xF0) | y);
            break;
        // E5y sets the sample's finetune for every later note of it, on every channel, and not
        // this row's note, whose period is already set
        case EXTENDED_SET_FINETUNE:  // E5y set finetune
            if constexpr (!song_uses_extended[EXTENDED_SET_FINETUNE]) break;
            if (row_tick) replayer->finetunes[sample->number] = static_cast<int8_t>(y);
            break;
        case EXTENDED_PATTERN_LOOP:  // E6y pattern loop
            if constexpr (!song_uses_extended[EXTENDED_PATTERN_LOOP]) break;
            if (row_tick) pattern_loop(replayer, channel, y);
            break;
        case EXTENDED_TREMOLO_CONTROL:  // E7y tremolo control
            if constexpr (!song_uses_extended[EXTENDED_TREMOLO_CONTROL]) break;
            if (row_tick)
                channel->waveform_control = static_cast<uint8_t>((channel->waveform_control & 0x0F) | y << 4);
            break;
        case EXTENDED_SET_PANNING:  // E8y set panning
            if constexpr (!song_uses_extended[EXTENDED_SET_PANNING]) break;
            if (row_tick) {
                channel->panning = 16 * y;
                channel->update_flags |= UPDATE_PANNING;
            }
            break;
        case EXTENDED_RETRIGGER:  // E9y retrigger every y ticks
            if constexpr (!song_uses_extended[EXTENDED_RETRIGGER]) break;
            if (!row_tick && y != 0 && replayer->tick % y == 0) {
                channel->update_flags |= UPDATE_TRIGGER | UPDATE_FREQUENCY | UPDATE_VOLUME;
            }
            break;
        case EXTENDED_FINE_VOLUME_UP:  // EAy fine volume slide up
            if constexpr (!song_uses_extended[EXTENDED_FINE_VOLUME_UP]) break;
            if (row_tick) {
                remember(&channel->fine_volume_slide_memory, y);
                channel->volume = std::min(channel->volume + channel->fine_volume_slide_memory, 64);
                channel->update_flags |= UPDATE_VOLUME;
            }
            break;
        // plays differently from FT2: one memory for EAy and EBy (DIFFERENCE_FINE_VOLUME_MEMORY)
        case EXTENDED_FINE_VOLUME_DOWN:  // EBy fine volume slide down, sharing EAy's memory
            if constexpr (!song_uses_extended[EXTENDED_FINE_VOLUME_DOWN]) break;
            if (row_tick) {
                remember(&channel->fine_volume_slide_memory, y);
                channel->volume = std::max(channel->volume - channel->fine_volume_slide_memory, 0);
                channel->update_flags |= UPDATE_VOLUME;
            }
            break;
        case EXTENDED_NOTE_CUT:  // ECy note cut on tick y
            if constexpr (!song_uses_extended[EXTENDED_NOTE_CUT]) break;
            if (!row_tick && replayer->tick == y) {
                channel->volume = 0;
                channel->update_flags |= UPDATE_VOLUME;
            }
            break;
        case EXTENDED_NOTE_DELAY:  // EDy note delay until tick y
            if constexpr (!song_uses_extended[EXTENDED_NOTE_DELAY]) break;
            if (row_tick) {
                note_delay_hold(channel, pass);
            } else {
                note_delay_tick(replayer, channel, cell, sample, y);
            }
            break;
        case EXTENDED_PATTERN_DELAY:  // EEy pattern delay, with the speed in force at this channel
            if constexpr (!song_uses_extended[EXTENDED_PATTERN_DELAY]) break;
            if (row_tick) replayer->pattern_delay_ticks = y * replayer->speed;
            break;
        default:  // E0y, E3y, EFy
            break;
    }
}

// Every effect number once: the tick-0 action when pass is given, else the later-tick action.
void effect_act(Replayer* replayer, Channel* channel, const Cell* cell, const Instrument* instrument, const Sample* sample,
                RowPass* pass) {
    const bool row_tick = pass != nullptr;
    const uint8_t xy = cell->parameter;
    const uint8_t x = xy >> 4;
    const uint8_t y = xy & 15;
    switch (cell->effect) {
        case EFFECT_ARPEGGIO:  // 0xy arpeggio; the base note sounds on tick 0
            if constexpr (!song_uses_effect[EFFECT_ARPEGGIO]) break;
            if (!row_tick && xy != 0) arpeggio(channel, replayer->tick, x, y);
            break;
        case EFFECT_PORTAMENTO_UP:  // 1xx portamento up, the period not below 56
            if constexpr (!song_uses_effect[EFFECT_PORTAMENTO_UP]) break;
            if (row_tick) {
                remember(&channel->porta_up_memory, xy);
            } else {
                channel->period = std::max(channel->period - 4 * channel->porta_up_memory, 56);
                channel->period_offset = 0;
                channel->update_flags |= UPDATE_FREQUENCY;
            }
            break;
        case EFFECT_PORTAMENTO_DOWN:  // 2xx portamento down, no bound
            if constexpr (!song_uses_effect[EFFECT_PORTAMENTO_DOWN]) break;
            if (row_tick) {
                remember(&channel->porta_down_memory, xy);
            } else {
                channel->period += 4 * channel->porta_down_memory;
                channel->period_offset = 0;
                channel->update_flags |= UPDATE_FREQUENCY;
            }
            break;
        case EFFECT_TONE_PORTAMENTO:  // 3xx tone portamento
            if constexpr (!song_uses_effect[EFFECT_TONE_PORTAMENTO]) break;
            if (row_tick) {
                remember(&channel->tone_porta_speed, xy);
                channel->porta_target_period = channel->note_period;
                channel->update_flags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY);
            } else {
                channel->period_offset = 0;
                channel_tone_portamento(channel);
            }
            break;
        case EFFECT_VIBRATO:  // 4xy vibrato; the phase stands still on tick 0
            if constexpr (!song_uses_effect[EFFECT_VIBRATO]) break;
            if (row_tick) {
                remember(&channel->vibrato_speed, x);
                remember(&channel->vibrato_depth, y);
                channel_vibrato(channel);
            } else {
                channel_vibrato(channel);
                channel_vibrato_advance(channel);
            }
            break;
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE:  // 5xy tone portamento at the kept speed + volume slide
            if constexpr (!song_uses_effect[EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE]) break;
            if (row_tick) {
                channel->porta_target_period = channel->note_period;
                remember(&channel->volume_slide_memory, xy);
                channel->update_flags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY);
            } else {
                channel->period_offset = 0;
                channel_tone_portamento(channel);
                volume_slide(channel);
            }
            break;
        case EFFECT_VIBRATO_VOLUME_SLIDE:  // 6xy vibrato at the kept speed and depth + volume slide
            if constexpr (!song_uses_effect[EFFECT_VIBRATO_VOLUME_SLIDE]) break;
            if (row_tick) {
                remember(&channel->volume_slide_memory, xy);
                channel_vibrato(channel);
            } else {
                channel_vibrato(channel);
                channel_vibrato_advance(channel);
                volume_slide(channel);
            }
            break;
        // plays differently from FT2: the row pass clears the offset, so each row starts at full
        // volume (DIFFERENCE_TREMOLO_ROW_START)
        case EFFECT_TREMOLO:  // 7xy tremolo; none on tick 0
            if constexpr (!song_uses_effect[EFFECT_TREMOLO]) break;
            if (row_tick) {
                remember(&channel->tremolo_speed, x);
                remember(&channel->tremolo_depth, y);
            } else {
                channel_tremolo(channel);
            }
            break;
        case EFFECT_SET_PANNING:  // 8xx set panning
            if constexpr (!song_uses_effect[EFFECT_SET_PANNING]) break;
            if (row_tick) {
                channel->panning = xy;
                channel->update_flags |= UPDATE_PANNING;
            }
            break;
        case EFFECT_SAMPLE_OFFSET:  // 9xx sample offset
            if constexpr (!song_uses_effect[EFFECT_SAMPLE_OFFSET]) break;
            if (row_tick) sample_offset(replayer, channel, sample, xy);
            break;
        case EFFECT_VOLUME_SLIDE:  // Axy volume slide; none on tick 0
            if constexpr (!song_uses_effect[EFFECT_VOLUME_SLIDE]) break;
            if (row_tick) {
                remember(&channel->volume_slide_memory, xy);
            } else {
                volume_slide(channel);
            }
            break;
        case EFFECT_POSITION_JUMP:  // Bxx position jump
            if constexpr (!song_uses_effect[EFFECT_POSITION_JUMP]) break;
            if (row_tick) position_jump(replayer, xy, pass);
            break;
        case EFFECT_SET_VOLUME:  // Cxx set volume, unclamped
            if constexpr (!song_uses_effect[EFFECT_SET_VOLUME]) break;
            if (row_tick) {
                channel->volume = xy;
                channel->update_flags |= UPDATE_VOLUME;
            }
            break;
        case EFFECT_PATTERN_BREAK:  // Dxy pattern break
            if constexpr (!song_uses_effect[EFFECT_PATTERN_BREAK]) break;
            if (row_tick) pattern_break(replayer, x, y, pass);
            break;
        case EFFECT_EXTENDED:  // Exy
            extended_act(replayer, channel, cell, sample, pass, x, y);
            break;
        case EFFECT_SPEED_TEMPO:  // Fxx speed below 32, tempo from 32
            if constexpr (!song_uses_effect[EFFECT_SPEED_TEMPO]) break;
            if (row_tick) set_speed_or_tempo(replayer, xy, pass);
            break;
        case EFFECT_GLOBAL_VOLUME:  // Gxx global volume; only this channel hears it at once
            if constexpr (!song_uses_effect[EFFECT_GLOBAL_VOLUME]) break;
            if (row_tick) {
                replayer->global_volume = std::min<int32_t>(xy, 64);
                channel->update_flags |= UPDATE_VOLUME;
            }
            break;
        case EFFECT_GLOBAL_VOLUME_SLIDE:  // Hxy global volume slide, once per tick for every channel that has it
            if constexpr (!song_uses_effect[EFFECT_GLOBAL_VOLUME_SLIDE]) break;
            if (row_tick) {
                remember(&replayer->global_volume_slide_memory, xy);
            } else {
                global_volume_slide(replayer);
            }
            break;
        // plays differently from FT2: Kxx keys off on tick 0 whatever xx (DIFFERENCE_KEY_OFF_TICK)
        case EFFECT_KEY_OFF:  // Kxx key off: the row pass sets key_off before the envelopes
            if constexpr (!song_uses_effect[EFFECT_KEY_OFF]) break;
            break;
        // plays differently from FT2: the panning envelope stays (DIFFERENCE_ENVELOPE_POSITION)
        case EFFECT_ENVELOPE_POSITION:  // Lxx volume envelope position
            if constexpr (!song_uses_effect[EFFECT_ENVELOPE_POSITION]) break;
            if (row_tick && (instrument->volume_envelope_flags & ENVELOPE_ON))
                envelope_set_position(&channel->volume_env, envelope_of_volume(*instrument), xy);
            break;
        case EFFECT_PANNING_SLIDE:  // Pxy panning slide
            if constexpr (!song_uses_effect[EFFECT_PANNING_SLIDE]) break;
            if (row_tick) {
                if (xy != 0) {
                    channel->panning_slide_memory = xy;
                    channel->update_flags |= UPDATE_PANNING;
                }
            } else {
                panning_slide(channel);
            }
            break;
        case EFFECT_MULTI_RETRIGGER:  // Rxy multi retrigger; a non-zero parameter sets both nibbles
            if constexpr (!song_uses_effect[EFFECT_MULTI_RETRIGGER]) break;
            if (row_tick) {
                if (xy != 0) {
                    channel->retrig_volume_mode = x;
                    channel->retrig_interval = y;
                }
            } else {
                multi_retrigger(replayer, channel);
            }
            break;
        // plays differently from FT2: tick 0 counts, and T00 with no Txy before mutes
        // (DIFFERENCE_TREMOR_TICK_0)
        case EFFECT_TREMOR:  // Txy tremor; tick 0 counts as a tremor tick
            if constexpr (!song_uses_effect[EFFECT_TREMOR]) break;
            if (row_tick && xy != 0) {
                channel->tremor_on_ticks = static_cast<uint8_t>(x + 1);
                channel->tremor_off_ticks = static_cast<uint8_t>(y + 1);
            }
            channel_tremor(channel);
            break;
        case EFFECT_EXTRA_FINE_PORTAMENTO:  // X1y / X2y extra-fine portamento, no bound
            if constexpr (!song_uses_effect[EFFECT_EXTRA_FINE_PORTAMENTO]) break;
            if (row_tick && x == EXTRA_FINE_UP) {
                remember(&channel->extra_fine_porta_up_memory, y);
                channel->period -= channel->extra_fine_porta_up_memory;
            } else if (row_tick && x == EXTRA_FINE_DOWN) {
                remember(&channel->extra_fine_porta_down_memory, y);
                channel->period += channel->extra_fine_porta_down_memory;
            }
            break;
        default:  // I, J, M..O, Q, S, U..W, Y, Z and above
            break;
    }
}

}  // namespace

void effect_row_tick(Replayer* replayer, Channel* channel, const Cell* cell, const Instrument* instrument, const Sample* sample,
                     RowPass* pass) {
    effect_act(replayer, channel, cell, instrument, sample, pass);
}

void effect_row_timing(Replayer* replayer, Channel* channel, const Cell* cell, RowPass* pass) {
    const uint8_t xy = cell->parameter;
    const uint8_t x = xy >> 4;
    const uint8_t y = xy & 15;
    switch (cell->effect) {
        case EFFECT_POSITION_JUMP:
            if constexpr (song_uses_effect[EFFECT_POSITION_JUMP]) position_jump(replayer, xy, pass);
            break;
        case EFFECT_PATTERN_BREAK:
            if constexpr (song_uses_effect[EFFECT_PATTERN_BREAK]) pattern_break(replayer, x, y, pass);
            break;
        case EFFECT_SPEED_TEMPO:
            if constexpr (song_uses_effect[EFFECT_SPEED_TEMPO]) set_speed_or_tempo(replayer, xy, pass);
            break;
        case EFFECT_EXTENDED:
            if (x == EXTENDED_PATTERN_LOOP || x == EXTENDED_PATTERN_DELAY)
                extended_act(replayer, channel, cell, nullptr, pass, x, y);
            break;
        default: break;
    }
}

void effect_later_tick(Replayer* replayer, Channel* channel, const Cell* cell, const Instrument* instrument,
                       const Sample* sample) {
    effect_act(replayer, channel, cell, instrument, sample, nullptr);
}

void channel_volume_column(Channel* channel, uint8_t volume) {
    const int32_t y = volume & 0x0F;
    switch (volume >> 4) {
        case 0x1:
        case 0x2:
        case 0x3:
        case 0x4:
        case 0x5:
            if constexpr (!song_uses_volume_column[1] && !song_uses_volume_column[2] &&
                          !song_uses_volume_column[3] && !song_uses_volume_column[4] &&
                          !song_uses_volume_column[5])
                return;
            if (volume > 0x50) return;
            channel->volume = volume - 16;
            channel->update_flags |= UPDATE_VOLUME;
            return;
        // plays differently from FT2: 6x and 7x slide on tick 0 too (DIFFERENCE_VOLUME_COLUMN_SLIDE_TICK_0)
        case 0x6:
        case 0x8:
            if constexpr (!song_uses_volume_column[0x6] && !song_uses_volume_column[0x8]) return;
            channel->volume = channel->volume - y < 0 ? 0 : channel->volume - y;
            channel->update_flags |= UPDATE_VOLUME;
            return;
        case 0x7:
        case 0x9:
            if constexpr (!song_uses_volume_column[0x7] && !song_uses_volume_column[0x9]) return;
            channel->volume = channel->volume + y > 64 ? 64 : channel->volume + y;
            channel->update_flags |= UPDATE_VOLUME;
            return;
        case 0xA:
            if constexpr (!song_uses_volume_column[0xA]) return;
            channel->vibrato_speed = static_cast<uint8_t>(y);
            return;
        case 0xB:  // plays differently from FT2: B0 sets depth 0 (DIFFERENCE_VIBRATO_DEPTH_0)
            if constexpr (!song_uses_volume_column[0xB]) return;
            channel->vibrato_depth = static_cast<uint8_t>(y);
            return;
        case 0xC:
            if constexpr (!song_uses_volume_column[0xC]) return;
            channel->panning = 16 * y;
            channel->update_flags |= UPDATE_PANNING;
            return;
        case 0xD:
            if constexpr (!song_uses_volume_column[0xD]) return;
            channel->panning -= y;  // not clamped; the voice update clamps what it derives
            channel->update_flags |= UPDATE_PANNING;
            return;
        case 0xE:
            if constexpr (!song_uses_volume_column[0xE]) return;
            channel->panning += y;
            channel->update_flags |= UPDATE_PANNING;
            return;
        case 0xF:
            if constexpr (!song_uses_volume_column[0xF]) return;
            if (y != 0) channel->tone_porta_speed = static_cast<uint8_t>(16 * y);
            channel->porta_target_period = channel->note_period;
            channel->update_flags &= ~UPDATE_TRIGGER;
            return;
        default: return;
    }
}

void volume_column_later_tick(Channel* channel, uint8_t volume) {
    const uint8_t y = volume & 15;
    switch (volume >> 4) {
        case 0x6:  // slide down on every tick; 0x8y acts on tick 0 only
            channel->volume = std::max(channel->volume - y, 0);
            channel->update_flags |= UPDATE_VOLUME;
            break;
        case 0x7:  // slide up on every tick; 0x9y acts on tick 0 only
            channel->volume = std::min(channel->volume + y, 64);
            channel->update_flags |= UPDATE_VOLUME;
            break;
        case 0xB:  // vibrato at depth y
            channel->vibrato_depth = y;
            channel_vibrato(channel);
            channel_vibrato_advance(channel);
            break;
        case 0xD:  // panning slides are not clamped
            channel->panning -= y;
            channel->update_flags |= UPDATE_PANNING;
            break;
        case 0xE:
            channel->panning += y;
            channel->update_flags |= UPDATE_PANNING;
            break;
        case 0xF: channel_tone_portamento(channel); break;
        default:  // 0x10..0x50, 0x8y, 0x9y, 0xAy and 0xCy act on tick 0 only
            break;
    }
}

namespace {

// nearbyint(|sin(phase * 2 * 0.049087375)| * 256) for phase 0..16: the step is the decimal
// 0.049087375 as a double, not pi/64, and ties round to even. The other phases mirror these
// (Oscillator.SineTableIsTheFormula checks all 256).
constexpr uint16_t sine_quarter[17] = {0, 25, 50, 74, 98, 121, 142, 162, 181, 198, 213, 226, 237, 245, 251, 255, 256};

}  // namespace

int32_t oscillator_magnitude(uint8_t waveform, int8_t phase) {
    switch (waveform) {
        case 0: {
            const int32_t q = phase & 31;
            return sine_quarter[q <= 16 ? q : 32 - q];
        }
        case 1: {
            const int32_t b = (phase * 8) & 255;
            return phase >= 0 ? b : 255 - b;
        }
        default: return 255;
    }
}

// plays differently from FT2: the direction is worked out on every tick
// (DIFFERENCE_PORTAMENTO_DIRECTION)
void channel_tone_portamento(Channel* channel) {
    const int32_t speed = 4 * channel->tone_porta_speed;
    const int32_t target = channel->porta_target_period;
    if (channel->period < target) {
        channel->period = std::min(channel->period + speed, target);
    } else if (channel->period > target) {
        channel->period = std::max(channel->period - speed, target);
    }
    channel->update_flags |= UPDATE_FREQUENCY;
}

void channel_vibrato(Channel* channel) {
    const int8_t phase = channel->vibrato_position;
    const int32_t magnitude = oscillator_magnitude(channel->waveform_control & 3, phase);  // 2 and 3: square
    const int32_t depth = ((magnitude * channel->vibrato_depth) >> 5) & ~3;
    // the first half of the cycle lowers the pitch
    channel->period_offset = phase < 0 ? depth : -depth;
    channel->update_flags |= UPDATE_FREQUENCY;
}

void channel_vibrato_advance(Channel* channel) {
    channel->vibrato_position = oscillator_advance(channel->vibrato_position, channel->vibrato_speed);
}

void channel_tremolo(Channel* channel) {
    const int8_t phase = channel->tremolo_position;
    const uint8_t waveform = (channel->waveform_control >> 4) & 3;
    // 3 is a sine here, where the vibrato has a square
    const int32_t magnitude = oscillator_magnitude(waveform == 3 ? 0 : waveform, phase);
    int32_t offset = (channel->tremolo_depth * magnitude) >> 6;
    // the audible volume stays within 0..64
    if (phase >= 0) {
        if (channel->volume + offset > 64) offset = 64 - channel->volume;
        channel->volume_offset = offset;
    } else {
        if (channel->volume - offset < 0) offset = channel->volume;
        channel->volume_offset = -offset;
    }
    channel->tremolo_position = oscillator_advance(phase, channel->tremolo_speed);
    channel->update_flags |= UPDATE_VOLUME;
}

void channel_tremor(Channel* channel) {
    if (channel->tremor_counter >= channel->tremor_on_ticks) channel->volume_offset = -channel->volume;
    ++channel->tremor_counter;
    if (channel->tremor_counter >= channel->tremor_on_ticks + channel->tremor_off_ticks) {
        channel->tremor_counter = 0;
    }
    channel->update_flags |= UPDATE_VOLUME;
}

}  // namespace dravo
