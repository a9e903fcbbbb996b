/*
 * Loads a packed song stream and runs it tick by tick at 44,100 frames per second. For each tick
 * it records the start frame, tick counter, order and row, and for every channel what its voice is
 * set to play. Between ticks the voices are moved on without output, so the next tick sees any
 * sample that ran out. An empty trace means the stream failed to load.
 */
#include "tests/support/tick_trace.h"

#include <cmath>

#include "base/timing.h"
#include "mixer/voice.h"
#include "replay/replayer.h"
#include "replay/sequencer.h"
#include "song/song.h"

using namespace dravo;

std::vector<TracedTick> trace_ticks(const std::vector<uint8_t>& stream, int ticks) {
    std::vector<TracedTick> trace;
    char error[song_error_size] = "";
    Song* song = song_load(stream.data(), error, sizeof error);
    if (song == nullptr) return trace;
    auto* replayer = new Replayer{};
    const Timing timing = timing_derive(44100);
    replayer_reset(replayer, song, timing, initial_global_volume);
    TickReport report{};
    uint64_t frame = 0;
    // Tracing stops at the requested count or when the song ends; a tick that ends the song is not
    // recorded.
    for (int t = 0; t < ticks && !replayer->ended; ++t) {
        TracedTick tick;
        // frame and tick are taken before the sequencer runs, and order and row after it.
        tick.frame = frame;
        tick.tick = replayer->tick;
        sequencer_tick(replayer, song, timing, steering_none, &report);
        if (replayer->ended) break;
        tick.order = replayer->order_position;
        tick.row = replayer->processed_row;
        for (int c = 0; c < song->channel_count; ++c) {
            const Voice& voice = replayer->mixer.voices[replayer->channels[c].voice];
            // The 32.32 step becomes a playback rate when multiplied by the output rate, so a step
            // of 0.5 records 22050.
            const double step = voice.step_whole + voice.step_fraction * 0x1p-32;
            tick.channels.push_back(TracedChannel{voice.frequency, static_cast<int32_t>(std::lround(step * 44100)),
                                                  voice.mix_volume, voice.mix_panning, voice.target_left,
                                                  voice.target_right, voice.sample != voice_idle});
        }
        trace.push_back(tick);
        // the voices move on through the tick, so that a sample that ends is heard to end
        mixer_skip_voices(&replayer->mixer, song, timing, 0, replayer->frames_per_tick);
        frame += static_cast<uint64_t>(replayer->frames_per_tick);
    }
    delete replayer;
    song_free(song);
    return trace;
}
