// FastTracker 2's behaviour, for songs packed from trackers (the mark BEHAVIOUR_FT2): beside
// dravo's own row and tick processing, the same channels and voices played as FT2 plays them. Each
// place where it departs from dravo's own names its difference (authoring/differences.h).
//
// A tick of FT2's: on a row tick that reads a row, every channel takes its cell (the note, the
// instrument, the volume column, the effect's row-tick action), else every channel runs its
// effects' later-tick actions (the extra plays of a pattern delay too); after either, each
// channel's fade-out, envelopes and auto-vibrato give its final volume, panning and period, which
// the voice update hands on; at the end of the row's last tick, the position moves on.
#pragma once

#include <cstdint>

#include "replay/channel.h"
#include "replay/replayer.h"
#include "replay/sequencer.h"
#include "song/song.h"
#include "song/song_uses.h"

namespace dravo {

// Whether the replayer plays the song with FT2's behaviour; an intro build keeps only the
// behaviour its song has.
inline bool plays_as_ft2(const Song* song) {
    if constexpr (!song_uses_ft2_behaviour) return false;
    if constexpr (!song_uses_dravo_behaviour) return true;
    return song->behaviour == BEHAVIOUR_FT2;
}

// The channel starts as FT2 starts it: centred, no instrument sounding.
void ft2_channel_reset(Channel* channel);

// A row tick that reads the row at the replayer's order position and row, at the output rate; the
// notes started and the cues go into the report.
void ft2_process_row(Replayer* replayer, const Song* song, int32_t rate, TickReport* report);
// Every other tick: the later ticks of a row, and every tick of a pattern delay's extra plays.
void ft2_process_tick(Replayer* replayer, const Song* song, int32_t rate, TickReport* report);
// A row tick that reads the row, for the song's timing alone: the position jumps, pattern breaks
// and loops, the pattern delay, speed and tempo, as ft2_process_row does them.
void ft2_row_timing(Replayer* replayer, const Song* song, int32_t rate);
// The end of the last tick of a row (or of one play of a delayed row): the position FT2 goes on at.
// Where the next tick reads a new row, it is left as the replayer's pending jump (next_order,
// next_row); while a pattern delay still plays the row, FT2's position moves at once.
void ft2_end_of_row(Replayer* replayer, const Song* song);

// The instrument and sample of the note the channel sounds.
void ft2_playing(const Song* song, const Channel* channel, const Instrument** instrument, const Sample** sample);
// Adds the note the channel started at this tick to the report, as FT2 started it.
void ft2_report_note(TickReport* report, int32_t index, const Channel* channel);
// What every tick ends a channel with, once its cell or effects have run: the envelopes and
// auto-vibrato of what it plays, its voice, and the note it started, reported.
void ft2_finish_channel(Replayer* replayer, const Song* song, int32_t rate, int32_t index, TickReport* report);

// The tick's fade-out, envelopes and auto-vibrato: final_volume, final_panning, final_period.
void ft2_envelopes_and_vibrato(const Replayer* replayer, Channel* channel, const Instrument* instrument);
// Lxx: both envelopes' position, as FT2 sets them.
void ft2_set_envelope_position(Channel* channel, const Instrument* instrument, uint8_t position);
// The key-off: the note is released; without a volume envelope, silenced.
void ft2_key_off(Channel* channel, const Instrument* instrument);

// What FT2's row and later ticks share.
// The period of a note-table index (16 steps a semitone), on the song's frequency table.
int32_t ft2_note_period(const Song* song, int32_t index);
// Starts a note (0: the last note again, as a retrigger does; 97: a key-off) from the channel's
// instrument: its sample, period, and the offset of a 9xx among the effect given.
void ft2_start_note(const Song* song, Channel* channel, uint8_t note, uint8_t effect,
                    uint8_t parameter);
// The sounding sample's volume and panning again.
void ft2_restore_volume(Channel* channel);
// The oscillators, tremor, retrigger count, envelopes, fade-out and auto-vibrato start again.
void ft2_restart_envelopes(const Song* song, Channel* channel);
// Rxy's count, and the retrigger where it is due.
void ft2_multi_retrigger(const Song* song, Channel* channel);

}  // namespace dravo
