// The end of a program's standard output: what it printed there must have arrived, as with the
// system's own tools ("ls > /dev/full" fails).
#pragma once

namespace dravo {

// Flushes standard output. Returns status when everything written there arrived; else says
// "PROGRAM: write error: WHY" on standard error (a full disk, a closed stream) and returns 1, or
// status when that already tells of a failure.
int stdout_finish(const char* program, int status);

}  // namespace dravo
