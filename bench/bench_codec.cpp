// The decoders the packed songs use, each on one stream of pseudo-random but valid blocks, through
// codec_convert as sample decoding calls it: both ADPCMs and GSM 6.10 on blocks their encoders
// wrote from a pseudo-random walk, TrueSpeech (which has no encoder, and decodes any bytes) on
// pseudo-random frames. Reports time per block and the speed against real time.
//   ./run.sh bench                                  every benchmark, Release build in build-release
//   build-release/bench_codec --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "authoring/codec_encode.h"
#include "codec/codec.h"
#include "codec/codec_format.h"
#include "codec/codec_truespeech.h"

using namespace dravo;

namespace {

constexpr uint32_t sample_rate = 8000;
constexpr uint32_t stream_samples = 30 * sample_rate;  // 30 s of sound per stream

uint32_t next_random(uint32_t* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 16;
}

// A pseudo-random walk, kept inside the 16-bit range: louder and busier than most instruments.
std::vector<int16_t> make_walk(uint32_t count) {
    std::vector<int16_t> pcm(count);
    uint32_t seed = 7;
    int32_t value = 0;
    for (int16_t& v : pcm) {
        value += static_cast<int32_t>(next_random(&seed) % 2049) - 1024;
        value = std::clamp(value * 63 / 64, -32768, 32767);
        v = static_cast<int16_t>(value);
    }
    return pcm;
}

// The stream's codec data, or false when the codec cannot give one.
bool make_stream(uint32_t codec, std::vector<uint8_t>* source, uint32_t* decoded_bytes, std::string* error) {
    if (codec != CODEC_TRUESPEECH) {
        const std::vector<int16_t> pcm = make_walk(stream_samples);
        return codec_encode(codec, pcm.data(), stream_samples, source, decoded_bytes, error);
    }
    const CodecFormat* format = &codec_formats[codec];
    const uint32_t blocks = stream_samples / codec_samples_per_block(format);
    source->resize(static_cast<size_t>(blocks) * format->wave.block_align);
    uint32_t seed = 7;
    for (uint8_t& b : *source) b = static_cast<uint8_t>(next_random(&seed));
    *decoded_bytes = blocks * codec_samples_per_block(format) * 2;
    return true;
}

void BM_Decode(benchmark::State& state) {
    const auto codec = static_cast<uint32_t>(state.range(0));
    const CodecFormat* format = &codec_formats[codec];
    state.SetLabel(codec_name(codec));
    std::vector<uint8_t> source;
    uint32_t decoded_bytes = 0;
    std::string error;
    if (!make_stream(codec, &source, &decoded_bytes, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<int16_t> pcm(decoded_bytes / 2);
    for (auto _ : state) {
        if (codec_convert(format, source.data(), static_cast<uint32_t>(source.size()), pcm.data(),
                          decoded_bytes) != decoded_bytes) {
            state.SkipWithError("the stream did not decode whole");
            return;
        }
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    const auto blocks = static_cast<double>(source.size() / format->wave.block_align);
    state.counters["per_block"] = benchmark::Counter(
        blocks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(pcm.size()) / sample_rate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Decode)
    ->Arg(CODEC_MS_ADPCM)
    ->Arg(CODEC_IMA_ADPCM)
    ->Arg(CODEC_GSM610)
    ->Arg(CODEC_TRUESPEECH)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
