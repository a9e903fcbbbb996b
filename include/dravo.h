/* dravo: a tracker-music player to put inside a program. It plays a packed song (the bytes
   dravo-pack writes) endlessly, on its own audio device (push) or into the host's buffers (pull),
   and tells where the music is as it is heard, with events for rows, notes, cues and loops.

   Each player is an engine of its own: open as many as you like, with different songs and rates,
   some pushing and some pulled. Players share nothing: functions on different players may run on
   different threads at once. For one player: the control calls (open, play, stop, pause, seek,
   loops, volume, mute, jump, close and the rest) come from one host thread; dravo_position,
   dravo_events and dravo_events_lost may come from one other thread at the same time (a drawing
   thread); dravo_render from the host's audio callback. The library defines no name outside
   dravo_. C99 and C++.

   Frames: a song frame is a frame of an uninterrupted play from the song's start at the player's
   rate, its loops included; positions, events, seeks and durations are all in song frames. */
#ifndef DRAVO_H
#define DRAVO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DravoPlayer DravoPlayer;

typedef struct DravoPosition {
    uint64_t frame;     /* the last song frame heard */
    int32_t order;      /* order position */
    int32_t pattern;
    int32_t row;
    int32_t tick;
    int32_t elapsed_ms; /* the song's elapsed time, as the engine counts it */
} DravoPosition;

/* ROW: at the first tick of every row (a pattern delay does not repeat it). NOTE: for every
   channel where a note starts at that tick (with a note delay or a retrigger, at the later tick).
   CUE: at the first tick of a row, for every cell with the effect EFy, which does nothing to the
   sound (y = 0 too). LOOP: where the song starts over, as dravo_duration counts a pass: past the
   end of its order list, or back at a row it has played in this pass, by a position jump (Bxx) as
   much as by any other way (a pattern loop E6x is no starting over); just before that row's ROW.
   END: at the song's last frame, where it ends (dravo_set_loops). Fields an event's kind does not
   use are 0. */
enum {
    DRAVO_EVENT_ROW = 1,
    DRAVO_EVENT_NOTE = 2,
    DRAVO_EVENT_CUE = 3,
    DRAVO_EVENT_LOOP = 4,
    DRAVO_EVENT_END = 5 /* the song's last frame has been heard (play-once or after the last loop) */
};

typedef struct DravoEvent {
    uint64_t frame;     /* the song frame at which it is heard */
    int32_t kind;       /* DRAVO_EVENT_* */
    int32_t order, row;
    int32_t channel;    /* NOTE, CUE: 0-based */
    int32_t note;       /* NOTE: 1..96 as in the song */
    int32_t instrument; /* NOTE: 1-based */
    int32_t value;      /* CUE: y of the EFy that raised it; NOTE: the channel volume 0..64 */
} DravoEvent;

/* Opens a packed song (the bytes dravo-pack writes) for output at `rate` frames per second
   (stereo, 16-bit; 8,000 to 192,000): a new player each time. On failure (a song the checker
   refuses, in its words; a rate out of range; no memory) returns NULL and writes a one-line reason
   into error. The song is loaded from the bytes, which the player keeps nothing of: the caller may
   free them once this returns.
   Opening decodes the song's samples, which is most of its cost where they are in GSM 6.10 (as
   dravo-pack often chooses for a sample-heavy song): libgsm takes about 4 us a 160-sample block,
   so that such a song opens in about six times the processor time libxmp takes to load its XM
   (1.4 ms for song_totsnuk_mj_totsnuk01 of ../shared/xm); samples in the other codecs or kept
   whole open in about the time libxmp takes or less (bench/open_cost).
   Memory: each player holds the song as loaded (its samples decoded: 437 KB for the 24-channel
   song_drozerix_dream_candy, kept whole) and its own state, most of it room for three seconds of
   events, sized from what the song's patterns can raise at its fastest tempo: 44 to 64 KB for a
   4-channel song, 176 KB for that busy 24-channel one (613 KB in all, where libxmp takes 852 KB a
   player of it); the first seek adds its map. */
DravoPlayer* dravo_open(const void* packed, size_t size, uint32_t rate, char* error, size_t error_size);
/* dravo_open on a file: a packed song, or, where the library carries the packer (the Linux
   build), an .xm file packed on the way in with its samples kept whole (as dravo-pack pack
   --codec pcm packs it: they sound exactly as the XM holds them). A file that begins as
   neither is refused on its first bytes, before the rest is read; every reason begins with the
   file's path. warn, when not NULL, is called with each thing the XM reader and the packer warn
   of. In the browser, which has no file system, it fails saying so: fetch the file and give its
   bytes to dravo_open. */
DravoPlayer* dravo_open_file(const char* path, uint32_t rate, void (*warn)(const char* text), char* error,
                             size_t error_size);
/* Stops if playing and frees the player; NULL is accepted. The handle is then gone, as free()
   leaves a pointer: no function may be given it again. Not while the host's audio callback may
   still call dravo_render. */
void dravo_close(DravoPlayer* player);

