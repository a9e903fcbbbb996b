// Random changes to a file's bytes, the same every run: for tests that whatever a checker or
// reader accepts is then handled safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Mutation {
    uint32_t random;             // the state of a linear congruential generator; the seed
    std::vector<size_t> places;  // the byte offsets that may change
    bool may_truncate;           // cut one file in sixteen to a random length
};

// The next changed copy of base: one to four of the places each set to a random value or moved
// by one, then perhaps cut short.
std::vector<uint8_t> mutation_next(Mutation* mutation, const std::vector<uint8_t>& base);
