#include "song/sample_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/build.h"
#include "base/bytes.h"
#include "codec/codec.h"
#include "codec/codec_format.h"
#include "codec/codec_pcm.h"
#include "song/packed_layout.h"
#include "song/song.h"
#include "song/song_uses.h"

namespace dravo {

namespace {

// Rounds to the nearest integer, ties to even (the default rounding mode).
int32_t round_even(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// One of the telephony codecs, through the codec service, into the request's buffer.
bool decode_codec(SampleDecodeRequest* request, char* error, size_t error_size);

}  // namespace

SampleDecodeRequest sample_decode_request(const uint8_t* block, uint32_t loop_start, uint32_t loop_end,
                                          uint8_t loop_bits) {
    SampleDecodeRequest request{};
    request.loop_start = loop_start;
    request.loop_end = loop_end;
    request.loop_type = loop_bits & packed_loop_bits;
    const PackedBlockHead head = packed_block_head_read(block);
    request.source = block + packed_block_head_size;
    request.decoded_bytes = head.decoded_bytes;
    request.source_bytes = head.source_bytes;
    request.codec = head.codec;
    request.crossfade_percent = head.crossfade_percent;
    request.gain = head.gain;
    return request;
}

void sample_apply_gain(int16_t* data, uint32_t count, uint32_t gain) {
    if (gain == 0) return;  // a factor of 1
    // sixteenths in whole numbers, rounded to the nearest, ties to even, then held to 16 bits:
    // the same as the product in double precision, clamped and rounded (every sample and gain
    // checked), at a fraction of the cost
    const int64_t factor = int64_t{gain} + 16;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t sixteenths = data[i] * factor;
        int64_t whole = sixteenths >> 4;
        const int64_t rest = sixteenths & 15;
        whole += rest > 8 || (rest == 8 && (whole & 1) != 0) ? 1 : 0;
        data[i] = static_cast<int16_t>(std::clamp<int64_t>(whole, -32768, 32767));
    }
}

void sample_crossfade(int16_t* data, uint32_t count, uint32_t loop_start, uint32_t loop_end,
                      uint32_t loop_type, uint32_t crossfade_percent) {
    if (loop_type == 0 || crossfade_percent == 0) return;
    const uint32_t end = std::min(loop_end, count);
    const uint32_t percent = std::min(crossfade_percent, 100u);
    // A loop start past the clamped end would make the unsigned length wrap: no cross-fade.
    if (loop_start >= end) return;
    const auto n = static_cast<uint32_t>(uint64_t{end - loop_start} * percent / 100);
    if (n == 0) return;
    auto* head = static_cast<int16_t*>(mem_alloc_zeroed(n * 2));
    std::copy(data + loop_start, data + loop_start + n, head);
    const double r = 1.0 / n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t t = end - n + i;
        const double y = data[t];
        const double z = head[n - 1 - i];
        const double w = i * r;
        data[t] = static_cast<int16_t>(round_even((1.0 - w) * y + w * z));
    }
    mem_free(head);
}

bool sample_decode(SampleDecodeRequest* request, char* error, size_t error_size) {
    request->data = static_cast<int16_t*>(mem_alloc_zeroed(request->decoded_bytes + sample_spare_bytes));
    request->sample_count = request->decoded_bytes / 2;
    if (request->data == nullptr) {  // a song from a file may be larger than the memory left
        std::snprintf(error, error_size, "not enough memory for %u decoded bytes",
                      request->decoded_bytes);
        return false;
    }
    // the intro's carried song passed both checks when it was packed
    if (!intro_build && request->codec >= CODEC_BLOCK_KINDS) {
        std::snprintf(error, error_size, "codec index %u is not one of 0..%d", request->codec,
                      CODEC_BLOCK_KINDS - 1);
        return false;
    }
    // samples kept whole decode the same everywhere, without the system's codec service (an intro
    // build whose song keeps none leaves this out)
    if (song_uses_pcm && request->codec == CODEC_PCM) {
        if (!pcm_decode(request->source, request->source_bytes, request->data, request->decoded_bytes)) {
            std::snprintf(error, error_size, "pcm data of %u bytes cannot decode to %u bytes",
                          request->source_bytes, request->decoded_bytes);
            return false;
        }
    } else if (!decode_codec(request, error, error_size)) {
        return false;
    }
    sample_apply_gain(request->data, request->sample_count, request->gain);
    sample_crossfade(request->data, request->sample_count, request->loop_start, request->loop_end,
                     request->loop_type, request->crossfade_percent);
    return true;
}

namespace {

bool decode_codec(SampleDecodeRequest* request, char* error, size_t error_size) {
    const CodecFormat* format = &codec_formats[request->codec];
    if (!intro_build && request->source_bytes % format->wave.block_align != 0) {
        std::snprintf(error, error_size,
                      "%s data of %u bytes ends in a partial block (blocks are %u bytes)",
                      codec_name(request->codec), request->source_bytes, format->wave.block_align);
        return false;
    }
    if (codec_convert(format, request->source, request->source_bytes, request->data, request->decoded_bytes) <
        0) {
        std::snprintf(error, error_size, "%s data of %u bytes could not be decoded",
                      codec_name(request->codec), request->source_bytes);
        return false;
    }
    return true;
}

}  // namespace

}  // namespace dravo
