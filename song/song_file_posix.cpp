#include "song/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "authoring/differences.h"
#include "authoring/pack.h"
#include "authoring/xm.h"
#include "song/song.h"
#include "song/song_check.h"

namespace {

bool read_regular_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? "is a folder, not a song file" : "is not a regular file";
        close(fd);
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) > song_file_max) {
        *error = "is larger than any song dravo can hold";
        close(fd);
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot be read: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    close(fd);
    return true;
}

bool read_song(const std::string& path, std::vector<uint8_t>* stream, std::string* error,
               std::vector<std::string>* warnings) {
    std::vector<uint8_t> bytes;
    if (!read_regular_file(path, &bytes, error)) return false;
    if (!song_file_starts_as_xm(bytes.data(), bytes.size())) {
        if (!song_check(bytes.data(), bytes.size(), error)) {
            *error = "not an XM file, nor a well-formed packed song: " + *error;
            return false;
        }
        *stream = std::move(bytes);
        return true;
    }
    XmSong xm;
    if (!xm_read(bytes.data(), bytes.size(), &xm, error, warnings)) return false;
    song_find_differences(xm, warnings);
    return pack_xm(xm, PackOptions{}, stream, error, warnings);
}

}  // namespace

bool song_file_read(const char* path, SongFile* file, char* error, size_t error_size,
                    void (*warn)(const char* text)) {
    std::string why;
    bool read = false;
    try {
        std::vector<uint8_t> stream;
        std::vector<std::string> warnings;
        read = read_song(path, &stream, &why, &warnings);
        if (warn != nullptr)
            for (const std::string& w : warnings) warn(w.c_str());
        if (read) {
            const auto size = static_cast<uint32_t>(stream.size());
            file->stream = static_cast<uint8_t*>(mem_alloc_zeroed(size));
            file->size = size;
            if (size != 0 && file->stream == nullptr) throw std::bad_alloc();
            if (size != 0) std::memcpy(file->stream, stream.data(), size);
        }
    } catch (const std::bad_alloc&) {
        why = "cannot be read: not enough memory";
        read = false;
    } catch (const std::exception& e) {
        why = e.what();
        read = false;
    }
    if (!read) std::snprintf(error, error_size, "%s", why.c_str());
    return read;
}
