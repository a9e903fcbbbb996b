// Our format records first: the system headers define the same WAVE_FORMAT_ names as macros,
// with the same values.
#include "base/build.h"
#include "base/memory.h"
#include "codec/codec.h"

#include <windows.h>

#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace dravo {

namespace {

// One conversion of the whole block through the audio compression manager. Returns the bytes
// written, or -1 when the system cannot open or run the codec.
int64_t acm_convert(const CodecFormat* format, const uint8_t* source, uint32_t source_bytes,
                    int16_t* destination, uint32_t destination_bytes) {
    // the packed song's records are laid out as WAVEFORMATEX with its extra bytes
    auto* source_format = reinterpret_cast<WAVEFORMATEX*>(const_cast<CodecFormat*>(format));
    auto* pcm = reinterpret_cast<WAVEFORMATEX*>(const_cast<WaveFormat*>(&pcm_format));
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, source_format, pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0)
        return -1;
    // a destination shorter than the whole conversion takes its prefix, as with the built-in
    // decoders: the codec converts into a scratch buffer of the full size first
    DWORD needed = 0;
    int64_t written = -1;
    if (acmStreamSize(stream, source_bytes, &needed, ACM_STREAMSIZEF_SOURCE) == 0) {
        const bool scratch = needed > destination_bytes;
        auto* target = scratch ? static_cast<uint8_t*>(mem_alloc_zeroed(needed))
                               : reinterpret_cast<uint8_t*>(destination);
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = const_cast<uint8_t*>(source);
        header.cbSrcLength = source_bytes;
        header.pbDst = target;
        header.cbDstLength = scratch ? needed : destination_bytes;
        if (needed == 0) {
            written = 0;
        } else if (target != nullptr && acmStreamPrepareHeader(stream, &header, 0) == 0) {
            if (acmStreamConvert(stream, &header, 0) == 0 &&
                (header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE) != 0)
                written = std::min<int64_t>(header.cbDstLengthUsed, destination_bytes);
            acmStreamUnprepareHeader(stream, &header, 0);
        }
        if (scratch) {
            if (written > 0) std::memcpy(destination, target, static_cast<size_t>(written));
            mem_free(target);
        }
    }
    acmStreamClose(stream, 0);
    return written;
}

// The probe: blocks in the shape an encoder writes, the heads' fields in range and the ADPCM codes
// mostly small (uniform codes make a step grow past what any encoder writes). Every G.711 code
// once; for Microsoft ADPCM one block per coefficient pair, from a negative start, where rounding
// the prediction down and rounding it toward zero part.
constexpr uint32_t probe_blocks = 8;
constexpr uint32_t probe_capacity = probe_blocks * 256;

uint32_t probe_random(uint32_t* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 16;
}

