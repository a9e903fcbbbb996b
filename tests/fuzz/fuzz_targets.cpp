/*
 * Three fuzz target bodies, each returning "" when its input fails the first gate (the song
 * checker, the XM reader, too few bytes) and a message only when a later stage breaks what the
 * earlier one promised. fuzz_packed_stream opens and renders a stream the checker passed;
 * fuzz_xm_file writes back, packs, checks and unpacks a file that read; fuzz_codec sizes its
 * source and destination from its first two bytes before calling codec_convert.
 */
#include "tests/fuzz/fuzz_targets.h"

#include <algorithm>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "base/timing.h"
#include "codec/codec.h"
#include "codec/codec_format.h"
#include "mixer/voice.h"
#include "output/player.h"
#include "output/render.h"
#include "song/song.h"
#include "song/song_check.h"

using namespace dravo;

namespace {

// A low rate keeps each run short; every tick of the replayer still runs.
constexpr int32_t render_rate = 8000;
constexpr int32_t render_seconds = 3;

}  // namespace

std::string fuzz_packed_stream(const uint8_t* data, size_t size) {
    std::string fault;
    if (!song_check(data, size, &fault)) return "";
    Player player{};
    char error[song_error_size] = "";
    if (player_open(&player, data, timing_derive(render_rate), error, sizeof error)) {  // else a codec refused its data
        // Whole segments only: frames of the 24,000 past the last full segment are not rendered.
        const int32_t segments = render_seconds * render_rate / player.timing.segment_frames;
        for (int32_t k = 0; k < segments; ++k) render_segment(&player);
    }
    // Reached whether or not player_open succeeded, on the Player zero-initialized above.
    player_close(&player);
    return "";
}

std::string fuzz_xm_file(const uint8_t* data, size_t size) {
    XmSong xm;
    std::string error;
    if (!xm_read(data, size, &xm, &error)) return "";
    std::vector<uint8_t> written;
    // A writer that refuses is no fault; only a file it wrote that fails to read back is.
    if (xm_write(xm, &written, &error)) {
        XmSong again;
        if (!xm_read(written.data(), written.size(), &again, &error))
            return "the XM writer's file does not read back: " + error;
    }
    PackOptions options;
    options.codec = static_cast<int>(size % CODEC_TRUESPEECH);  // every encoder in turn
    std::vector<uint8_t> stream;
    if (!pack_xm(xm, options, &stream, &error)) return "";
    std::string fault;
    if (!song_check(stream.data(), stream.size(), &fault)) return "a packed XM fails the check: " + fault;
    XmSong unpacked;
    if (!unpack_stream(stream.data(), stream.size(), &unpacked, &error))
        return "a packed XM does not unpack: " + error;
    return "";
}

std::string fuzz_codec(const uint8_t* data, size_t size) {
    if (size < 2) return "";
    const CodecFormat* format = &codec_formats[data[0] % CODEC_COUNT];
    const uint32_t block_bytes = format->wave.block_align;
    const bool keep_partial_block = (data[1] & 0x80) != 0;
    // Clamped so the count fits codec_convert's 32-bit size.
    auto source_bytes = static_cast<uint32_t>(std::min<size_t>(size - 2, UINT32_MAX));
    // For example, a block_align of 36 and 100 bytes keeps 72.
    if (!keep_partial_block) source_bytes -= source_bytes % block_bytes;
    // the codec data in a buffer of its own size, so that a read past it is caught
    const std::vector<uint8_t> source(data + 2, data + 2 + source_bytes);
    // Whole blocks times samples per block, at 2 bytes per int16 sample.
    const uint64_t full = uint64_t{source_bytes} / block_bytes * codec_samples_per_block(format) * 2;
    // The low seven bits shrink the destination by n/128: 0 keeps it full, 64 halves it.
    const auto destination_bytes = static_cast<uint32_t>(full * (128 - (data[1] & 0x7F)) / 128);
    std::vector<int16_t> destination(destination_bytes / 2);
    const int64_t written =
        codec_convert(format, source.data(), source_bytes, destination.data(), destination_bytes);
    // A partial block must be refused with a negative result.
    if (source_bytes % block_bytes != 0 && written >= 0) return "a partial block was decoded";
    if (written > destination_bytes) return "more bytes written than the destination holds";
    return "";
}
