// Placeholder until the effects land.
#include "replay/effects.h"

void effect_row_tick(Song*, Channel*, const Cell*, Instrument*, Sample*, RowPass*) {}
void effect_later_tick(Song*, Channel*, const Cell*, Instrument*, Sample*) {}
void volume_column_later_tick(Channel*, uint8_t) {}
void channel_tone_portamento(Channel*) {}
void channel_vibrato(Channel*) {}
void channel_vibrato_advance(Channel*) {}
void channel_tremolo(Channel*) {}
void channel_tremor(Channel*) {}
