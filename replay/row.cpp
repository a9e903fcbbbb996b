#include "replay/row.h"

#include "base/build.h"
#include "replay/effects.h"
#include "replay/envelope.h"
#include "replay/position.h"
#include "replay/voice_update.h"
#include "song/effect.h"

namespace dravo {

namespace {

constexpr uint8_t key_off_note = 97;

// Cell notes 1..96 are notes; 97 is key-off; anything above is taken as no note at all.
bool is_note(uint8_t note) { return note >= 1 && note <= 96; }

// Linear period of a cell note played on a sample with the given finetune.
int32_t note_period(uint8_t cell_note, const Sample* sample, int8_t finetune) {
    // wraps in 8 bits: note 1 with relative note -1 is real note 255
    const uint8_t real_note = static_cast<uint8_t>(cell_note + sample->relative_note - 1);
    // the division truncates toward zero: finetune -3 takes 1 off, not 2
    return 7680 - 64 * real_note - finetune / 2;
}

}  // namespace

void replay_resolve(const Song* song, const Channel* channel, const Instrument** instrument, const Sample** sample) {
    if (channel->instrument_index >= song->instrument_count) {
        *instrument = &empty_instrument;
        *sample = &stand_in_sample;
        return;
    }
    *instrument = &song->instruments[channel->instrument_index];
    const uint8_t slot = (*instrument)->note_to_sample[channel->note];
    const Sample* mapped = slot < sample_slots ? (*instrument)->samples[slot] : nullptr;
    *sample = mapped != nullptr ? mapped : &stand_in_sample;
}

void replay_report_note(TickReport* report, int32_t index, const Channel* channel) {
    if constexpr (intro_build) return;
    if (!(channel->update_flags & UPDATE_TRIGGER)) return;
    report->notes[report->note_count++] = TickNote{index, channel->note + 1, channel->instrument_index + 1, channel->volume};
}

void process_row_timing(Replayer* replayer, const Song* song, int32_t rate) {
    replayer->next_order = -1;
    replayer->next_row = -1;
    RowPass pass{};
    pass.song = song;
    pass.rate = rate;
    replayer->processed_row = replayer->row;
    const Cell* cells = replay_row_cells(replayer, song, replayer->row);
    if (cells == nullptr) return;
    for (int32_t i = 0; i < song->channel_count; ++i)
        effect_row_timing(replayer, &replayer->channels[i], &cells[i], &pass);
}

void process_row(Replayer* replayer, const Song* song, int32_t rate, TickReport* report) {
    replayer->next_order = -1;
    replayer->next_row = -1;
    RowPass pass{};
    pass.song = song;
    pass.rate = rate;
    pass.jump_seen = false;
    replayer->processed_row = replayer->row;
    const Cell* cells = replay_row_cells(replayer, song, replayer->row);
    if (cells == nullptr) return;

    for (int32_t i = 0; i < song->channel_count; ++i) {
        Channel* channel = &replayer->channels[i];
        const Cell* cell = &cells[i];

        // Note and instrument: a tone portamento keeps the channel's note and instrument. Only the
        // effect column's counts: plays differently from FT2, a volume-column Fx with a note jumps
        // to the note (DIFFERENCE_VOLUME_COLUMN_PORTAMENTO_JUMP).
        const bool tone_portamento =
            cell->effect == EFFECT_TONE_PORTAMENTO || cell->effect == EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE;
        if (cell->instrument != 0 && !tone_portamento) channel->instrument_index = cell->instrument - 1;
        if (is_note(cell->note) && !tone_portamento) channel->note = cell->note - 1;
        const Instrument* instrument;
        const Sample* sample;
        replay_resolve(song, channel, &instrument, &sample);

        pass.kept_volume = channel->volume;
        pass.kept_period = channel->period;
        pass.kept_panning = channel->panning;

        // the last tremolo offset stays in the volume when the tremolo ends
        if (channel->previous_effect == EFFECT_TREMOLO && cell->effect != EFFECT_TREMOLO)
            channel->volume += channel->volume_offset;
        channel->previous_effect = cell->effect;
        channel->volume_offset = 0;
        channel->update_flags = 0;

        if (is_note(cell->note)) {
            const int32_t period = note_period(cell->note, sample, replayer_finetune(replayer, sample));
            channel->note_period = period;
            if (!tone_portamento) channel->period = period;
            channel->update_flags = UPDATE_TRIGGER;
        }
        channel->period_offset = 0;
        channel->update_flags |= UPDATE_FREQUENCY | UPDATE_VOLUME;

        if (cell->instrument != 0) channel_reset_instrument(channel, sample);
        if (cell->volume != 0) channel_volume_column(channel, cell->volume);
        // plays differently from FT2: Kxx keys off on tick 0 whatever xx (DIFFERENCE_KEY_OFF_TICK)
        if (cell->note == key_off_note || cell->effect == EFFECT_KEY_OFF) channel->key_off = 1;

        channel_step_envelopes(channel, instrument);
        // without a volume envelope to release, a key-off stops the note at once
        if (!(instrument->volume_envelope_flags & ENVELOPE_ON) && channel->key_off)
            channel->volume_env.value = 0;
        channel_fadeout_step(channel, instrument);

        effect_row_tick(replayer, channel, cell, instrument, sample, &pass);

        channel_autovibrato(channel, instrument);
        channel_update_voice(replayer, channel, sample, rate);
        replay_report_note(report, i, channel);
        if constexpr (!intro_build) {
            if (cell->effect == EFFECT_EXTENDED && cell->parameter >> 4 == EXTENDED_F)
                report->cues[report->cue_count++] = TickCue{i, cell->parameter & 15};
        }
    }
}

}  // namespace dravo
