#include "replay/replayer.h"

#include <cstring>

#include "replay/ft2.h"
#include "replay/sequencer.h"

namespace dravo {

void replayer_reset(Replayer* replayer, const Song* song, const Timing& timing, int32_t global_volume) {
    // every byte, the unused ones too: two starts of a song are equal bytes
    std::memset(static_cast<void*>(replayer), 0, sizeof *replayer);
    replayer->next_order = -1;
    replayer->next_row = -1;
    replayer->global_volume = global_volume;
    replayer->speed = song->initial_speed;
    song_set_bpm(replayer, song->initial_bpm, timing.rate);
    mixer_reset(&replayer->mixer);
    for (int32_t i = 0; i < CHANNEL_COUNT; ++i) replayer->channels[i].voice = static_cast<uint8_t>(i);
    for (int32_t i = 0; i < song->instrument_count; ++i) {
        const Instrument& instrument = song->instruments[i];
        for (int32_t s = 0; s < instrument.sample_count; ++s) {
            const Sample* sample = instrument.samples[s];
            replayer->finetunes[sample->number] = sample->finetune;
        }
    }
    replayer->jump_target = -1;
    if (plays_as_ft2(song)) {
        // FT2 starts at global volume 64 (DIFFERENCE_INITIAL_GLOBAL_VOLUME)
        replayer->global_volume = 64;
        for (Channel& channel : replayer->channels) ft2_channel_reset(&channel);
    }
}

}  // namespace dravo
