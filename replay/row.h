// Tick 0 of a row: notes, instruments, the volume column, key-off, envelopes, fade-out, effects.
#pragma once

#include "replay/replayer.h"
#include "replay/sequencer.h"

namespace dravo {

// Tick 0 of a row at the output rate: notes, instruments, volume column, key-off, envelopes,
// fade-out, effects; the notes started and the cues go into the report.
void process_row(Replayer* replayer, const Song* song, int32_t rate, TickReport* report);
// Tick 0 of a row for the song's timing alone: its jumps, pattern loops, speed, tempo and pattern
// delay, as process_row does them, and nothing else.
void process_row_timing(Replayer* replayer, const Song* song, int32_t rate);

// Resolves the channel's instrument and the sample its note maps to, falling back to
// empty_instrument and the stand-in sample.
void replay_resolve(const Song* song, const Channel* channel, const Instrument** instrument, const Sample** sample);

// Adds the channel's note to the report where this tick started one: the replayer's row and
// later ticks, once each channel's voice is updated.
void replay_report_note(TickReport* report, int32_t index, const Channel* channel);

}  // namespace dravo
