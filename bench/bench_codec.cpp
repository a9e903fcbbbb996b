// The TrueSpeech decoder on one stream of pseudo-random frames. Reports time per frame and the
// speed against real time (a frame is 30 ms of sound).
//   ./run.sh bench                                  every benchmark, Release build in build-release
//   build-release/bench_codec --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <vector>

#include "codec/codec_truespeech.h"

namespace {

void BM_TrueSpeechDecode(benchmark::State& state) {
    const uint32_t frames = 1000;
    std::vector<uint8_t> source(frames * TRUESPEECH_FRAME_BYTES);
    uint32_t seed = 7;
    for (uint8_t& b : source) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    std::vector<int16_t> pcm(frames * TRUESPEECH_FRAME_SAMPLES);
    for (auto _ : state) {
        truespeech_decode(source.data(), static_cast<uint32_t>(source.size()), pcm.data(),
                          static_cast<uint32_t>(pcm.size()));
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_real_time"] =
        benchmark::Counter(frames * 0.030, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TrueSpeechDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
