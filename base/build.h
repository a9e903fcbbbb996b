// Whether this is the intro build (-DDRAVO_INTRO=ON): the smallest dravo.exe, which leaves out what
// only the full program's status line, arguments and library read, and the checks its carried
// song passed when it was packed.
#pragma once

namespace dravo {

#if defined(DRAVO_INTRO)
constexpr bool intro_build = true;
#else
constexpr bool intro_build = false;
#endif

}  // namespace dravo
