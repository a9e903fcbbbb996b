// Windows carries no codec library: GSM 6.10 comes from the system's codec service alone, and
// where that cannot open it the sample cannot be decoded.
#include "codec/codec_gsm.h"

namespace dravo {

int64_t gsm610_decode(const CodecFormat*, const uint8_t*, uint32_t, int16_t*, uint32_t) { return -1; }

}  // namespace dravo
