#include "base/terminal.h"

#include <io.h>

#include <cstdio>

bool terminal_on_stdout() { return _isatty(_fileno(stdout)) != 0; }

bool terminal_on_stderr() { return _isatty(_fileno(stderr)) != 0; }
