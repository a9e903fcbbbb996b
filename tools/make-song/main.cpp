// make-song OUTPUT.xm: synthesises the carried song's instruments, lays out its score and writes
// it as a standard XM file. The same program always writes the same bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "song/xm.h"
#include "tools/make-song/make_song.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: make-song OUTPUT.xm\n"
                   "Writes the song that dravo carries as a standard XM file; tools/make-song.sh packs it.\n",
                   argc == 2 ? stdout : stderr);
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    XmSong song;
    compose(&song);
    song.instruments = make_instruments();

    std::vector<uint8_t> bytes;
    std::string error;
    if (!xm_write(song, &bytes, &error)) {
        std::fprintf(stderr, "make-song: %s\n", error.c_str());
        return 1;
    }
    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr && std::fclose(file) != 0) file = nullptr;
    if (!written || file == nullptr || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "make-song: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
