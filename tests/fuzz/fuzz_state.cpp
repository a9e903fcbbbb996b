// libFuzzer entry point: fuzz_saved_state (see fuzz_targets.h); ./run.sh fuzz builds and runs it.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = fuzz_saved_state(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_saved_state: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
