/* dravo: a tracker-music player to put inside a program. It plays a packed song (the bytes
   dravo-pack writes) endlessly, on its own audio device (push) or into the host's buffers (pull),
   and tells where the music is as it is heard, with events for rows, notes, cues and loops.

   Each player is an engine of its own: open as many as you like, with different songs and rates,
   some pushing and some pulled. Players share nothing: functions on different players may run on
   different threads at once. One player's functions come from one host thread at a time, beside
   the engine's own render thread. The library defines no name outside dravo_. C99 and C++. */
#ifndef DRAVO_H
#define DRAVO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DravoPlayer DravoPlayer;

typedef struct DravoPosition {
    uint64_t frame;     /* output frames since the song started (at the player's rate) */
    int32_t order;      /* order position */
    int32_t pattern;
    int32_t row;
    int32_t tick;
    int32_t elapsed_ms; /* the song's elapsed time, as the engine counts it */
} DravoPosition;

/* ROW: at the first tick of every row (a pattern delay does not repeat it). NOTE: for every
   channel where a note starts at that tick (with a note delay or a retrigger, at the later tick).
   CUE: at the first tick of a row, for every cell with the effect EFy, which does nothing to the
   sound (y = 0 too). LOOP: where the song goes on past the end of its order list, to the restart
   position (or, after a pattern break on the last order position, to the first), just before that
   row's ROW; a position jump (Bxx) back raises none. Fields an event's kind does not use are 0. */
enum { DRAVO_EVENT_ROW = 1, DRAVO_EVENT_NOTE = 2, DRAVO_EVENT_CUE = 3, DRAVO_EVENT_LOOP = 4 };

typedef struct DravoEvent {
    uint64_t frame;     /* the output frame at which it is heard */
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
   free them once this returns. */
DravoPlayer* dravo_open(const void* packed, size_t size, uint32_t rate, char* error, size_t error_size);
/* dravo_open on a file: a packed song, or, where the library carries the packer (the Linux
   build), an .xm file packed on the way in with dravo-pack's defaults. A file that begins as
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
   AudioWorklet pulls through dravo_render instead) and render thread play the song endlessly,
   from its start: after dravo_stop, dravo_play (or dravo_render) starts the song again from the
   beginning, its frames counted from 0, sounding exactly as it did the first time. 0 on success;
   otherwise a one-line reason in error (no device, for one). */
int dravo_play(DravoPlayer* player, char* error, size_t error_size);
void dravo_stop(DravoPlayer* player);

/* Pull: for a host with its own audio callback. Fills `frames` interleaved stereo frames and
   returns how many it wrote (all of them while the song loops). Not while dravo_play runs: then
   it writes nothing and returns 0. */
size_t dravo_render(DravoPlayer* player, int16_t* out, size_t frames);

/* The position of what is heard now: when playing, at the device's play cursor, less what the
   system still holds where the device knows it; when pulling, at the last frame dravo_render
   handed out, less the latency the host declared. It never goes backwards. The row is the row
   whose cells play; elapsed_ms is the engine's count at the tick, carried on to the frame. -1 on
   a null argument, else 0. */
int dravo_position(DravoPlayer* player, DravoPosition* position);
void dravo_set_latency(DravoPlayer* player, uint32_t frames); /* pull only */

/* Events whose frame is at or before what is heard now, oldest first, each once. */
size_t dravo_events(DravoPlayer* player, DravoEvent* events, size_t capacity);
/* Events dropped since the last call, because the host read too seldom: the player keeps at
   least two seconds of them (when a declared latency, or one dravo_render, spans at most a
   second). */
uint64_t dravo_events_lost(DravoPlayer* player);

/* The song's channel count (what NOTE and CUE events' channel is below). */
int32_t dravo_channels(const DravoPlayer* player);

#ifdef __cplusplus
}
#endif

#endif /* DRAVO_H */
