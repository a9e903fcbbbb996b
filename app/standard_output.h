// The end of the program's standard output: what it printed there must have arrived, as with the
// system's own tools ("dravo --help > /dev/full" fails).
#pragma once

// Flushes standard output. Returns status when everything written there arrived; else says
// "PROGRAM: write error: WHY" on standard error and returns 1, or status when that is not 0.
int app_stdout_finish(const char* program, int status);
