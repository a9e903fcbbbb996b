// libFuzzer entry point: fuzz_xm_file (see fuzz_targets.h); ./run.sh fuzz builds and runs it.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = fuzz_xm_file(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_xm_file: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
