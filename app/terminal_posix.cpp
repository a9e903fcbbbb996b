/*
 * Uses isatty and the TIOCGWINSZ ioctl on standard output's descriptor.
 */
#include "app/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool terminal_on_stdout() { return isatty(STDOUT_FILENO) != 0; }

int terminal_columns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}
