/*
 * Reads a file with the Windows C runtime: the path is stat'ed first, and only a regular file is
 * opened, in binary mode, and read to its end by song_file_read_open.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "song/song_file.h"

namespace dravo {

// A count over 1 << 30 moves in several calls, as song_file_read_open loops until its count is met
// or the file ends.
int64_t song_file_system_read(int fd, uint8_t* into, uint32_t count) {
    // the C runtime moves at most an unsigned int's worth in one call
    return _read(fd, into, count < (1u << 30) ? count : 1u << 30);
}

bool song_file_read_bytes(const char* path, uint32_t max_bytes, SongFile* file, char* error,
                          size_t error_size, SongFileLook look) {
    *file = SongFile{};
    const char* why = nullptr;
    struct _stat64 info {};
    // The type comes from the path before any open, so a device or FIFO is never opened; the size
    // read against is the one taken here.
    if (_stat64(path, &info) != 0)
        why = std::strerror(errno);
    else if ((info.st_mode & _S_IFMT) == _S_IFDIR)
        why = "is a directory, not a file";
    else if ((info.st_mode & _S_IFMT) != _S_IFREG)
        why = "is not a regular file (a device, FIFO or socket)";
    // _O_BINARY keeps the runtime from translating line ends, so the bytes arrive as stored.
    const int fd = why == nullptr ? _open(path, _O_RDONLY | _O_BINARY) : -1;
    if (why == nullptr && fd < 0) why = std::strerror(errno);
    const bool read = why == nullptr && song_file_read_open(fd, static_cast<uint64_t>(info.st_size),
                                                            max_bytes, file, error, error_size, look);
    if (fd >= 0) _close(fd);
    if (why != nullptr) std::snprintf(error, error_size, "%s", why);
    return read;
}

}  // namespace dravo
