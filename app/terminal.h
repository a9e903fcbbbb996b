// The terminal that standard output shows on, for what only a person watching needs (the status
// line and the meters). terminal_posix.cpp, terminal_win.cpp.
#pragma once

// Whether standard output is a terminal.
bool terminal_on_stdout();
// Columns of the terminal on standard output, asked each time so that a line follows a resize; 0
// when unknown (not a terminal).
int terminal_columns();
