// Tick 0 of a row: notes, instruments, the volume column, key-off, envelopes, fade-out, effects.
#pragma once

#include "replay/replayer.h"

// Tick 0 of a row: notes, instruments, volume column, key-off, envelopes, fade-out, effects.
void process_row(Replayer* replayer);
// Tick 0 of a row for the song's timing alone: its jumps, pattern loops, speed, tempo and pattern
// delay, as process_row does them, and nothing else.
void process_row_timing(Replayer* replayer);

// Resolves the channel's instrument and the sample its note maps to, falling back to
// empty_instrument and the replayer's stand-in sample.
void replay_resolve(const Replayer* replayer, const Channel* channel, const Instrument** instrument,
                    const Sample** sample);
