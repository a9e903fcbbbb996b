// Windows carries no codec library: GSM 6.10 and TrueSpeech come from the system's codec
// service alone, and where it cannot open them the sample cannot be decoded.
#include "song/codec_libav.h"

int64_t libav_decode_gsm610(const CodecFormat*, const uint8_t*, uint32_t, int16_t*, uint32_t) {
    return -1;
}

int64_t libav_decode_truespeech(const CodecFormat*, const uint8_t*, uint32_t, int16_t*, uint32_t) {
    return -1;
}