uint32_t make_probe(const CodecFormat* format, uint8_t* bytes) {
    const uint32_t block = format->wave.block_align;
    if (block == 1) {
        for (uint32_t k = 0; k < 256; ++k) bytes[k] = static_cast<uint8_t>(k);
        return 256;
    }
    uint32_t seed = format->wave.format_tag;
    const uint32_t size = probe_blocks * block;
    for (uint32_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>(probe_random(&seed));
    for (uint32_t b = 0; b < probe_blocks; ++b) {
        uint8_t* head = bytes + b * block;
        if (format->wave.format_tag == WAVE_FORMAT_ADPCM) {
            int16_t pairs[7][2];
            head[0] = static_cast<uint8_t>(b % codec_ms_adpcm_coefficients(format, pairs));
            head[2] &= 0x03;  // a step below 1024
            head[4] |= 0x80;  // the first two samples negative
            head[6] |= 0x80;
            for (uint32_t k = 7; k < block; ++k) {
                uint32_t codes = 0;
                for (int half = 0; half < 2; ++half) {
                    const uint32_t any = probe_random(&seed) % 16;
                    const uint32_t small = (probe_random(&seed) % 7 + 13) % 16;  // 13..15, 0..3
                    codes = codes << 4 | (probe_random(&seed) % 5 == 0 ? any : small);
                }
                head[k] = static_cast<uint8_t>(codes);
            }
        } else if (format->wave.format_tag == WAVE_FORMAT_IMA_ADPCM) {
            head[2] %= 89;  // step index
            head[3] = 0;
        }
    }
    return size;
}

// Whether the system's decoder of the codec gives the built-in decoder's bits, so that a song
// sounds the same on every system. Asked once per codec, on the probe. Wine's Microsoft ADPCM
// driver, for one, divides the prediction by 256 rounding toward zero, where the reference
// decoder, like ours, shifts. A codec without a built-in decoder (GSM 6.10) has nothing to be
// compared with: its system decoder serves.
bool system_agrees(const CodecFormat* format) {
    uint8_t probe[probe_capacity];
    int16_t system_pcm[probe_blocks * 512];
    int16_t builtin_pcm[probe_blocks * 512];
    const uint32_t bytes = make_probe(format, probe);
    const uint32_t pcm_bytes = bytes / format->wave.block_align * codec_samples_per_block(format) * 2;
    static_assert(sizeof system_pcm >= 256 * 2);
    if (pcm_bytes > sizeof system_pcm) return false;
    const int64_t builtin = codec_builtin_convert(format, probe, bytes, builtin_pcm, pcm_bytes);
    if (builtin < 0) return true;
    const int64_t system = acm_convert(format, probe, bytes, system_pcm, pcm_bytes);
    return system == builtin && std::memcmp(system_pcm, builtin_pcm, static_cast<size_t>(builtin)) == 0;
}

// The intro build carries no built-in decoders: the system's codec service alone decodes, and a
// codec it cannot open fails the song.
constexpr bool builtin_decoders_stand_in = !intro_build;

enum : uint8_t { SYSTEM_UNTRIED, SYSTEM_SERVES, SYSTEM_DEPARTS };
std::atomic<uint8_t> system_verdicts[CODEC_COUNT];

}  // namespace

// The system's decoder for a known format, unless the probe found it departing.
bool codec_system_serves(const CodecFormat* format) {
    if (!codec_is_known_format(format)) return false;
    uint32_t codec = 0;
    while (codec + 1 < CODEC_COUNT && codec_formats[codec].wave.format_tag != format->wave.format_tag)
        ++codec;
    // two threads asking at once both probe, and come to the same verdict
    uint8_t verdict = system_verdicts[codec].load(std::memory_order_relaxed);
    if (verdict == SYSTEM_UNTRIED) {
        verdict = system_agrees(format) ? SYSTEM_SERVES : SYSTEM_DEPARTS;
        system_verdicts[codec].store(verdict, std::memory_order_relaxed);
    }
    return verdict == SYSTEM_SERVES;
}

// The system's codec first; where it cannot open or run the codec (a stripped installation, or
// wine, which ships no TrueSpeech driver), or where its bits depart from the built-in decoder's,
// the built-in decoder serves.
int64_t codec_convert(const CodecFormat* source_format, const uint8_t* source, uint32_t source_bytes,
                      int16_t* destination, uint32_t destination_bytes) {
    // the intro's song is checked when it is built; the codec service refuses what it cannot open
    if constexpr (!builtin_decoders_stand_in)
        return acm_convert(source_format, source, source_bytes, destination, destination_bytes) & ~int64_t{1};
    if (!codec_is_known_format(source_format) || source_bytes % source_format->wave.block_align != 0)
        return -1;
    if (codec_system_serves(source_format)) {
        const int64_t written =
            acm_convert(source_format, source, source_bytes, destination, destination_bytes);
        if (written >= 0) return written & ~int64_t{1};
    }
    return codec_builtin_convert(source_format, source, source_bytes, destination, destination_bytes);
}

// The codec service that the built-in decoders stand beside, for tests that compare the two.
int64_t codec_system_convert(const CodecFormat* source_format, const uint8_t* source, uint32_t source_bytes,
                             int16_t* destination, uint32_t destination_bytes) {
    return acm_convert(source_format, source, source_bytes, destination, destination_bytes);
}

}  // namespace dravo
