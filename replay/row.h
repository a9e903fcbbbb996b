// Tick 0 of a row: notes, instruments, the volume column, key-off, envelopes, fade-out, effects.
#pragma once

#include "replay/channel.h"
#include "song/song.h"

// Tick 0 of a row: notes, instruments, volume column, key-off, envelopes, fade-out, effects.
void process_row(Song* song);

// Resolves the channel's instrument and the sample its note maps to, falling back to
// empty_instrument and empty_sample.
void replay_resolve(const Song* song, const Channel* channel, Instrument** instrument, Sample** sample);
