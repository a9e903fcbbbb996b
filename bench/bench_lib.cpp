// The library's reading side while a host's audio thread pulls the carried song at the pace of
// real time: nanoseconds per dravo_position and per dravo_events call, on the host's thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "data/song_data.h"
#include "include/dravo.h"

namespace {

constexpr uint32_t rate = 44100;
constexpr size_t callback_frames = 512;

// Opens the carried song and pulls it on a thread of its own, a callback's worth every
// callback's length, until the benchmark ends.
struct PullingHost {
    DravoPlayer* player = nullptr;
    std::atomic<bool> done{false};
    std::thread audio;

    PullingHost() {
        char error[256];
        player = dravo_open(song_packed, song_packed_size, rate, error, sizeof error);
        if (player == nullptr) return;
        dravo_set_latency(player, 2 * callback_frames);
        audio = std::thread([this] {
            std::vector<int16_t> buffer(2 * callback_frames);
            const auto period = std::chrono::microseconds(callback_frames * 1'000'000 / rate);
            auto next = std::chrono::steady_clock::now();
            while (!done.load(std::memory_order_relaxed)) {
                dravo_render(player, buffer.data(), callback_frames);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~PullingHost() {
        done = true;
        if (audio.joinable()) audio.join();
        dravo_close(player);
    }
};

void BM_PositionWhilePulling(benchmark::State& state) {
    PullingHost host;
    if (host.player == nullptr) {
        state.SkipWithError("the carried song does not open");
        return;
    }
    DravoPosition position{};
    for (auto _ : state) {
        dravo_position(host.player, &position);
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_PositionWhilePulling);

void BM_EventsWhilePulling(benchmark::State& state) {
    PullingHost host;
    if (host.player == nullptr) {
        state.SkipWithError("the carried song does not open");
        return;
    }
    DravoEvent events[64];
    size_t read = 0;
    for (auto _ : state) {
        read += dravo_events(host.player, events, 64);
        benchmark::DoNotOptimize(events);
    }
    // most calls find nothing new; this says how many did
    state.counters["events_per_call"] =
        benchmark::Counter(static_cast<double>(read) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EventsWhilePulling);

}  // namespace

BENCHMARK_MAIN();