/* Push: the engine's own device (the system's: SDL on Linux, the wave output on Windows, one
   device each for as many players as play; none in the browser, where this fails and an
   AudioWorklet pulls through dravo_render instead) and render thread play the song from where it
   stands (its start, unless it was sought): after dravo_stop, dravo_play (or dravo_render) starts
   the song again from the beginning, its frames counted from 0, sounding exactly as it did the
   first time. 0 on success; otherwise a one-line reason in error (no device, for one).

   In push mode what the player has rendered ahead is already on its way to the listener: up to
   120 ms in the player's ring (at any rate), and what the system holds after it (SDL with
   PulseAudio: the 200 ms the player asks of the server, PULSE_LATENCY_MSEC where the user set it; the
   wave output: nothing more). A volume change, a mute or a jump is heard when the audio rendered
   after it is heard, after those; a seek drops what the ring holds, and is heard after what the
   system holds. Positions and events are always those of the audio heard. */
int dravo_play(DravoPlayer* player, char* error, size_t error_size);
void dravo_stop(DravoPlayer* player);

/* Pull: for a host with its own audio callback. Fills `frames` interleaved stereo frames and
   returns how many frames of the song it wrote: all of them while the song plays on, those before
   the end where it ends (dravo_set_loops), then 0; the rest of `frames` is silence. While paused
   it writes silence, returns `frames` and does not advance. Not while dravo_play runs: then it
   writes nothing and returns 0. In pull mode "heard" is what dravo_render has handed out, less
   the declared latency (dravo_set_latency), as of the last call: the silence handed out while
   paused or after the end plays the latency out, so that the last frame before it is heard (and
   the end comes). A seek is taken up by the next call (paused too) and is exact from the next
   frame handed out; a jump, a volume change or a mute applies from the next row or frame the
   engine renders (at most one 20 ms segment after what was handed out). */
size_t dravo_render(DravoPlayer* player, int16_t* out, size_t frames);

/* Push: pause holds the device at once (silence; the position and events hold); resuming
   continues with the very next frame, no repeat and no skip. What the system already holds still
   sounds (with PulseAudio, up to the 200 ms asked of it). Pull: dravo_render while paused writes
   silence and does not advance. paused: 1 to pause, 0 to resume. 0 on success, -1 on a null
   player or paused other than 0 and 1. */
int dravo_pause(DravoPlayer* player, int paused);
/* 1 while paused, else 0 (also on a null player). */
int dravo_paused(const DravoPlayer* player);

/* Seeks to `frame`, a song frame (of an uninterrupted play from the start, its loops included),
   forwards or backwards, playing, paused or pulling. From there the audio is exactly what an
   uninterrupted play gives at that frame, bit for bit; the position reads `frame` once it is
   heard (pull: once the next dravo_render has taken the seek up; paused: as soon as the render
   thread takes it up, within about 50 ms, since what the ring held is dropped); events go on
   from it. The first seek maps the song: its first ten minutes, or as far as the frame sought
   where that lies further, at a fifth (a small song: 23 ms) to two fifths (a busy 24-channel one:
   165 ms) of the processor time of rendering them, in snapshots that stay until dravo_close:
   about 50 KB a minute of song for 4 channels, 100 to 120 KB for 24 to 28 (bench/bench_steer:
   of_render_10min, map_KB_10min); after it every seek there costs less than rendering one second
   of the song. Seeking past the end of the last pass (with loops set) reads the target, renders
   nothing and is the end, heard at once: an END event whose frame is the target, and dravo_ended 1.
   0 on success, -1 on a null player, no memory for the map, or a frame more than an hour from the
   start that is not past the end of the last pass. */
int dravo_seek(DravoPlayer* player, uint64_t frame);
/* The song frame at which the song, played from its start, first reaches the first tick of `row`
   at order position `order` in its first pass; -1 where it does not (or on a null player). Give
   it to dravo_seek to go there. */
int64_t dravo_frame_of(DravoPlayer* player, int32_t order, int32_t row);

/* One pass of the song, in song frames: from its start to the point where it starts over (the end
   of its order list, or the first time it comes back to a row it has already played, by a
   position jump or otherwise; a pattern loop E6x does not count). A later pass runs from that
   point to the next time the song comes back to a row it has played in that pass. 0 on a null
   player. */
uint64_t dravo_duration(DravoPlayer* player);
/* The song frame at which pass `pass` ends (0: the first pass, dravo_duration), where a play with
   dravo_set_loops(pass) ends: the length of a play of pass + 1 passes. 0 on a null player or a
   pass below 0. Each call walks the song's rows from its start, as dravo_duration does. */
uint64_t dravo_pass_end(DravoPlayer* player, int32_t pass);

/* -1 (the default) plays on for ever; 0 plays one pass; n plays n more passes after the first.
   At the end: an END event at the last frame, then silence; dravo_render returns the frames it
   wrote before the end, then 0. Takes effect for the passes the engine has not rendered yet.
   0 on success, -1 on a null player or loops below -1 (which change nothing). */
