// Our format records first: the system headers define the same WAVE_FORMAT_ names as macros,
// with the same values.
#include "song/codec.h"
#include "song/song.h"

#include <windows.h>

#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <cstring>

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

}  // namespace

// The system's codec first; where it cannot open or run the codec (a stripped installation, or
// wine, which ships no TrueSpeech driver) the built-in decoder serves, with the same output.
int64_t codec_convert(const CodecFormat* source_format, const uint8_t* source, uint32_t source_bytes,
                      int16_t* destination, uint32_t destination_bytes) {
    if (!codec_is_known_format(source_format) || source_bytes % source_format->wave.block_align != 0)
        return -1;
    const int64_t written = acm_convert(source_format, source, source_bytes, destination, destination_bytes);
    if (written >= 0) return written & ~int64_t{1};
    return codec_builtin_convert(source_format, source, source_bytes, destination, destination_bytes);
}

// The codec service that the built-in decoders stand beside, for tests that compare the two.
int64_t codec_system_convert(const CodecFormat* source_format, const uint8_t* source, uint32_t source_bytes,
                             int16_t* destination, uint32_t destination_bytes) {
    return acm_convert(source_format, source, source_bytes, destination, destination_bytes);
}
