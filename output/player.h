// The streaming engine, one record per player: the song's replayer, the ring of segments it
// renders into with the mix buffer and the sync table, and in push mode the device it plays on
// and the render thread that keeps the ring filled just behind the play cursor. Nothing of it is
// shared between players; one player's procedures come from one thread at a time, the render
// thread's included (it owns the player from player_start to player_stop but for the
// statistics and the flags).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/timing.h"
#include "output/device.h"
#include "output/render.h"
#include "output/thread.h"
#include "replay/replayer.h"
#include "song/song.h"

struct Player;
// Runs one tick of the song: sequencer_tick on the player's replayer, with whatever the handler
// records around it; user is the pointer set beside it.
using TickHandler = void (*)(Player* player, void* user);

struct Player {
    Timing timing;
    Song* song;
    bool owns_song;  // opened from packed bytes: player_close frees it
    Replayer replayer;
    TickHandler tick_handler;  // null: sequencer_tick alone
    void* tick_user;

    // the renderer
    // Frames rendered since the song started: while a tick handler runs, the frame at which its
    // tick falls; after a segment, its end.
    uint64_t render_frames;
    int32_t segment_index;
    int16_t* ring;           // ring_frames interleaved stereo frames
    float* mix;              // one segment of interleaved stereo float frames, 16-byte aligned
    void* mix_allocation;    // mix, before its rounding up to 16 bytes
    SyncEntry* sync_table;   // one entry per segment

    // push mode
    const AudioDevice* device;
    AudioStream* stream;     // null while not playing
    uint64_t first_frame;    // the device's count, in frames, at the song's first frame
    // Frames rendered into the ring since the song started (the priming included), which the
    // device has been told it may play: the render thread's alone once it runs.
    uint64_t frames_committed;
    PlatformThread thread;
    std::atomic<uint8_t> stop_requested;
    std::atomic<uint8_t> render_busy;
    std::atomic<uint8_t> thread_exited;
    // Since player_start: the longest render_segment on the render thread, its latest wake-up
    // after the time it asked for (both in nanoseconds) and how many times it woke; read them
    // after player_stop. The intro keeps none.
    int64_t render_worst_ns;
    int64_t render_worst_late_ns;
    int64_t render_wakeups;
};

// Sets a zeroed record up to play a song the caller keeps at rate frames per second: the timing
// values, the ring, the mix buffer and the sync table, and the song at its start. False when
// there is no memory for them (player_close still frees what was made).
bool player_init(Player* player, Song* song, int32_t rate);
// player_init on a song loaded from packed bytes (trusted: bytes from a file pass song_check
// first), which the player then owns. False, with the reason in error, when the song cannot be
// decoded or there is no memory.
bool player_open(Player* player, const uint8_t* packed, int32_t rate, char* error, size_t error_size);
// Stops the player if it plays, then frees all it holds, the song too where it owns it. Harmless
// on a zeroed record.
void player_close(Player* player);

// Puts the song at its start: the replayer reset (global volume 192), no frame rendered, the
// first segment next. Rendering then goes segment by segment through render_segment, as pull
// mode and the offline renderer do.
void player_rewind(Player* player);

// Push mode: opens the device at the player's rate, puts the song at its start, renders the
// whole ring ahead on the calling thread, hands the ring to the device and starts it and the
// render thread. False, with the device's reason in error, when the device cannot be opened.
bool player_start(Player* player, const AudioDevice* device, char* error, size_t error_size);
// Ends the render thread, then stops and closes the device. Harmless when the player does not
// play.
void player_stop(Player* player);
