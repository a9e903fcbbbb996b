// Writes the tests' small songs to files, for the programs built around them: the XM song, for
// the player built around another song, and with --cues the song with EFy cues, packed, for the
// example built around it.
#include <cstdio>
#include <cstring>

#include "tests/support/cue_song.h"
#include "tests/support/xm_songs.h"

using namespace dravo;

int main(int argc, char** argv) {
    const bool cues = argc == 3 && std::strcmp(argv[1], "--cues") == 0;
    if (argc != 2 && !cues) {
        std::fputs("usage: make-fixture-song OUT.xm | make-fixture-song --cues OUT.pack\n", stderr);
        return 2;
    }
    const char* path = argv[argc - 1];
    std::vector<uint8_t> bytes;
    std::string error;
    if (cues) {
        bytes = build_stream(cue_song());
    } else if (!xm_write(small_xm_song(), &bytes, &error)) {
        std::fprintf(stderr, "make-fixture-song: %s\n", error.c_str());
        return 1;
    }
    FILE* out = std::fopen(path, "wb");
    const bool ok = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr && std::fclose(out) != 0) return 1;
    if (!ok) std::fprintf(stderr, "make-fixture-song: cannot write %s\n", path);
    return ok ? 0 : 1;
}
