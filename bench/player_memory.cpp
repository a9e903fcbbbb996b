// What a player costs in memory, beside libxmp's: PLAYERS players of one song (an .xm, packed on
// the way in with its samples kept whole, or a packed song), each pulled SECONDS, all open at
// once; the heap in use after them, less before, per player. The song alone (its patterns,
// instruments and decoded samples, which each player loads for itself) is measured apart, and
// what is left is the player's own. libxmp's players are made the same way from the same file.
//   player_memory SONG [PLAYERS] [SECONDS]   (defaults: 64, 1)
#include <malloc.h>
#include <xmp.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "include/dravo.h"
#include "lib/read_song.h"
#include "song/song.h"

using namespace dravo;

namespace {

constexpr uint32_t rate = 44100;

double kb(size_t bytes) { return static_cast<double>(bytes) / 1024.0; }

size_t heap_in_use() {
    malloc_trim(0);
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: player_memory SONG [PLAYERS] [SECONDS]\n");
        return argc < 2 ? 2 : 0;
    }
    const char* path = argv[1];
    const int players = argc > 2 ? std::atoi(argv[2]) : 64;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 1;
    std::vector<int16_t> out(2 * rate);

    // the song as dravo_open_file reads it, loaded once
    SongFile file{};
    char reason[1024];
    if (!library_read_song(path, &file, reason, sizeof reason, nullptr)) {
        std::fprintf(stderr, "player_memory: %s: %s\n", path, reason);
        return 1;
    }
    size_t before = heap_in_use();
    Song* song = song_load(file.stream, reason, sizeof reason);
    if (song == nullptr) {
        std::fprintf(stderr, "player_memory: %s: %s\n", path, reason);
        return 1;
    }
    const size_t song_bytes = heap_in_use() - before;
    song_free(song);

    before = heap_in_use();
    std::vector<DravoPlayer*> opened;
    for (int k = 0; k < players; ++k) {
        DravoPlayer* player = dravo_open(file.stream, file.size, rate, reason, sizeof reason);
        if (player == nullptr) {
            std::fprintf(stderr, "player_memory: %s: %s\n", path, reason);
            return 1;
        }
        for (int s = 0; s < seconds; ++s) dravo_render(player, out.data(), rate);
        opened.push_back(player);
    }
    const size_t dravo_bytes = (heap_in_use() - before) / static_cast<size_t>(players);
    for (DravoPlayer* player : opened) dravo_close(player);
    mem_free(file.stream);

    std::printf("%s: %d players, %d s each, at %u\n", path, players, seconds, rate);
    std::printf("dravo_KB_per_player %.1f  (song %.1f, player_own %.1f)\n", kb(dravo_bytes), kb(song_bytes),
                kb(dravo_bytes - song_bytes));
    before = heap_in_use();
    std::vector<xmp_context> contexts;
    for (int k = 0; k < players; ++k) {
        xmp_context context = xmp_create_context();
        if (xmp_load_module(context, path) != 0 || xmp_start_player(context, rate, 0) != 0) {
            std::printf("libxmp_KB_per_player -  (libxmp does not read the file: a packed song)\n");
            xmp_free_context(context);
            return 0;
        }
        for (int s = 0; s < seconds; ++s) xmp_play_buffer(context, out.data(), static_cast<int>(out.size() * 2), 0);
        contexts.push_back(context);
    }
    const size_t xmp_bytes = (heap_in_use() - before) / static_cast<size_t>(players);
    for (xmp_context context : contexts) {
        xmp_end_player(context);
        xmp_release_module(context);
        xmp_free_context(context);
    }
    std::printf("libxmp_KB_per_player %.1f\n", kb(xmp_bytes));
    return 0;
}
