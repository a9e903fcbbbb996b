// The song's map, for seeks: snapshots of the song's state from its start, made by a scout
// replayer that walks the song without a sound (endless, never steered), at least a second apart
// and further where the song's state is large, so that the map takes at most about 80 KB a minute
// of song. A snapshot is the replayer's block itself, with the place of its last tick, kept in
// zero runs against a key snapshot before it (one in 16 is a key, itself kept against the song's
// start), which the song's state, little of which changes in a second, packs tightly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/timing.h"
#include "output/render.h"
#include "replay/replayer.h"
#include "song/song.h"

namespace dravo {

struct SongMap;

// A map of the song at the timing's segments; null when there is no memory for it. Every call on
// it is given the same song and timing.
SongMap* song_map_make(const Timing& timing);
void song_map_free(SongMap* map);

// Walks the song on from the last snapshot until the map holds one at or before `segment` and
// none is due before it, on the caller's two replayers (the walk's and its last key's), which it
// leaves as it likes. False when there is no memory for more snapshots.
bool song_map_extend(SongMap* map, const Song* song, const Timing& timing, int64_t segment, Replayer* scout,
                     Replayer* key);
// Puts into `replayer` the last snapshot at or before `segment`, with the place of its last tick;
// returns the snapshot's segment. The map must reach `segment`.
int64_t song_map_load(const SongMap* map, const Song* song, const Timing& timing, int64_t segment,
                      Replayer* replayer, TickPlace* place);

// The bytes the map holds: the snapshots' and their index's.
size_t song_map_bytes(const SongMap* map);

}  // namespace dravo
