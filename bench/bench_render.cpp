// Render speed of the carried song through the segment renderer, and the 16-bit conversion.
// With --play=SECONDS it plays the song instead, as dravo does, on the device SDL_AUDIODRIVER
// chooses, and reports the time from start to the first audio callback, the render thread's
// worst segment, how often it woke and its worst wake-up lateness (bench/measure.sh runs it so, on the disk driver).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/timing.h"
#include "data/song_data.h"
#include "mixer/pcm16.h"
#include "mixer/voice.h"
#include "output/device.h"
#include "output/player.h"
#include "output/render.h"
#include "song/song.h"

using namespace dravo;

namespace {

// Times one render_segment per iteration on a player opened at 44100, each iteration rendering the
// next segment of the song.
void BM_RenderCarriedSong(benchmark::State& state) {
    Player player{};
    char error[song_error_size] = "";
    // On refusal the error text becomes the skip reason, and player_close still runs on the
    // player.
    if (!player_open(&player, song_packed, timing_derive(44100), error, sizeof error)) {
        state.SkipWithError(error);
        player_close(&player);
        return;
    }
    for (auto _ : state) {
        render_segment(&player);
        benchmark::DoNotOptimize(player.ring);
    }
    // seconds of audio per second of processor time: times real time
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * player.timing.segment_frames / player.timing.rate,
                           benchmark::Counter::kIsRate);
    player_close(&player);
}
BENCHMARK(BM_RenderCarriedSong);

// Converts one 884-frame segment (the segment_frames that timing_derive gives at 44100), two
// floats per frame, to 16-bit.
void BM_ConvertSegmentToPcm16(benchmark::State& state) {
    std::vector<float> source(2 * 884);
    // Values run from -40000.5 to 39999.5, past the 16-bit range on both sides; k = 1 gives 7919 -
    // 40000.5 = -32081.5.
    for (size_t k = 0; k < source.size(); ++k) source[k] = static_cast<float>((k * 7919) % 80001) - 40000.5f;
    std::vector<int16_t> out(source.size());
    for (auto _ : state) {
        mixer_to_pcm16(out.data(), source.data(), 884);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 884);
}
BENCHMARK(BM_ConvertSegmentToPcm16);

// Milliseconds of steady-clock time elapsed since start.
double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Plays the carried song for the given seconds and prints the startup and render-thread figures;
// returns 1 when the song or the device fails to open.
int play(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    Player player{};
    char error[song_error_size] = "";
    if (!player_open(&player, song_packed, timing_derive(44100), error, sizeof error)) {
        std::fprintf(stderr, "bench_render: the carried song cannot be decoded: %s\n", error);
        return 1;
    }
    // Open time, decoding included, counted from before the player is made.
    const double loaded_ms = since(start);
    if (!player_start(&player, &sdl_audio_device, error, sizeof error)) {
        std::fprintf(stderr, "bench_render: the audio device cannot be opened: %s\n", error);
        player_close(&player);
        return 1;
    }
    // Polls every 200 microseconds until the device position leaves zero, giving up after 60
    // seconds, so the first-callback time can be late by up to one poll.
    while (sdl_audio_device.position(player.stream) == 0 && since(start) < 60000) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double first_callback_ms = since(start);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Read before player_stop; the printed seconds take four position units per frame at 44100
    // frames a second.
    const uint64_t played = sdl_audio_device.position(player.stream);
    player_stop(&player);
    std::printf("song decoded after          %8.2f ms\n", loaded_ms);
    std::printf("first audio callback after  %8.2f ms (+ 0.2 ms polling)\n", first_callback_ms);
    std::printf("played                      %8.2f s\n", static_cast<double>(played) / 4 / 44100);
    std::printf("worst segment on the render thread %8.1f us (a segment lasts %.1f us)\n",
                static_cast<double>(player.render_worst_ns) / 1000.0,
                1e6 * player.timing.segment_frames / player.timing.rate);
    // Wake-ups are averaged over the requested seconds, not the measured span.
    std::printf(
        "render thread woke          %8.1f times a second, at worst %.1f us after the time it asked for\n",
        static_cast<double>(player.render_wakeups) / seconds, static_cast<double>(player.render_worst_late_ns) / 1000.0);
    player_close(&player);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        // The first --play= argument is handled before benchmark::Initialize sees any argument;
        // atof reads its number, so text that is not a number plays zero seconds.
        if (std::strncmp(argv[k], "--play=", 7) == 0) return play(std::atof(argv[k] + 7));
    }
    benchmark::Initialize(&argc, argv);
    // Any argument the benchmark library does not recognise ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
