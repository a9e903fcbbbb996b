#include "replay/replayer.h"

#include <cstring>

#include "replay/sequencer.h"

void replayer_reset(Replayer* replayer, const Song* song, const Timing& timing, int32_t global_volume) {
    replayer->song = song;
    replayer->rate = timing.rate;
    replayer->next_order = -1;
    replayer->next_row = -1;
    replayer->row = 0;
    replayer->order_position = 0;
    replayer->tick_frames_left = 0;
    replayer->tick = 0;
    replayer->pattern_delay_ticks = 0;
    replayer->elapsed_ms = 0;
    replayer->processed_row = 0;
    replayer->global_volume = global_volume;
    replayer->global_volume_slide_memory = 0;
    replayer->speed = song->initial_speed;
    song_set_bpm(replayer, song->initial_bpm);
    mixer_reset(&replayer->mixer, timing);
    std::memset(replayer->channels, 0, sizeof replayer->channels);
    for (int32_t i = 0; i < CHANNEL_COUNT; ++i) replayer->channels[i].voice = &replayer->mixer.voices[i];
    replayer->stand_in = Sample{};
    replayer->stand_in.number = stand_in_sample_number;
    std::memset(replayer->finetunes, 0, sizeof replayer->finetunes);
    for (int32_t i = 0; i < song->instrument_count; ++i) {
        const Instrument& instrument = song->instruments[i];
        for (int32_t s = 0; s < instrument.sample_count; ++s) {
            const Sample* sample = instrument.samples[s];
            replayer->finetunes[sample->number] = sample->finetune;
        }
    }
}
