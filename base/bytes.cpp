/*
 * Provides a byte hash and printf-style formatting into std::string.
 */
#include "base/bytes.h"

#include <cstdio>
#include <cstring>

namespace dravo {

uint64_t bytes_hash(const uint8_t* bytes, size_t size, uint64_t seed) {
    // Seed and size both enter the starting state, so equal prefixes of different lengths start
    // apart.
    uint64_t hash = 0x9E3779B97F4A7C15u ^ seed ^ size;
    size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        uint64_t word;
        // memcpy reads an unaligned word in host byte order.
        std::memcpy(&word, bytes + k, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
        hash ^= hash >> 32;
    }
    // The 0 to 7 trailing bytes go one at a time: for size 13, one word, then 5 bytes.
    for (; k < size; ++k) hash = (hash ^ bytes[k]) * 0x100000001B3u;
    hash ^= hash >> 29;
    return hash * 0xC4CEB9FE1A85EC53u;
}

std::string format_message(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::string text = format_message_list(pattern, args);
    va_end(args);
    return text;
}

std::string format_message_list(const char* pattern, va_list args) {
    char text[512];
    // Longer text is cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof text, pattern, args);
    return text;
}

}  // namespace dravo
