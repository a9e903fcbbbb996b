// G.711 A-law and mu-law expansion to 16-bit PCM.
#pragma once

#include <cstdint>

int16_t alaw_to_pcm(uint8_t code);
int16_t mulaw_to_pcm(uint8_t code);
