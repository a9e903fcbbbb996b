// The voice mixer on one 884-frame segment with all 64 voices sounding: looped and unlooped
// samples, steps from 0.1 to 3, a quarter of the voices ramping. Reports time per voice-frame.
//   ./run.sh bench                                  every benchmark, Release build in build-release
//   build-release/bench_mixer --benchmark_repetitions=5
// Valgrind's instruction count is steadier than time on a busy machine (divide the count by the
// number of mixer calls and by 64 x 884):
//   valgrind --tool=callgrind --toggle-collect='mixer_mix_voices*' build-release/bench_mixer
//       --benchmark_filter=simd:1 --benchmark_min_time=0.05
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/timing.h"
#include "mixer/voice.h"

using namespace dravo;

namespace {

struct Scene {
    std::vector<std::vector<int16_t>> data;
    std::vector<Sample> samples;
    Instrument instrument{};  // the samples' one instrument
    Song song{};
    Timing timing = timing_derive(44100);
    Mixer start{};  // the voices as each mix begins
    Mixer mixer{};
    int32_t segment_frames = timing.segment_frames;
    std::vector<float> buffer;

    Scene() {
        mixer_reset(&start);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-20000, 20000);
        struct Shape {
            uint32_t length, loop_start, loop_end;
            uint8_t mode;
        };
        const Shape shapes[] = {{20000, 0, 20000, LOOP_NONE},     {12000, 0, 12000, LOOP_NONE},
                                {6000, 1000, 6000, LOOP_FORWARD}, {300, 0, 300, LOOP_FORWARD},
                                {5000, 200, 4800, LOOP_PINGPONG}, {900, 100, 400, LOOP_PINGPONG}};
        for (const Shape& shape : shapes) {
            std::vector<int16_t> values(shape.length + 512, 0);
            for (uint32_t k = 0; k < shape.length; ++k) values[k] = static_cast<int16_t>(noise(rng));
            if (shape.mode == LOOP_FORWARD) values[shape.loop_end] = values[shape.loop_start];
            if (shape.mode == LOOP_PINGPONG) values[shape.loop_end] = values[shape.loop_end - 1];
            data.push_back(std::move(values));
            Sample s{};
            s.length = shape.length;
            s.loop_start = shape.loop_start;
            s.loop_length = shape.loop_end - shape.loop_start;
            s.loop_mode = shape.mode;
            samples.push_back(s);
        }
        for (size_t k = 0; k < samples.size(); ++k) {
            samples[k].data = data[k].data();
            samples[k].number = static_cast<uint16_t>(k);
            instrument.samples[k] = &samples[k];
        }
        instrument.sample_count = static_cast<int32_t>(samples.size());
        song.instruments = &instrument;
        song.instrument_count = 1;

        std::uniform_int_distribution<int32_t> target(0, 382);
        for (int32_t n = 0; n < VOICE_COUNT; ++n) {
            Voice& v = start.voices[n];
            v.sample = static_cast<uint16_t>(n % samples.size());
            const double step = 0.1 + 2.9 * n / (VOICE_COUNT - 1);
            const auto fixed = static_cast<uint64_t>(step * 4294967296.0);
            v.step_whole = static_cast<int32_t>(fixed >> 32);
            v.step_fraction = static_cast<uint32_t>(fixed);
            v.direction = DIRECTION_FORWARD;
            v.position = static_cast<int32_t>(n * 3);
            v.position_fraction = static_cast<uint32_t>(rng());
            v.target_left = v.ramp_target_left = target(rng);
            v.target_right = v.ramp_target_right = target(rng);
            v.current_left = v.target_left * 256;
            v.current_right = v.target_right * 256;
            if (n % 4 == 0) v.current_left = v.current_right = 0;  // a note start: ramps from silence
        }
        buffer.resize(2 * static_cast<size_t>(segment_frames));
    }
};

// Argument 2: eight frames at a time in 512-bit registers where the processor has AVX-512;
// 1: four (and eight) at a time with AVX2; 0: two at a time.
void BM_MixSegment(benchmark::State& state) {
    static const bool avx2 = mixer_use_avx2;
    static const bool avx512 = mixer_use_avx512;
    const int64_t level = state.range(0);
    if ((level >= 1 && !avx2) || (level >= 2 && !avx512)) {
        state.SkipWithError(level >= 2 ? "no AVX-512 on this processor" : "no AVX2 on this processor");
        return;
    }
    mixer_use_avx2 = level >= 1;
    mixer_use_avx512 = level >= 2;
    Scene scene;
    for (auto _ : state) {
        scene.mixer = scene.start;
        std::memset(scene.buffer.data(), 0, scene.buffer.size() * sizeof(float));
        mixer_mix_voices(&scene.mixer, &scene.song, scene.timing, 0, scene.buffer.data(), scene.segment_frames);
        benchmark::DoNotOptimize(scene.buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_voice_frame"] =
        benchmark::Counter(static_cast<double>(VOICE_COUNT) * scene.segment_frames,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixSegment)->ArgName("simd")->Arg(2)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
