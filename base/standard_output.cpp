#include "base/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dravo {

int stdout_finish(const char* program, int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int why = errno;
    if (flushed && std::ferror(stdout) == 0) return status;
    // a write that failed earlier left its mark on the stream but maybe no errno now
    if (why != 0)
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(why));
    else
        std::fprintf(stderr, "%s: write error\n", program);
    return status == 0 ? 1 : status;
}

}  // namespace dravo
