/*
 * Expands one G.711 byte to a signed 16-bit sample by flipping back its stored bits, then
 * rebuilding a magnitude from the segment and step bits.
 */
#include "song/codec_g711.h"

int16_t alaw_to_pcm(uint8_t code) {
    code ^= 0x55;
    const int segment = (code >> 4) & 7;
    int magnitude = (code & 0x0F) << 4;
    // For 0xD5: XOR gives 0x80, segment 0, magnitude 8, sign bit set, so the result is +8.
    magnitude += segment == 0 ? 8 : 0x108;
    if (segment > 1) magnitude <<= segment - 1;
    return static_cast<int16_t>(code & 0x80 ? magnitude : -magnitude);
}

int16_t mulaw_to_pcm(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    const int segment = (code >> 4) & 7;
    const int magnitude = ((((code & 0x0F) << 3) + 0x84) << segment) - 0x84;
    return static_cast<int16_t>(code & 0x80 ? -magnitude : magnitude);
}
