#include "app/terminal.h"

#include <io.h>
#include <windows.h>

// the C runtime's descriptor 1 is standard output
bool terminal_on_stdout() { return _isatty(1) != 0; }

int terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}
