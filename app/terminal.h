// The width of the terminal that standard output shows on, for a status line that must stay on
// one line: asked each time, so that it follows a resize. terminal_posix.cpp, terminal_win.cpp.
#pragma once

// Columns of the terminal on standard output; 0 when unknown (not a terminal).
int terminal_columns();
