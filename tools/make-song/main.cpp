// make-song OUTPUT.xm: synthesises the carried song's instruments, lays out its score and writes
// it as a standard XM file. The same program always writes the same bytes.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "authoring/xm.h"
#include "tools/common/tool_files.h"
#include "tools/make-song/make_song.h"

using namespace dravo;

namespace {

int make_song(int argc, char** argv) {
    // Exactly one argument that does not start with '-' is accepted; anything else prints the
    // usage, to stdout only when there is one argument.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(
            "usage: make-song OUTPUT.xm\n"
            "Writes the song that dravo carries as a standard XM file; tools/make-song.sh packs it.\n",
            argc == 2 ? stdout : stderr);
        // "--help" exits 0; "-x" or a wrong argument count exits 2.
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    XmSong song;
    compose(&song);
    song.instruments = make_instruments();

    std::vector<uint8_t> bytes;
    std::string error;
    // The whole file is encoded in memory before the output is begun, so an encoding error stops
    // the program before OUTPUT is opened.
    if (!xm_write(song, &bytes, &error)) {
        std::fprintf(stderr, "make-song: %s\n", error.c_str());
        return 1;
    }
    ToolOutput output;
    if (!tool_output_begin(&output, argv[1], &error)) {
        std::fprintf(stderr, "make-song: %s\n", error.c_str());
        return 1;
    }
    tool_output_write(&output, bytes.data(), bytes.size());
    // Success depends on commit; its error is reported the same way as the others, with exit code
    // 1.
    if (!tool_output_commit(&output, &error)) {
        std::fprintf(stderr, "make-song: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // An exception from any step is reported with its message and exit code 1.
    try {
        return make_song(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-song: %s\n", e.what());
        return 1;
    }
}
