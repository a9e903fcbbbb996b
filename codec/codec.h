// The conversion service: codec data in one of the packed song's source formats to 16-bit mono
// PCM at 8,000 samples per second. The decoders sit behind this one call so that a platform's
// own codec service can stand in for them.
#pragma once

#include <cstdint>

#include "codec/codec_format.h"

namespace dravo {

// Decodes the whole blocks in source (source_bytes bytes in source_format) into destination,
// writing at most destination_bytes bytes. Returns the number of bytes written, or -1 when the
// format is not one of codec_formats, source_bytes is not a whole number of blocks, or the
// decoder fails. The platform's codec service where it has one (Windows: the audio compression
// manager) and it serves the codec (codec_system_serves); the built-in decoders otherwise, and
// where the service fails.
int64_t codec_convert(const CodecFormat* source_format, const uint8_t* source, uint32_t source_bytes,
                      int16_t* destination, uint32_t destination_bytes);

// The same conversion through the decoders built into the program alone. Windows has no built-in
// GSM 6.10 decoder: -1 for it there.
int64_t codec_builtin_convert(const CodecFormat* source_format, const uint8_t* source, uint32_t source_bytes,
                              int16_t* destination, uint32_t destination_bytes);

// Windows only: the system's codec service alone, -1 where it cannot open or run the codec.
int64_t codec_system_convert(const CodecFormat* source_format, const uint8_t* source, uint32_t source_bytes,
                             int16_t* destination, uint32_t destination_bytes);

// Windows only: whether codec_convert hands a known format to the system's codec service. It does
// unless the system's decoder, tried once on a probe, cannot open the codec or gives other bits
// than the built-in decoder.
bool codec_system_serves(const CodecFormat* format);

// Whether format is byte for byte one of codec_formats: its wave record and its extra bytes.
bool codec_is_known_format(const CodecFormat* format);

}  // namespace dravo
