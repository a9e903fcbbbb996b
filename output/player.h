// The streaming engine, one record per player: the song's replayer, the segment it renders and
// hands out, the host's controls (loops, volume, mutes, jumps, seeks) that the renderer takes up
// between segments, and in push mode the device it plays on, with the ring the render thread keeps
// filled just behind the play cursor. Nothing of it is shared between players. One thread renders
// at a time (the render thread from player_start to player_stop, else the caller of
// render_segment); the controls may come from one other thread meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/timing.h"
#include "output/device.h"
#include "output/render.h"
#include "output/thread.h"
#include "replay/replayer.h"
#include "replay/sequencer.h"
#include "song/song.h"

namespace dravo {

struct Player;
struct PlayerSeek;
// Told of each tick the player ran, with its report, the replayer standing after it and
// render_frames the tick's song frame; user is the pointer set beside it.
using TickHandler = void (*)(Player* player, void* user, const TickReport& report);
// Told where a seek took the song, as the renderer takes it up: the output goes on from output
// frame output_frames with song frame `frame`, the last tick at or before it at `place`; every
// output frame from output_frames on put out before is gone. past_end: the frame lies past the end
// of the last pass, and the song has ended there.
using SeekHandler = void (*)(Player* player, void* user, const TickPlace& place, uint64_t frame, bool past_end);

// What the host asks of the renderer: set from the control thread, taken up by the renderer at
// its next segment.
struct PlayerControls {
    // Zero until player_init sets the record up: a record with no initialisers of its own stays
    // all zeroes, which a static one (the intro's) keeps out of the program's file.
    std::atomic<int32_t> loops;        // -1: endless; n: n passes after the first
    std::atomic<uint32_t> muted;       // a bit for each channel
    std::atomic<uint64_t> volume;      // the float's bits, then the ramp's frames << 32
    std::atomic<uint32_t> volume_serial;
    std::atomic<uint64_t> jump;        // order | row << 8 | every << 16 | serial << 32
    std::atomic<uint32_t> seek_serial; // a seek is ready in PlayerSeek
    std::atomic<uint8_t> seek_busy;    // held while the seek's state is made or taken
};

struct Player {
    Timing timing;
    Song* song;
    bool owns_song;  // opened from packed bytes: player_close frees it
    Replayer replayer;
    // What the host asked, as the renderer last took it from the controls: the ticks read the jump
    // and the last pass, the mixer the mutes. Not part of the replayer's state: a seek leaves it.
    Steering steering;
    TickHandler tick_handler;  // null: none
    SeekHandler seek_handler;  // null: none
    void* tick_user;           // the handlers' user

    // the renderer
    // The song frame of the tick being run, while a tick handler runs; after a segment, the song
    // frame after it: song frames count an uninterrupted play from the start.
    uint64_t render_frames;
    // Output frames put out since the song started (pull: handed out; push: copied into the ring,
    // less what a seek dropped of it), the silence after the end included: a seek makes the song
    // frames go on from elsewhere, not these.
    uint64_t output_frames;
    float* mix;             // one segment of interleaved stereo float frames, 16-byte aligned
    void* mix_allocation;   // mix, before its rounding up to 16 bytes
    int16_t* pcm;           // the segment last rendered, 16-bit
    int32_t pcm_frames;     // its frames: a segment's, fewer where the song ended in it
    int32_t pcm_taken;      // of those, the frames handed on; the next begin where a seek put them
    bool pcm_after_end;     // the segment is silence after the song's end
    uint64_t end_frame;     // the song frame where the song ended, once it has
    // the master volume: the gain now, its ramp's change per frame and frames left
    double volume_gain;
    double volume_step;
    int32_t volume_frames_left;
    float volume_target;
    // the controls as the renderer last took them
    uint32_t volume_serial_seen;
    uint32_t jump_serial_seen;
    // the renderer's, which the control thread reads to wait for a seek to be taken up
    std::atomic<uint32_t> seek_serial_seen;
    PlayerControls controls;
    PlayerSeek* seek;  // the seek's state and the song's map, made at the first seek
    bool paused;       // push: the device held (the control thread's)

