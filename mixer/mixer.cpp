// Placeholder until the mixer lands.
#include "mixer/voice.h"

Voice voice_table[VOICE_COUNT];

void mixer_mix_voices(float*, int32_t) {}
