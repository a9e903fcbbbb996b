/*
 * Reads a file on POSIX systems: a read that retries when a signal interrupts it, and
 * song_file_read_bytes, which opens the path, checks what it is through the open descriptor and
 * hands a regular file to song_file_read_open.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "song/song_file.h"

namespace dravo {

int64_t song_file_system_read(int fd, uint8_t* into, uint32_t count) {
    for (;;) {
        const ssize_t n = read(fd, into, count);
        // EINTR means a signal came before any byte moved, so the call is repeated; any other
        // failure returns negative with errno kept.
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool song_file_read_bytes(const char* path, uint32_t max_bytes, SongFile* file, char* error,
                          size_t error_size, SongFileLook look) {
    *file = SongFile{};
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const char* why = nullptr;
    struct stat info {};
    // fstat on the descriptor itself, so the type and size checked belong to the file then read;
    // when open fails, errno is still the open's.
    if (fd < 0 || fstat(fd, &info) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        why = "is a directory, not a file";
    else if (!S_ISREG(info.st_mode))
        why = "is not a regular file (a device, FIFO or socket)";
    const bool read = why == nullptr && song_file_read_open(fd, static_cast<uint64_t>(info.st_size),
                                                            max_bytes, file, error, error_size, look);
    if (fd >= 0) close(fd);
    // song_file_read_open writes its own error, so only a refusal here writes one.
    if (why != nullptr) std::snprintf(error, error_size, "%s", why);
    return read;
}

}  // namespace dravo
