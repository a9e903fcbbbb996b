// Plays the carried song through the library on its own device and prints, every 2 ms, the
// monotonic clock and the frame dravo_position reports as heard ("NS FRAME" lines), for
// bench/position.sh to set beside what the audio server wrote at the same moments.
//   position_probe [SECONDS]    default 10
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "data/song_data.h"
#include "include/dravo.h"

namespace {

uint64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    char error[256];
    DravoPlayer* player = dravo_open(song_packed, song_packed_size, 44100, error, sizeof error);
    if (player == nullptr || dravo_play(player, error, sizeof error) != 0) {
        std::fprintf(stderr, "position_probe: %s\n", error);
        dravo_close(player);
        return 1;
    }
    const uint64_t end = now_ns() + static_cast<uint64_t>(seconds * 1e9);
    while (now_ns() < end) {
        const timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
        DravoPosition position{};
        dravo_position(player, &position);
        std::printf("%llu %llu\n", static_cast<unsigned long long>(now_ns()),
                    static_cast<unsigned long long>(position.frame));
    }
    dravo_stop(player);
    dravo_close(player);
    return 0;
}
