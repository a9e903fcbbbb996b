// G.711 A-law and mu-law: expansion to 16-bit PCM and compression from it.
#pragma once

#include <cstdint>

namespace dravo {

int16_t alaw_to_pcm(uint8_t code);
int16_t mulaw_to_pcm(uint8_t code);

// Each takes the code whose expanded value lies nearest to the sample, judged on the 14-bit
// scale (the two low bits dropped, rounding towards minus infinity) with halfway points rounded
// up to the larger magnitude.
uint8_t pcm_to_alaw(int16_t sample);
uint8_t pcm_to_mulaw(int16_t sample);

}  // namespace dravo
