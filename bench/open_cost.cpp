// What opening a song costs, beside libxmp: the processor time of dravo_open on the song packed
// with dravo-pack's defaults (its samples in codecs, decoded as the player opens) and packed with
// its samples kept whole (pcm), and of libxmp's xmp_load_module and xmp_start_player on the XM
// file; the median of ROUNDS, each in turn. CODEC (a dravo-pack codec name) packs every sample
// in that codec instead of the defaults.
//   open_cost SONG.xm [ROUNDS] [CODEC]   (defaults: 21, dravo-pack's own choice)
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "codec/codec_format.h"
#include "include/dravo.h"

using namespace dravo;

namespace {

constexpr uint32_t rate = 44100;

double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: open_cost SONG.xm [ROUNDS] [CODEC]\n");
        return argc < 2 ? 2 : 0;
    }
    const char* path = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XmSong xm;
    std::string error;
    std::vector<uint8_t> codecs, pcm;
    PackOptions whole, chosen;
    whole.codec = CODEC_PCM;
    if (argc > 3) chosen.codec = pack_codec_by_name(argv[3]);
    if (!xm_read(bytes.data(), bytes.size(), &xm, &error) || !pack_xm(xm, chosen, &codecs, &error) ||
        !pack_xm(xm, whole, &pcm, &error)) {
        std::fprintf(stderr, "open_cost: %s: %s\n", path, error.c_str());
        return 1;
    }
    std::vector<double> dravo_codecs, dravo_pcm, libxmp;
    for (int k = 0; k < rounds; ++k) {
        for (const auto& [stream, times] : {std::pair{&codecs, &dravo_codecs}, std::pair{&pcm, &dravo_pcm}}) {
            const double start = cpu_ms();
            DravoPlayer* player = dravo_open(stream->data(), stream->size(), rate, nullptr, 0);
            times->push_back(cpu_ms() - start);
            if (player == nullptr) {
                std::fprintf(stderr, "open_cost: dravo_open refuses the packed song\n");
                return 1;
            }
            dravo_close(player);
        }
        const double start = cpu_ms();
        xmp_context context = xmp_create_context();
        const bool played = xmp_load_module(context, path) == 0 && xmp_start_player(context, rate, 0) == 0;
        libxmp.push_back(cpu_ms() - start);
        if (played) {
            xmp_end_player(context);
            xmp_release_module(context);
        }
        xmp_free_context(context);
        if (!played) {
            std::fprintf(stderr, "open_cost: libxmp does not play %s\n", path);
            return 1;
        }
    }
    const double x = median(libxmp);
    std::printf("%s: median of %d, processor ms\n", path, rounds);
    std::printf("dravo_open_codecs_ms %.2f (%.1fx libxmp)  packed %zu bytes (%s)\n", median(dravo_codecs),
                median(dravo_codecs) / x, codecs.size(), argc > 3 ? argv[3] : "dravo-pack's choice");
    std::printf("dravo_open_pcm_ms %.2f (%.1fx libxmp)  packed %zu bytes\n", median(dravo_pcm), median(dravo_pcm) / x,
                pcm.size());
    std::printf("libxmp_load_start_ms %.2f  file %zu bytes\n", x, bytes.size());
    return 0;
}
