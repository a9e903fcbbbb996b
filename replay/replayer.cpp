#include "replay/replayer.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "base/build.h"
#include "replay/ft2.h"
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
    replayer->ended = false;
    replayer->break_row = 0;
    replayer->break_flag = 0;
    replayer->jump_flag = 0;
    replayer->jump_target = -1;
    replayer->pattern_delay = 0;
    replayer->pattern_delay_left = 0;
    if (plays_as_ft2(song)) {
        // FT2 starts at global volume 64 (DIFFERENCE_INITIAL_GLOBAL_VOLUME)
        replayer->global_volume = 64;
        for (Channel& channel : replayer->channels) ft2_channel_reset(&channel);
    }
    // the intro keeps no passes and takes no jumps
    if constexpr (intro_build) return;
    replayer->pass = 0;
    replayer->pass_began = false;
    replayer->wrap_planned = false;
    replayer->last_pass = endless;
    replayer->jump_order = -1;
    replayer->jump_row = 0;
    replayer->jump_every = 0;
    std::memset(replayer->played_rows, 0, sizeof replayer->played_rows);
}

namespace {

// A voice playing the stand-in, in a saved state: the stand-in is each replayer's own.
const Sample* const saved_stand_in = reinterpret_cast<const Sample*>(uintptr_t{1});

// Points what `from`'s channels and voices held of `from` itself at `to`'s own.
void rebase(Replayer* to, const Replayer* from) {
    for (Channel& channel : to->channels) {
        const ptrdiff_t voice = channel.voice - from->mixer.voices;
        channel.voice = voice >= 0 && voice < VOICE_COUNT ? &to->mixer.voices[voice] : &to->mixer.voices[0];
    }
    for (Voice& voice : to->mixer.voices) {
        if (voice.sample == &from->stand_in) voice.sample = &to->stand_in;
    }
}

// The saved state's parts: the sequencer's fields, then each channel, its two voices, the
// stand-in, the finetunes of the song's samples and the stand-in's, the pass, and the rows played
// at each of the song's order positions.
constexpr size_t sequencer_at = offsetof(Replayer, tick);
constexpr size_t sequencer_size = offsetof(Replayer, channels) - sequencer_at;
constexpr uint32_t rows_words = 256 / 32;

size_t finetune_count(const Song* song) { return static_cast<size_t>(song->instrument_count) * sample_slots; }

}  // namespace

void replayer_copy(Replayer* to, const Replayer* from) {
    std::memcpy(static_cast<void*>(to), from, sizeof *to);
    rebase(to, from);
}

size_t replayer_state_size(const Song* song) {
    return sequencer_size + song->channel_count * (sizeof(Channel) + 2 * sizeof(Voice)) + sizeof(Sample) +
           finetune_count(song) + 1 + 2 * sizeof(int32_t) + song->song_length * rows_words * sizeof(uint32_t);
}

void replayer_save(const Replayer* replayer, uint8_t* state) {
    const Song* song = replayer->song;
    const auto* fields = reinterpret_cast<const uint8_t*>(replayer);
    std::memcpy(state, fields + sequencer_at, sequencer_size);
    state += sequencer_size;
    for (int32_t c = 0; c < song->channel_count; ++c) {
        Channel channel = replayer->channels[c];
        // the voice as its number
        channel.voice = reinterpret_cast<Voice*>(static_cast<uintptr_t>(channel.voice - replayer->mixer.voices));
        std::memcpy(state, &channel, sizeof channel);
        state += sizeof channel;
        for (const int32_t v : {c, c + 32}) {
            Voice voice = replayer->mixer.voices[v];
            if (voice.sample == &replayer->stand_in) voice.sample = saved_stand_in;
            std::memcpy(state, &voice, sizeof voice);
            state += sizeof voice;
        }
    }
    std::memcpy(state, &replayer->stand_in, sizeof(Sample));
    state += sizeof(Sample);
    std::memcpy(state, replayer->finetunes, finetune_count(song));
    state += finetune_count(song);
    *state++ = static_cast<uint8_t>(replayer->finetunes[stand_in_sample_number]);
    const int32_t pass_fields[2] = {replayer->pass,
                                    (replayer->pass_began ? 1 : 0) | (replayer->wrap_planned ? 2 : 0)};
    std::memcpy(state, pass_fields, sizeof pass_fields);
    state += sizeof pass_fields;
    std::memcpy(state, replayer->played_rows, song->song_length * rows_words * sizeof(uint32_t));
}

void replayer_load(Replayer* replayer, const uint8_t* state) {
    const Song* song = replayer->song;
    auto* fields = reinterpret_cast<uint8_t*>(replayer);
    std::memcpy(fields + sequencer_at, state, sequencer_size);
    state += sequencer_size;
    for (int32_t c = 0; c < song->channel_count; ++c) {
        Channel channel;
        std::memcpy(&channel, state, sizeof channel);
        state += sizeof channel;
        channel.voice = &replayer->mixer.voices[reinterpret_cast<uintptr_t>(channel.voice)];
        replayer->channels[c] = channel;
        for (const int32_t v : {c, c + 32}) {
            Voice voice;
            std::memcpy(&voice, state, sizeof voice);
            state += sizeof voice;
            if (voice.sample == saved_stand_in) voice.sample = &replayer->stand_in;
            replayer->mixer.voices[v] = voice;
        }
    }
    std::memcpy(&replayer->stand_in, state, sizeof(Sample));
    state += sizeof(Sample);
    std::memcpy(replayer->finetunes, state, finetune_count(song));
    state += finetune_count(song);
    replayer->finetunes[stand_in_sample_number] = static_cast<int8_t>(*state++);
    int32_t pass_fields[2];
    std::memcpy(pass_fields, state, sizeof pass_fields);
    state += sizeof pass_fields;
    replayer->pass = pass_fields[0];
    replayer->pass_began = (pass_fields[1] & 1) != 0;
    replayer->wrap_planned = (pass_fields[1] & 2) != 0;
    std::memset(replayer->played_rows, 0, sizeof replayer->played_rows);
    std::memcpy(replayer->played_rows, state, song->song_length * rows_words * sizeof(uint32_t));
}
