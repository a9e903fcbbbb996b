// Writes the tests' small XM song to a file, for the player built around another song.
#include <cstdio>

#include "tests/support/xm_songs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-fixture-song OUT.xm\n", stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!xm_write(small_xm_song(), &bytes, &error)) {
        std::fprintf(stderr, "make-fixture-song: %s\n", error.c_str());
        return 1;
    }
    FILE* out = std::fopen(argv[1], "wb");
    const bool ok = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr && std::fclose(out) != 0) return 1;
    if (!ok) std::fprintf(stderr, "make-fixture-song: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
