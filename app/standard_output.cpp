#include "app/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int app_stdout_finish(const char* program, int status) {
    errno = 0;
    const bool arrived = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (arrived) return status;
    // a write that failed earlier marked the stream, maybe leaving no errno now
    const int why = errno;
    std::fprintf(stderr, "%s: write error%s%s\n", program, why != 0 ? ": " : "",
                 why != 0 ? std::strerror(why) : "");
    return status == 0 ? 1 : status;
}
