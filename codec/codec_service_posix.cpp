#include "codec/codec.h"

namespace dravo {

// No system codec service here: the built-in decoders serve every codec.
int64_t codec_convert(const CodecFormat* source_format, const uint8_t* source, uint32_t source_bytes,
                      int16_t* destination, uint32_t destination_bytes) {
    return codec_builtin_convert(source_format, source, source_bytes, destination, destination_bytes);
}

}  // namespace dravo
