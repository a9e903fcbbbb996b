// Song files: the whole of a regular file read into memory, the one reader of the player and the
// tools; and a packed song from a file, as the player takes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravo {

// The largest file read: every size in both song formats and in the player is 32 bits, and some
// of them are signed.
constexpr uint32_t song_file_max = 0x7FFFFFFF;

// A file's bytes in a block of mem_alloc_zeroed, which its reader gives back (mem_free).
struct SongFile {
    uint8_t* stream;
    uint32_t size;
};

// What a reader makes of a file's first bytes (up to song_file_look_bytes of them, fewer only in a
// shorter file) before it reads the rest, so that a file it would refuse is never read whole:
// false, with why in error, refuses it.
using SongFileLook = bool (*)(const uint8_t* head, uint32_t count, char* error, size_t error_size);
constexpr uint32_t song_file_look_bytes = 512;

// Reads the whole of the regular file at path, of at most max_bytes bytes (song_file_max, or less
// in the tests). False, with *file empty and error[error_size] saying why (cut to fit), for
// anything else: a missing or unreadable file, a directory, a device, FIFO or socket (never opened
// for reading, so a FIFO does not block), a larger file, one that changes size while it is read,
// a read error, or too little memory; or one whose first bytes look refuses. The system's part
// is song_file_posix.cpp or song_file_win.cpp.
bool song_file_read_bytes(const char* path, uint32_t max_bytes, SongFile* file, char* error,
                          size_t error_size, SongFileLook look = nullptr);

// Reads a packed song file and checks it (song_check_text): false with why, as
// song_file_read_bytes, or "not a well-formed packed song: " and the fault; an XM file is refused
// with a word on packing it first. Both are told from the first bytes, before the rest is read.
bool song_file_read_packed(const char* path, SongFile* file, char* error, size_t error_size);
// The look of song_file_read_packed: a packed song's header (song_check_header_text).
bool song_file_looks_packed(const uint8_t* head, uint32_t count, char* error, size_t error_size);

// Whether bytes begin as an XM file does ("Extended Module: ", in any case).
bool song_file_starts_as_xm(const uint8_t* bytes, size_t size);

// What both systems' readers share: the system's read of an open file (the bytes moved, 0 at its
// end, negative with errno set), and the read of a regular file of size bytes, open as fd, to its
// end.
int64_t song_file_system_read(int fd, uint8_t* into, uint32_t count);
bool song_file_read_open(int fd, uint64_t size, uint32_t max_bytes, SongFile* file, char* error,
                         size_t error_size, SongFileLook look);

}  // namespace dravo
