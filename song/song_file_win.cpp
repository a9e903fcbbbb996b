// Windows reads packed songs only: the packer's encoders serve the Linux tools, so an XM file is
// packed there first (dravo-pack pack).
#include "song/song_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "song/song.h"
#include "song/song_check.h"

namespace {

bool fail(char* error, size_t error_size, const char* first, const char* second = "") {
    std::snprintf(error, error_size, "%s%s", first, second);
    return false;
}

}  // namespace

bool song_file_read(const char* path, SongFile* file, char* error, size_t error_size,
                    void (*warn)(const char* text)) {
    (void)warn;
    struct _stat64 info {};
    if (_stat64(path, &info) != 0) return fail(error, error_size, std::strerror(errno));
    if ((info.st_mode & _S_IFMT) != _S_IFREG)
        return fail(
            error, error_size,
            (info.st_mode & _S_IFMT) == _S_IFDIR ? "is a folder, not a song file" : "is not a regular file");
    if (static_cast<uint64_t>(info.st_size) > song_file_max)
        return fail(error, error_size, "is larger than any song dravo can hold");
    std::FILE* handle = std::fopen(path, "rb");
    if (handle == nullptr) return fail(error, error_size, "cannot be read: ", std::strerror(errno));
    const auto size = static_cast<uint32_t>(info.st_size);
    auto* bytes = static_cast<uint8_t*>(mem_alloc_zeroed(size));
    const bool held = size == 0 || bytes != nullptr;
    const size_t got = held && size != 0 ? std::fread(bytes, 1, size, handle) : 0;
    std::fclose(handle);
    if (!held) return fail(error, error_size, "cannot be read: not enough memory");
    if (got != size) {
        mem_free(bytes);
        return fail(error, error_size, "cannot be read");
    }
    if (song_file_starts_as_xm(bytes, size)) {
        mem_free(bytes);
        return fail(error, error_size,
                    "an XM file: pack it with dravo-pack first (dravo plays XM files directly on Linux)");
    }
    char fault[song_check_fault_size];
    if (!song_check_text(bytes, size, fault, sizeof fault)) {
        mem_free(bytes);
        return fail(error, error_size, "not a well-formed packed song: ", fault);
    }
    file->stream = bytes;
    file->size = size;
    return true;
}
