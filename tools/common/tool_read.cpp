/*
 * Reads an open file to its end into a vector first sized from an earlier size, grows it in steps
 * of at most 65536 bytes while reads keep returning data, and stops once it holds one byte past
 * max_bytes. That extra byte is enough to report a file that has become too big without reading
 * all of it. Any failure, including a failed allocation, empties the vector and gives its memory
 * back.
 */
#include "tools/common/tool_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

std::string tool_read_open_file(int fd, uint64_t size, uint64_t max_bytes, std::vector<uint8_t>* bytes,
                                int64_t (*read_some)(int fd, uint8_t* into, size_t count)) {
    std::string why;
    try {
        bytes->resize(static_cast<size_t>(size));
        size_t done = 0;
        for (;;) {
            if (done == bytes->size()) {
                // the file may have grown since its size was taken
                if (done >= max_bytes + 1) break;
                // Growth stops at max_bytes + 1. For example, with max_bytes 100 and size 100, the
                // buffer grows to 101; a 101st byte read means the file is too big.
                bytes->resize(done + std::min<uint64_t>(65536, max_bytes + 1 - done));
            }
            const int64_t n = read_some(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0) {
                why = std::string("read error: ") + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        bytes->resize(done);
        if (why.empty() && done > max_bytes)
            why = "grew past " + std::to_string(max_bytes) + " bytes, more than a song file can hold";
    } catch (const std::bad_alloc&) {
        why = "not enough memory to read its " + std::to_string(size) + " bytes";
    }
    if (!why.empty()) {
        bytes->clear();
        bytes->shrink_to_fit();
    }
    return why;
}
