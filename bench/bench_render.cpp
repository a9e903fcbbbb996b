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
#include "output/output.h"
#include "output/player.h"
#include "output/render.h"
#include "song/song.h"

namespace {

void BM_RenderCarriedSong(benchmark::State& state) {
    output_derive_timing(44100);
    mixer_reset_voices();
    Song* song = song_load(song_packed);
    if (song == nullptr) {
        state.SkipWithError(song_error);
        return;
    }
    player_prepare(song, initial_global_volume);
    for (auto _ : state) {
        render_segment();
        benchmark::DoNotOptimize(ring_buffer);
    }
    // seconds of audio per second of processor time: times real time
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * segment_frames / output_rate, benchmark::Counter::kIsRate);
    song_release(song);
    output_close();
}
BENCHMARK(BM_RenderCarriedSong);

void BM_ConvertSegmentToPcm16(benchmark::State& state) {
    std::vector<float> source(2 * 884);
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

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int play(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    audio_device = &sdl_audio_device;
    if (!output_open(44100)) {
        std::fprintf(stderr, "bench_render: the audio device cannot be opened: %s\n", output_error);
        return 1;
    }
    Song* song = song_load(song_packed);
    if (song == nullptr) {
        std::fprintf(stderr, "bench_render: the carried song cannot be decoded: %s\n", song_error);
        return 1;
    }
    const double loaded_ms = since(start);
    player_start(song, initial_global_volume);
    while (audio_device->position() == 0 && since(start) < 60000) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double first_callback_ms = since(start);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    player_stop();
    const uint64_t played = audio_device->position();
    song_release(song);
    output_close();
    std::printf("song decoded after          %8.2f ms\n", loaded_ms);
    std::printf("first audio callback after  %8.2f ms (+ 0.2 ms polling)\n", first_callback_ms);
    std::printf("played                      %8.2f s\n", static_cast<double>(played) / 4 / 44100);
    std::printf("worst segment on the render thread %8.1f us (a segment lasts %.1f us)\n",
                static_cast<double>(render_worst_ns) / 1000.0, 1e6 * segment_frames / output_rate);
    std::printf(
        "render thread woke          %8.1f times a second, at worst %.1f us after the time it asked for\n",
        static_cast<double>(render_wakeups) / seconds, static_cast<double>(render_worst_late_ns) / 1000.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--play=", 7) == 0) return play(std::atof(argv[k] + 7));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