int dravo_set_loops(DravoPlayer* player, int32_t loops);
/* 1 once the end of the last pass has been heard (dravo_set_loops), else 0. */
int dravo_ended(DravoPlayer* player);

/* Master volume 0.0 .. 1.0 (1.0 today's level, and the start's), reached in a linear ramp over
   `frames` output frames from where the change is heard (0: at once, click-free as every gain
   change: over the mixer's own short ramp). Values outside 0..1 are taken as the nearer end.
   0 on success, -1 on a null player or a NaN volume (which changes nothing). */
int dravo_set_volume(DravoPlayer* player, float volume, uint32_t frames);
/* Mutes (muted 1) or unmutes (0) a channel, 0-based, click-free (over the mixer's short ramp).
   A channel beyond the song's is ignored. */
void dravo_mute(DravoPlayer* player, int32_t channel, int muted);

/* Adaptive music: go on at `order`, `row` when the song next reaches a row number that is a
   multiple of `every` (1: the next row; 4: the next beat of four rows; 0: the end of the
   current pattern). The song's state carries on, as a position jump does. The ROW event of the
   row it lands on says where it went. A later call replaces one not yet done. 0 on success, -1
   when the order position or the row lies outside the song or every is below 0. */
int dravo_jump(DravoPlayer* player, int32_t order, int32_t row, int32_t every);

/* The position of what is heard now: when playing, at the device's play cursor, less what the
   system still holds where the device knows it; when pulling, at the last frame dravo_render
   handed out, less the latency the host declared (frames 0..n-1 handed out, no latency: frame
   reads n-1, at every rate). Before any frame is heard (at the start, after a seek or a restore)
   it reads the frame the song stands at. It goes backwards only where a seek does, once the seek
   is heard; it holds while paused and at the end (at the song's last frame). The order, pattern,
   row and tick are where that frame lies, the row the row whose cells play. elapsed_ms is the
   engine's count at the tick, carried on to the frame. -1 on a null argument, else 0. */
int dravo_position(DravoPlayer* player, DravoPosition* position);
void dravo_set_latency(DravoPlayer* player, uint32_t frames); /* pull only */

/* Events whose frame is heard: at or before dravo_position's frame (never one of a frame not yet
   heard, nor at the start before its first frame), in the order they are heard, each once (after a
   seek, those from the frame sought on; the END of a seek past the end at once, at the frame
   sought). */
size_t dravo_events(DravoPlayer* player, DravoEvent* events, size_t capacity);
/* Events dropped since the last call, because the host read too seldom: the player keeps at
   least two seconds of them (when a declared latency, or one dravo_render, spans at most a
   second). */
uint64_t dravo_events_lost(DravoPlayer* player);

/* Where the music is, as bytes for the host to keep (a save file, an undo step): the song's whole
   playing state and the player's (its loops, volume and its ramp, mutes, a jump not yet taken,
   pause, the end), not the song itself. With out NULL returns the most a state of this player can
   take: about 1.2 KB a channel, 32 bytes an order position, 2 KB besides, and a 20 ms segment of
   audio not yet handed out (3.5 KB at 44,100 frames per second), e.g. 33 KB for a 24-channel song
   at 44,100. Otherwise writes the state into out and returns its size, or, when size is less than
   it takes, writes nothing and returns what it takes; 0 on a null player. The state holds this
   build's own layout in the machine's byte order: it carries its version and a fingerprint of the
   build and the song, and a check of its bytes.
   Pulled, the state is of what dravo_render has handed out: restored, the player goes on with the
   next frame bit for bit as the saved one would have, its position and its events from there on
   (events of frames already handed out are not in it). Pushing, it is taken between two segments
   of the render thread, so of what the player has rendered: ahead of what is heard by what its
   ring and the system hold (dravo_play: up to 120 ms and the system's own); a restored player goes
   on from there, so a listener skips that much. For the state of exactly what is heard, pull. */
size_t dravo_save(DravoPlayer* player, void* out, size_t size);
/* Takes the state dravo_save wrote into a player that is not playing (push: dravo_stop it first);
   dravo_play or dravo_render then go on from it. A state of another song, rate or build of the
   library, or one cut short or damaged, is refused with a one-line reason in error and the player
   left as it was; -1 then (also on a null argument), 0 on success. A seek not yet taken up is
   dropped. */
int dravo_restore(DravoPlayer* player, const void* state, size_t size, char* error, size_t error_size);

/* The song's channel count (what NOTE and CUE events' channel is below). */
int32_t dravo_channels(const DravoPlayer* player);
/* The rate the player was opened at, in frames per second; 0 on a null player. */
uint32_t dravo_rate(const DravoPlayer* player);
/* The library's version, "MAJOR.MINOR.PATCH", of the library linked; the macros give the
   version of the header compiled against. Within a major version, a program written for an
   older minor version builds against a newer one unchanged (CHANGELOG.md: what each brought). */
#define DRAVO_VERSION_MAJOR 1
#define DRAVO_VERSION_MINOR 0
#define DRAVO_VERSION_PATCH 0
const char* dravo_version(void);

#ifdef __cplusplus
}
#endif

#endif /* DRAVO_H */
