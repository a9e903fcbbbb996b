#include "tests/support/mutation.h"

namespace {

uint32_t next(Mutation* m) { return m->random = m->random * 1664525u + 1013904223u; }

}  // namespace

std::vector<uint8_t> mutation_next(Mutation* m, const std::vector<uint8_t>& base) {
    std::vector<uint8_t> bytes = base;
    const int changes = 1 + static_cast<int>(next(m) >> 30);
    for (int c = 0; c < changes; ++c) {
        const size_t at = m->places[(next(m) >> 8) % m->places.size()];
        const uint32_t kind = next(m) >> 29;
        bytes[at] = kind < 4 ? static_cast<uint8_t>(next(m) >> 24)
                             : static_cast<uint8_t>(bytes[at] + (kind & 1 ? 1 : -1));
    }
    if (m->may_truncate && (next(m) >> 28) == 0) bytes.resize((next(m) >> 8) % bytes.size());
    return bytes;
}
