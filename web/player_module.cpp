// The player's WebAssembly module: the library (include/dravo.h) as it is, its functions exported
// as they are named (web/CMakeLists.txt lists them). dravo.js reads the position and the events
// from the module's memory at the offsets below; they are checked here, where the compiler sees
// the structures, so that a change to the header cannot leave the reader behind.
#include <cstddef>

#include "include/dravo.h"

static_assert(sizeof(DravoPosition) == 32 && offsetof(DravoPosition, frame) == 0 &&
                  offsetof(DravoPosition, order) == 8 && offsetof(DravoPosition, pattern) == 12 &&
                  offsetof(DravoPosition, row) == 16 && offsetof(DravoPosition, tick) == 20 &&
                  offsetof(DravoPosition, elapsed_ms) == 24,
              "dravo.js reads DravoPosition as uint64 frame, then order, pattern, row, tick, elapsed_ms");
static_assert(sizeof(DravoEvent) == 40 && offsetof(DravoEvent, frame) == 0 && offsetof(DravoEvent, kind) == 8 &&
                  offsetof(DravoEvent, order) == 12 && offsetof(DravoEvent, row) == 16 &&
                  offsetof(DravoEvent, channel) == 20 && offsetof(DravoEvent, note) == 24 &&
                  offsetof(DravoEvent, instrument) == 28 && offsetof(DravoEvent, value) == 32,
              "dravo.js reads DravoEvent as uint64 frame, then kind, order, row, channel, note, instrument, value");
