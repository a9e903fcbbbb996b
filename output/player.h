// The streaming engine: a looping ring of segments on the device, kept filled by a render
// thread just behind the play cursor.
#pragma once

#include <atomic>
#include <cstdint>

#include "output/render.h"
#include "song/song.h"

extern Song* playing_song;
extern int32_t segment_index;
extern int16_t* ring_buffer;   // ring_frames interleaved stereo frames
extern float* mix_buffer;      // ring_frames interleaved stereo float frames, 16-byte aligned
extern SyncEntry* sync_table;  // one entry per segment
// The device's count, in frames, at which the song's first frame plays: set by player_start.
extern uint64_t player_first_frame;

extern std::atomic<uint8_t> stop_requested;
extern std::atomic<uint8_t> render_busy;
extern std::atomic<uint8_t> thread_exited;

// The longest render_segment on the render thread since player_start, in nanoseconds; read it
// after player_stop.
extern int64_t render_worst_ns;
// Since player_start: the render thread's latest wake-up after the time it asked for, in
// nanoseconds, and how many times it woke; read them after player_stop.
extern int64_t render_worst_late_ns;
extern int64_t render_wakeups;

// The sync entry of the segment the device is playing, as the render thread found it at its last
// poll (at most a poll old): safe to read from any thread while the player runs.
SyncEntry player_sounding();

// Sets the song's playback state to its start, gives a song without a tick handler the
// sequencer's (a caller may set its own first), and binds channel i to voice i.
void player_reset(Song* song, int32_t global_volume);
// player_reset, then allocates the sync table, the ring and the mix buffer and renders the whole
// ring once on the calling thread. Needs the timing values; touches no device. player_start
// begins with it; the offline renderer uses it alone.
void player_prepare(Song* song, int32_t global_volume);
// Resets, primes the ring, starts the device and the render thread.
void player_start(Song* song, int32_t global_volume);
// Ends the render thread and releases the mix buffer and the sync table. Harmless when the
// player never started.
void player_stop();
// Waits until no segment is being rendered, stops the player, then frees the song and everything
// it owns. Null is accepted.
void song_release(Song* song);
