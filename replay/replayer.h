// One player's replayer: all that playing a song changes, as one plain block. The sequencer's
// place and timing, the channels and their mixer voices, what the song's own effects make of the
// song as it plays (the finetunes E5y sets) and its passes: everything that replayer_reset sets
// back, so that each start of the song sounds as the first. The song itself, the output rate and
// what the host asks (jumps, loops, mutes) stay outside it, handed to the calls that read them.
// No pointers and no padding: a snapshot, a seek and a save are a copy of its bytes, and two
// equal states are equal bytes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/timing.h"
#include "mixer/voice.h"
#include "replay/channel.h"
#include "song/song.h"

namespace dravo {

#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wpadded"

struct Replayer {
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
    int32_t frames_per_tick;
    // the renderer's: frames left of the current tick, and the song's elapsed time
    int32_t tick_frames_left;
    int32_t elapsed_ms;
    // The row that row processing began with on this row's tick 0. The later ticks read its cells
    // even when a pattern loop has already moved the row.
    int32_t processed_row;
    // The passes through the song. A pass ends where the song starts over: past the end of its
    // order list, or back at a row it has played in this pass, however it got there (a pattern
    // loop E6x going back takes its rows off the played ones, so that it is no starting over).
    int32_t pass;  // 0 in the first pass
    Channel channels[CHANNEL_COUNT];
    Mixer mixer;
    // Every sample's finetune by its number, the stand-in's last: the song's until E5y sets one,
    // for every later note of that sample on every channel.
    int8_t finetunes[stand_in_sample_number + 1];
    // (the byte-sized fields beside the finetunes, which leave three bytes of a word)
    uint8_t global_volume_slide_memory;
    bool wrap_planned;  // the next row lies past the end of the order list
    bool ended;         // the end was reached: no row or tick is played any more
    uint32_t played_rows[256 * 256 / 32];  // a bit for each order position and row played in this pass

    // FastTracker 2's position at the end of each row (replay/ft2.h), for songs with its behaviour.
    int32_t break_row;           // where a pattern break, or a pattern loop, goes; kept after a loop
    int32_t jump_target;         // the order a position jump goes to; -1 for none
    int32_t pattern_delay;       // EEy's y + 1, set on its row tick
    int32_t pattern_delay_left;  // plays of the row still to come; while above 0, no new row is read
    uint8_t break_flag;          // a pattern loop goes back within the pattern
    uint8_t jump_flag;           // a pattern break or a position jump ends the pattern
    uint8_t ft2_spare[2];        // (to a whole word)
};

#pragma GCC diagnostic pop

static_assert(std::is_trivially_copyable_v<Replayer>, "a replayer's state is copied as bytes");

// Puts the song at its start for output at the timing's rate: every byte of the block set anew,
// the sequencer at order 0, row 0, the song's speed and tempo and the given global volume; every
// channel cleared and bound to its voice (channel i to voice i), every voice idle; the finetunes
// the song's own; the first pass.
void replayer_reset(Replayer* replayer, const Song* song, const Timing& timing, int32_t global_volume);

// A sample's finetune as this player hears it.
inline int8_t replayer_finetune(const Replayer* replayer, const Sample* sample) {
    return replayer->finetunes[sample->number];
}

}  // namespace dravo
