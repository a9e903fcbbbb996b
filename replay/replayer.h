// One player's replayer: the song it plays, read-only, and all that playing it changes. The
// sequencer's place and timing, the channels and their mixer voices, and what the song's own
// effects make of the song as it plays (the finetunes E5y sets, the stand-in sample): everything
// that replayer_reset sets back, so that each start of the song sounds as the first.
#pragma once

#include <cstdint>

#include "base/timing.h"
#include "mixer/voice.h"
#include "replay/channel.h"
#include "song/song.h"

struct Replayer {
    const Song* song;
    int32_t rate;  // output frames per second, for the tick length and the voices' steps
    // the sequencer
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t row;
    int32_t order_position;
    int32_t pattern_delay_ticks;
    int32_t next_row;    // -1 when no jump is pending
    int32_t next_order;  // -1 when no jump is pending
    int32_t global_volume;
    uint8_t global_volume_slide_memory;
    int32_t frames_per_tick;
    // the renderer's: frames left of the current tick, and the song's elapsed time
    int32_t tick_frames_left;
    int32_t elapsed_ms;
    // The row that row processing began with on this row's tick 0. The later ticks read its cells
    // even when a pattern loop has already moved the row.
    int32_t processed_row;
    Channel channels[CHANNEL_COUNT];
    Mixer mixer;
    // Where a note maps to no sample or an instrument index lies outside the song: no data, so
    // that a voice given it stops at once; E5y may still set its finetune.
    Sample stand_in;
    // Every sample's finetune by its number, the stand-in's last: the song's until E5y sets one,
    // for every later note of that sample on every channel.
    int8_t finetunes[stand_in_sample_number + 1];

    // The passes through the song. A pass ends where the song starts over: past the end of its
    // order list, or back at a row it has played in this pass, however it got there (a pattern
    // loop E6x going back takes its rows off the played ones, so that it is no starting over).
    int32_t pass;               // 0 in the first pass
    bool pass_began;            // this row tick began a pass after the first
    bool wrap_planned;          // the next row lies past the end of the order list
    int32_t last_pass;          // the song ends where pass last_pass + 1 would begin
    bool ended;                 // the end was reached: no row or tick is played any more
    int32_t jump_order;         // a jump the host asked for: -1 for none
    int32_t jump_row;
    int32_t jump_every;         // at the next row that is a multiple of this; 0: the end of the pattern
    uint32_t played_rows[256 * 256 / 32];  // a bit for each order position and row played in this pass

    // FastTracker 2's position at the end of each row (replay/ft2.h), for songs with its behaviour.
    int32_t break_row;           // where a pattern break, or a pattern loop, goes; kept after a loop
    uint8_t break_flag;          // a pattern loop goes back within the pattern
    uint8_t jump_flag;           // a pattern break or a position jump ends the pattern
    int32_t jump_target;         // the order a position jump goes to; -1 for none
    int32_t pattern_delay;       // EEy's y + 1, set on its row tick
    int32_t pattern_delay_left;  // plays of the row still to come; while above 0, no new row is read
};

// The song never ends: replayer_reset sets this as the last pass.
constexpr int32_t endless = INT32_MAX;

// Puts the song at its start for output at the timing's rate: the sequencer at order 0, row 0,
// the song's speed and tempo and the given global volume; every channel cleared and bound to its
// voice (channel i to voice i), every voice silent; the finetunes the song's own, the stand-in
// blank; the first pass, endless, no jump asked for.
void replayer_reset(Replayer* replayer, const Song* song, const Timing& timing, int32_t global_volume);

// A sample's finetune as this player hears it.
inline int8_t replayer_finetune(const Replayer* replayer, const Sample* sample) {
    return replayer->finetunes[sample->number];
}

// Copies a replayer's whole state, keeping the copy's voices and stand-in its own: the channels
// play on the copy's voices, the voices with the stand-in on the copy's stand-in.
void replayer_copy(Replayer* to, const Replayer* from);

// A replayer's state in a few kilobytes (the song's channels, their voices, its samples'
// finetunes and its order positions' rows), for a player to keep many of: the size for the song,
// and the saving and loading. Loading needs the replayer reset for the same song and rate.
size_t replayer_state_size(const Song* song);
void replayer_save(const Replayer* replayer, uint8_t* state);
void replayer_load(Replayer* replayer, const uint8_t* state);
