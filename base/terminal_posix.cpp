/*
 * Whether standard output or error is a terminal, asked of isatty.
 */
#include "base/terminal.h"

#include <unistd.h>

namespace dravo {

bool terminal_on_stdout() { return isatty(STDOUT_FILENO) != 0; }

bool terminal_on_stderr() { return isatty(STDERR_FILENO) != 0; }

}  // namespace dravo