    // push mode
    const AudioDevice* device;
    AudioStream* stream;     // null while not playing
    int16_t* ring;           // ring_frames interleaved stereo frames the device loops over
    uint64_t first_frame;    // the device's count, in frames, at the song's first output frame
    // Output frames copied into the ring since the song started (the priming included), which
    // the device has been told it may play: the render thread's alone once it runs.
    uint64_t frames_committed;
    PlatformThread thread;
    std::atomic<uint8_t> stop_requested;
    std::atomic<uint8_t> render_busy;
    std::atomic<uint8_t> thread_exited;
    // A hold on the render thread, for the control thread to read or set the whole state: held is
    // the control thread's ask, filling the render thread's while it fills the ring.
    std::atomic<uint8_t> held;
    std::atomic<uint8_t> filling;
    // Since player_start: the longest render_segment on the render thread, its latest wake-up
    // after the time it asked for (both in nanoseconds) and how many times it woke; read them
    // after player_stop. The intro keeps none.
    int64_t render_worst_ns;
    int64_t render_worst_late_ns;
    int64_t render_wakeups;
};

// Sets a zeroed record up to play a song the caller keeps at the timing's rate (a rate
// timing_derive took): the buffers, and the song at its start. False when there is no memory for
// them (player_close still frees what was made).
bool player_init(Player* player, Song* song, const Timing& timing);
// player_init on a song loaded from packed bytes (trusted: bytes from a file pass song_check
// first), which the player then owns. False, with the reason in error, when the song cannot be
// decoded or there is no memory.
bool player_open(Player* player, const uint8_t* packed, const Timing& timing, char* error, size_t error_size);
// Stops the player if it plays, then frees all it holds, the song too where it owns it. Harmless
// on a zeroed record.
void player_close(Player* player);

// Puts the song at its start: the replayer reset (global volume 192), no frame rendered or put
// out, nothing of a segment left; a pending seek or jump is dropped, the other controls stay (the
// renderer takes them up at its next segment).
void player_rewind(Player* player);
// Whether a seek waits for the renderer to take it up: what is left of the segment in hand is
// then of no use.
inline bool player_seek_pending(const Player* player) {
    return player->controls.seek_serial.load(std::memory_order_acquire) != player->seek_serial_seen.load(std::memory_order_acquire);
}

// Renders the next segment into pcm (render_segment), having first taken up the host's controls;
// after the end, a segment of silence. Returns the output frames it holds from pcm_taken on.
int32_t player_render_next(Player* player);
// How rendered audio goes out: pushed into the ring (after the end, silence), or pulled by the host
// (after the end, nothing).
enum PlayerHandOut : uint8_t {
    HAND_OUT_PUSHED,
    HAND_OUT_PULLED,
};
// Hands out up to `most` frames of the song, the one way both modes take: from the segment in hand,
// rendering the next as the last is used up, counted into output_frames; *from points at them.
// Returns how many (0 pulled after the end).
int32_t player_hand_out(Player* player, int32_t most, PlayerHandOut way, const int16_t** from);
// The song frame of the next output frame: of the first frame not yet taken of the segment.
inline uint64_t player_song_frame(const Player* player) {
    return static_cast<uint64_t>(static_cast<int64_t>(player->render_frames) -
                                 (player->pcm_frames - player->pcm_taken));
}

// The host's controls, from the control thread; the renderer takes them up at its next segment.
void player_set_loops(Player* player, int32_t loops);
void player_set_volume(Player* player, float volume, uint32_t frames);
void player_mute(Player* player, int32_t channel, bool muted);
void player_jump(Player* player, int32_t order, int32_t row, int32_t every);

// The song's map, from the control thread: the frame a pass ends at (the first pass: 0; answered
// from the song's passes, walked once until they repeat), and the song frame of the first tick of
// (order, row) in the first pass, or -1. False (and 0) when there is no memory for the map.
bool player_pass_end(Player* player, int32_t pass, uint64_t* frame);
int64_t player_frame_of(Player* player, int32_t order, int32_t row);
// Makes the state of the song at song frame `frame` and hands it to the renderer, which goes on
// from there at its next segment: the output frames after those it has put out are the song's
// from `frame`. A frame at or past the end of the last pass (the loops as they stand) is the end,
// at once; one more than an hour of song from the start, before any end, is refused (*refused
// set). From the control thread. False when refused or there is no memory for the map.
bool player_seek(Player* player, uint64_t frame, bool* refused);
// The bytes the song's map and the seek's records take (0 before the first seek or question).
size_t player_map_bytes(const Player* player);

// Push mode: opens the device at the player's rate, renders the ring ahead on the calling thread
// from where the song stands, hands the ring to the device and starts it and the render thread.
// False, with the device's reason in error, when the device cannot be opened.
bool player_start(Player* player, const AudioDevice* device, char* error, size_t error_size);
// Ends the render thread, then stops and closes the device; the song stands where the render
// thread left it. Harmless when the player does not play.
void player_stop(Player* player);
// Push mode: keeps the render thread from the player's state until player_release_renderer (it
// fills the ring at a later wake-up, from where it stood); at once where it does not run.
void player_hold_renderer(Player* player);
void player_release_renderer(Player* player);
// Push mode: holds the device at once, or lets it go on; a device started later starts held.
void player_pause(Player* player, bool paused);

}  // namespace dravo
