/*
 * Reads a whole regular file into a zeroed block once a system's reader has opened it, and takes a
 * packed song in through two checks. song_file_read_open first reads up to song_file_look_bytes
 * into a stack buffer and hands them to the look, so a refused file is never allocated or read
 * whole. Only then does it test the size, allocate, copy the looked bytes in and read the rest.
 * song_file_read_packed joins the parts: the look refuses an XM file or a bad header,
 * song_check_text the rest of the stream.
 */
#include "song/song_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "song/song_check.h"

namespace dravo {

namespace {

// Frees whatever stream was read, leaves *file empty and writes both parts as one message, so a
// failure after the allocation leaves nothing behind.
bool refuse(SongFile* file, char* error, size_t error_size, const char* first, const char* second = "") {
    mem_free(file->stream);
    *file = SongFile{};
    std::snprintf(error, error_size, "%s%s", first, second);
    return false;
}

}  // namespace

bool song_file_read_open(int fd, uint64_t size, uint32_t max_bytes, SongFile* file, char* error,
                         size_t error_size, SongFileLook look) {
    *file = SongFile{};
    char why[96];
    // the first bytes, for the look before anything else is read
    uint8_t head[song_file_look_bytes];
    uint32_t looked = 0;
    // Starts positive so that, without a look, the read loop below is entered and, for an empty
    // file, the byte past the end is still read.
    int64_t n = 1;
    if (look != nullptr) {
        // min(size, 512): a 100-byte file is looked at whole, a larger one through its first 512
        // bytes; a read of 0 ends the loop early when the file has shrunk.
        const uint32_t wanted = size < song_file_look_bytes ? static_cast<uint32_t>(size) : song_file_look_bytes;
        while (looked < wanted && (n = song_file_system_read(fd, head + looked, wanted - looked)) > 0)
            looked += static_cast<uint32_t>(n);
        if (n < 0) return refuse(file, error, error_size, "read error: ", std::strerror(errno));
        if (!look(head, looked, error, error_size)) return false;
    }
    // Tested after the look, so an XM file or a bad header gets its own message even when it is
    // too large.
    if (size > max_bytes) {
        std::snprintf(why, sizeof why, "is %llu bytes, more than a song file can hold (%lu)",
                      static_cast<unsigned long long>(size), static_cast<unsigned long>(max_bytes));
        return refuse(file, error, error_size, why);
    }
    const auto length = static_cast<uint32_t>(size);
    file->stream = static_cast<uint8_t*>(mem_alloc_zeroed(length));
    // A 0-byte file may get no block and still succeed with size 0.
    if (length != 0 && file->stream == nullptr) {
        std::snprintf(why, sizeof why, "not enough memory to read its %lu bytes",
                      static_cast<unsigned long>(length));
        return refuse(file, error, error_size, why);
    }
    if (looked > length) return refuse(file, error, error_size, "changed size while it was read");
    if (looked != 0) std::memcpy(file->stream, head, looked);
    uint32_t done = looked;
    while (done < length && (n = song_file_system_read(fd, file->stream + done, length - done)) > 0)
        done += static_cast<uint32_t>(n);
    // one byte past the size: a file that has grown since its size was taken ends later
    uint8_t past = 0;
    // Only after a read that moved bytes, since a loop that ended on 0 has already met the end: a
    // 1000-byte file reads 512, then 488, then this read must return 0.
    if (n > 0) n = song_file_system_read(fd, &past, 1);
    if (n < 0) return refuse(file, error, error_size, "read error: ", std::strerror(errno));
    // Fewer bytes than the size, or a byte past it (n > 0), both mean the file changed after it
    // was sized.
    if (done != length || n != 0) return refuse(file, error, error_size, "changed size while it was read");
    file->size = length;
    return true;
}

bool song_file_looks_packed(const uint8_t* head, uint32_t count, char* error, size_t error_size) {
    // Tested before the header, so an XM file is told to be packed instead of getting a header
    // fault.
    if (song_file_starts_as_xm(head, count)) {
        std::snprintf(error, error_size,
                      "an XM file: pack it with dravo-pack first (dravo plays XM files directly on Linux)");
        return false;
    }
    char fault[song_check_fault_size];
    if (song_check_header_text(head, count, fault, sizeof fault)) return true;
    std::snprintf(error, error_size, "not a well-formed packed song: %s", fault);
    return false;
}

bool song_file_read_packed(const char* path, SongFile* file, char* error, size_t error_size) {
    if (!song_file_read_bytes(path, song_file_max, file, error, error_size, song_file_looks_packed)) return false;
    char fault[song_check_fault_size];
    if (!song_check_text(file->stream, file->size, fault, sizeof fault))
        return refuse(file, error, error_size, "not a well-formed packed song: ", fault);
    return true;
}

bool song_file_starts_as_xm(const uint8_t* bytes, size_t size) {
    static constexpr char id[] = "extended module: ";
    // 17 characters, the id without its terminator; lower-casing each byte matches the id in any
    // case, since it holds only lowercase letters, spaces and a colon.
    if (size < sizeof id - 1) return false;
    for (size_t k = 0; k + 1 < sizeof id; ++k)
        if (std::tolower(bytes[k]) != id[k]) return false;
    return true;
}

}  // namespace dravo
