// Whether the program's standard streams go to a terminal, for what only a person watching needs
// (a status line, a progress count). terminal_posix.cpp, terminal_win.cpp.
#pragma once

namespace dravo {

bool terminal_on_stdout();
bool terminal_on_stderr();

}  // namespace dravo
