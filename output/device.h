// The audio device: one buffer of 16-bit stereo frames, played from its first frame and looped
// without end as far as its writer has marked it written, with a play position in bytes since
// playback began. A handful of operations, so that a backend for another platform's wave output
// is one more file beside device_sdl.cpp (device_win.cpp: Windows' wave output). Each open gives
// a stream of its own: every player opens its own, and streams do not share state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravo {

// An open device: each backend's own record, known to it alone.
struct AudioStream;

struct AudioDevice {
    // Opens the first output device for 16-bit signed stereo at rate frames per second, with no
    // format change allowed. Null, with a one-line reason in error, when it cannot.
    AudioStream* (*open)(int32_t rate, char* error, size_t error_size);
    // Hands the device the buffer it will loop, with nothing of it written yet; the buffer must
    // outlive the stream.
    void (*prepare)(AudioStream* stream, const int16_t* buffer, uint32_t bytes);
    // Marks the buffer written up to `bytes` bytes since play began (counting on across the loops,
    // as position does; at most one buffer ahead of the position), and hands the device what the
    // caller wrote before the call. The device plays only what is marked: where it catches up with
    // the mark it plays silence, its position standing still, until more is marked. So a writer
    // that falls behind makes a gap, never a lap of the buffer played twice.
    void (*commit)(AudioStream* stream, uint64_t bytes);
    // Starts playing the prepared buffer at its first frame; after the last frame it starts
    // again at the first, without end, as far as it is marked.
    void (*play)(AudioStream* stream);
    // Bytes played since play began, counting on across the loops (64 bits: a 32-bit count
    // would wrap after about 6.8 hours at 44,100). Never past the mark. The writer's thread only:
    // it may hand the device what is marked but not yet taken.
    uint64_t (*position)(AudioStream* stream);
    // Stops playback at once, gives the buffer back (the device no longer reads it) and releases
    // the device and the stream. Null is accepted.
    void (*close)(AudioStream* stream);
    // Raises the calling thread to real-time priority through the desktop's service (RealtimeKit)
    // where the process may not raise it itself; silently nothing where neither can. Null where
    // the system's own thread priority serves.
    void (*raise_thread)();
    // Frames heard now, counted like the position: the position less what the system still holds
    // of what the device took from the buffer, moved on by the clock where the device takes frames
    // a callback at a time. Any thread may ask, beside the writer's.
    uint64_t (*heard)(AudioStream* stream);
    // For a device that takes frames a callback at a time: blocks the writer until the position
    // is no longer `bytes`, or timeout_ns have passed, so that it wakes once for each take and
    // never to find nothing taken. Null where the position moves with the clock, frame by frame,
    // and the writer plans its own wake-ups.
    void (*wait)(AudioStream* stream, uint64_t bytes, int64_t timeout_ns);
    // Holds the device at once (it takes nothing more from the buffer and plays silence, its
    // position standing), or lets it go on from the very next frame.
    void (*pause)(AudioStream* stream, bool paused);
    // Drops what is marked written beyond the position: the mark goes back to it. Returns the
    // position, in bytes, from which the writer writes again.
    uint64_t (*discard)(AudioStream* stream);
};

// SDL2's audio callback, on the first output device (SDL_AUDIODRIVER chooses the driver).
// Linux.
extern const AudioDevice sdl_audio_device;
// The wave output (waveOut) of the first device, playing the buffer through a queue of headers,
// one for each piece marked written. Windows.
extern const AudioDevice wave_out_audio_device;
// The platform's own device above.
extern const AudioDevice* const platform_audio_device;

}  // namespace dravo
