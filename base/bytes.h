// Little-endian fields in byte streams, and printf-style messages as strings.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravo {

inline uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline int16_t read_i16(const uint8_t* p) { return static_cast<int16_t>(read_u16(p)); }

inline uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes little-endian fields in place.
inline void write_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void write_u32(uint8_t* p, uint32_t v) {
    write_u16(p, static_cast<uint16_t>(v));
    write_u16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Appends little-endian fields to the end of out.
struct ByteWriter {
    std::vector<uint8_t>* out;
    void u8(uint8_t v) { out->push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v & 0xFF));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v & 0xFFFF));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void raw(const std::vector<uint8_t>& data) { out->insert(out->end(), data.begin(), data.end()); }
    void raw(const uint8_t* data, size_t count) { out->insert(out->end(), data, data + count); }
    void zeros(size_t count) { out->insert(out->end(), count, 0); }
    // A fixed-length text field: cut to length, or padded with zero bytes.
    void text(const std::string& s, size_t length) {
        for (size_t k = 0; k < length; ++k) u8(k < s.size() ? static_cast<uint8_t>(s[k]) : 0);
    }
};

// The format checks of the printf family. gnu_printf: the C99 forms such as %zu, which C++
// programs on Windows get too, from mingw's own printf family; clang (the browser build's
// compiler) knows them as printf. dravo.exe formats through the system's msvcrt.dll instead
// (app/crt_format_win.cpp), which reads %llu but not %zu: what it links prints counts with %llu.
#if defined(__clang__)
#define DRAVO_PRINTF_FORMAT printf
#else
#define DRAVO_PRINTF_FORMAT gnu_printf
#endif

// A 64-bit hash of bytes, eight at a time (a song's and a saved state's fingerprints and check):
// not for security, and the same on every system of one byte order.
uint64_t bytes_hash(const uint8_t* bytes, size_t size, uint64_t seed);

// The text printf would write, cut at 511 characters.
std::string format_message(const char* pattern, ...) __attribute__((format(DRAVO_PRINTF_FORMAT, 1, 2)));
std::string format_message_list(const char* pattern, va_list args)
    __attribute__((format(DRAVO_PRINTF_FORMAT, 1, 0)));

}  // namespace dravo
