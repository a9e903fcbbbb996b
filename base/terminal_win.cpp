#include "base/terminal.h"

#include <io.h>

namespace dravo {

// the C runtime's descriptors 1 and 2 are standard output and standard error
bool terminal_on_stdout() { return _isatty(1) != 0; }

bool terminal_on_stderr() { return _isatty(2) != 0; }

}  // namespace dravo
