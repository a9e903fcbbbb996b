// Windows reads packed songs only: the packer's encoders serve the Linux tools, so an XM file is
// packed there first (dravo-pack pack).
#include "song/song_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "song/song_check.h"

namespace {

bool starts_as_xm(const std::vector<uint8_t>& bytes) {
    static constexpr char id[] = "extended module: ";
    if (bytes.size() < sizeof id - 1) return false;
    for (size_t k = 0; k + 1 < sizeof id; ++k)
        if (std::tolower(bytes[k]) != id[k]) return false;
    return true;
}

}  // namespace

bool song_file_read(const std::string& path, std::vector<uint8_t>* stream, std::string* error,
                    std::vector<std::string>* warnings) {
    (void)warnings;
    struct _stat64 info {};
    if (_stat64(path.c_str(), &info) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        *error =
            (info.st_mode & _S_IFMT) == _S_IFDIR ? "is a folder, not a song file" : "is not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) > song_file_max) {
        *error = "is larger than any song dravo can hold";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != bytes.size()) {
        *error = "cannot be read";
        return false;
    }
    if (starts_as_xm(bytes)) {
        *error = "an XM file: pack it with dravo-pack first (dravo plays XM files directly on Linux)";
        return false;
    }
    if (!song_check(bytes.data(), bytes.size(), error)) {
        *error = "not a well-formed packed song: " + *error;
        return false;
    }
    *stream = std::move(bytes);
    return true;
}
