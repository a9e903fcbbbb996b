// What steering costs, beside what rendering costs, in one run: a seek anywhere in the first ten
// minutes (forwards and backwards, with the frame it lands on rendered) against rendering one
// second; the first seek, which maps the song; dravo_duration and dravo_frame_of against rendering
// ten seconds; and the map's memory per minute of song. On the carried song, on the 24-channel
// song_drozerix_dream_candy of ../shared/xm, and on that song's order list played three times over
// (as far as 255 orders go: eleven minutes and a half, a song longer than ten minutes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "base/timing.h"
#include "data/song_data.h"
#include "include/dravo.h"
#include "output/player.h"

using namespace dravo;

namespace {

constexpr uint32_t rate = 44100;
constexpr uint64_t ten_minutes = uint64_t{600} * rate;

struct BenchSong {
    std::string name;
    std::vector<uint8_t> packed;
};

DravoPlayer* open_song(const BenchSong& song) {
    char error[512] = "";
    DravoPlayer* player = dravo_open(song.packed.data(), song.packed.size(), rate, error, sizeof error);
    if (player == nullptr) std::fprintf(stderr, "bench_steer: %s: %s\n", song.name.c_str(), error);
    return player;
}

// Pseudo-random targets in the first ten minutes, each as likely behind the last as ahead of it.
uint64_t next_target(uint64_t* seed) {
    *seed = *seed * 6364136223846793005u + 1442695040888963407u;
    return (*seed >> 20) % ten_minutes;
}

void render_seconds(benchmark::State& state, const BenchSong& song, int seconds) {
    DravoPlayer* player = open_song(song);
    if (player == nullptr) return state.SkipWithError("the song cannot be opened");
    std::vector<int16_t> out(2 * rate);
    for (auto _ : state) {
        for (int s = 0; s < seconds; ++s) benchmark::DoNotOptimize(dravo_render(player, out.data(), rate));
    }
    dravo_close(player);
}

// A seek and the frame it lands on: the segment that holds it rendered.
void seek(benchmark::State& state, const BenchSong& song) {
    DravoPlayer* player = open_song(song);
    if (player == nullptr) return state.SkipWithError("the song cannot be opened");
    dravo_seek(player, 0);  // maps the first ten minutes
    int16_t frame[2];
    uint64_t seed = 1;
    std::vector<double> took;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        dravo_seek(player, next_target(&seed));
        benchmark::DoNotOptimize(dravo_render(player, frame, 1));
        took.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // the slowest seeks: those that land furthest after a snapshot (the very slowest may be the
    // machine's, a preemption)
    std::sort(took.begin(), took.end());
    state.counters["p99_us"] = took[took.size() * 99 / 100];
    state.counters["p999_us"] = took[took.size() * 999 / 1000];
    dravo_close(player);
    // the map's memory: of the first ten minutes, and per minute from there on
    Player engine{};
    char error[512];
    if (!player_open(&engine, song.packed.data(), timing_derive(rate), error, sizeof error)) return;
    bool refused = false;
    player_seek(&engine, ten_minutes, &refused);
    const size_t ten = player_map_bytes(&engine);
    player_seek(&engine, 3 * ten_minutes, &refused);
    const size_t thirty = player_map_bytes(&engine);
    player_close(&engine);
    state.counters["map_KB_10min"] = static_cast<double>(ten) / 1024.0;
    state.counters["map_KB_per_minute"] = static_cast<double>(thirty - ten) / 1024.0 / 20.0;
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The first seek on a player just opened: the map of the first ten minutes made; and its processor
// time as a share of rendering those ten minutes (`of_render_10min`, pulled in seconds).
void first_seek(benchmark::State& state, const BenchSong& song) {
    double seeking = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DravoPlayer* player = open_song(song);
        if (player == nullptr) return state.SkipWithError("the song cannot be opened");
        state.ResumeTiming();
        const double start = thread_cpu_seconds();
        dravo_seek(player, ten_minutes - 1);
        seeking += thread_cpu_seconds() - start;
        state.PauseTiming();
        dravo_close(player);
        state.ResumeTiming();
    }
    DravoPlayer* player = open_song(song);
    if (player == nullptr) return state.SkipWithError("the song cannot be opened");
    std::vector<int16_t> out(2 * rate);
    const double start = thread_cpu_seconds();
    for (int s = 0; s < 600; ++s) benchmark::DoNotOptimize(dravo_render(player, out.data(), rate));
    const double rendering = thread_cpu_seconds() - start;
    dravo_close(player);
    state.counters["of_render_10min"] = seeking / static_cast<double>(state.iterations()) / rendering;
}

void duration(benchmark::State& state, const BenchSong& song) {
    for (auto _ : state) {
        state.PauseTiming();
        DravoPlayer* player = open_song(song);
        if (player == nullptr) return state.SkipWithError("the song cannot be opened");
        state.ResumeTiming();
        benchmark::DoNotOptimize(dravo_duration(player));
        state.PauseTiming();
        dravo_close(player);
        state.ResumeTiming();
    }
}

// The frame of the first row of the last order position: the walk through the whole first pass.
void frame_of(benchmark::State& state, const BenchSong& song) {
    DravoPlayer* player = open_song(song);
    if (player == nullptr) return state.SkipWithError("the song cannot be opened");
    int32_t last = 0;
    while (dravo_frame_of(player, last + 1, 0) >= 0) ++last;
    for (auto _ : state) benchmark::DoNotOptimize(dravo_frame_of(player, last, 0));
    dravo_close(player);
}

// An XM file packed with dravo-pack's defaults, its order list first repeated to `orders` entries
// where that is more; empty where it cannot be.
std::vector<uint8_t> packed_xm(const std::string& path, size_t orders = 0) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XmSong xm;
    std::string error;
    std::vector<uint8_t> stream;
    if (!xm_read(bytes.data(), bytes.size(), &xm, &error)) return {};
    const size_t length = xm.song_length;
    for (size_t k = length; k < orders && k < 256 && length > 0; ++k) xm.order_table[k] = xm.order_table[k % length];
    if (orders > length) xm.song_length = static_cast<uint16_t>(orders < 256 ? orders : 256);
    if (!pack_xm(xm, PackOptions{}, &stream, &error)) return {};
    return stream;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<BenchSong> songs;
    songs.push_back({"carried", std::vector<uint8_t>(song_packed, song_packed + song_packed_size)});
    const std::string candy = std::string(DRAVO_SOURCE_DIR) + "/../shared/xm/song_drozerix_dream_candy.xm";
    if (std::ifstream(candy).good()) {
        songs.push_back({"dream_candy_24ch", packed_xm(candy)});
        songs.push_back({"dream_candy_11min", packed_xm(candy, 255)});
    } else {
        std::fprintf(stderr, "bench_steer: ../shared/xm is absent: the carried song only\n");
    }
    for (const BenchSong& song : songs) {
        benchmark::RegisterBenchmark(("render_1s/" + song.name).c_str(), render_seconds, song, 1)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("seek/" + song.name).c_str(), seek, song)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("render_10s/" + song.name).c_str(), render_seconds, song, 10)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("duration/" + song.name).c_str(), duration, song)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("frame_of_last_order/" + song.name).c_str(), frame_of, song)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("first_seek_maps_10min/" + song.name).c_str(), first_seek, song)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
