// Whether a replayer's block, made elsewhere (a saved state), is one the replayer and the mixer
// may run with on a song: everything in it that indexes the song or the block within range, and
// every number the arithmetic steps within the bounds that play keeps.
#pragma once

#include <cstddef>

#include "base/timing.h"
#include "replay/replayer.h"
#include "song/song.h"

namespace dravo {

// True when the block passes; otherwise false, with the first fault in `reason`.
bool replayer_check(const Replayer* replayer, const Song* song, const Timing& timing, char* reason,
                    size_t reason_size);

}  // namespace dravo
