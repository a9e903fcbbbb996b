/*
 * Runs each later tick of a row, channel by channel: reads the cells of the row the replayer last
 * processed, clears the per-tick offsets and update flags, steps the envelopes and fade-out,
 * applies the volume column's and the effect's later-tick work and autovibrato, then pushes the
 * result to the channel's mixer voice and reports any note the tick started.
 */
#include "replay/tick.h"

#include "replay/effects.h"
#include "replay/envelope.h"
#include "replay/position.h"
#include "replay/row.h"
#include "replay/voice_update.h"

namespace dravo {

void process_tick_effects(Replayer* replayer, const Song* song, int32_t rate, TickReport* report) {
    const Cell* cells = replay_row_cells(replayer, song, replayer->processed_row);
    // Where the row yields no cells, no channel is touched and nothing is reported for this tick.
    if (cells == nullptr) return;

    for (int32_t i = 0; i < song->channel_count; ++i) {
        Channel* channel = &replayer->channels[i];
        const Cell* cell = &cells[i];
        const Instrument* instrument;
        const Sample* sample;
        replay_resolve(song, channel, &instrument, &sample);

        // Cleared first so that channel_update_voice later sees only the offsets and flags this
        // tick's steps set, not those left from the previous tick.
        channel->volume_offset = 0;
        channel->period_offset = 0;
        channel->update_flags = 0;

        // a key-off without a volume envelope zeroed the envelope value on its row tick; it stays 0
        channel_step_envelopes(channel, instrument);
        channel_fadeout_step(channel, instrument);

        volume_column_later_tick(channel, cell->volume);
        effect_later_tick(replayer, channel, cell, instrument, sample);

        channel_autovibrato(channel, instrument);
        // Runs after every step above, so the voice gets this tick's volume, panning and pitch in
        // one hand-over.
        channel_update_voice(replayer, channel, sample, rate);
        replay_report_note(report, i, channel);
    }
}

}  // namespace dravo
