// The audio device: one buffer of 16-bit stereo frames, played from its first frame and looped
// without end as far as its writer has marked it written, with a play position in bytes since
// playback began. A handful of operations, so that a backend for another platform's wave output
// is one more file beside device_sdl.cpp (device_win.cpp: Windows' wave output).
#pragma once

#include <cstdint>

struct AudioDevice {
    // Opens the first output device for 16-bit signed stereo at rate frames per second, with no
    // format change allowed. False, with output_error set, when it cannot.
    bool (*open)(int32_t rate);
    // Hands the device the buffer it will loop, with nothing of it written yet; the buffer must
    // outlive the next reset.
    void (*prepare)(const int16_t* buffer, uint32_t bytes);
    // Marks the buffer written up to `bytes` bytes since play began (counting on across the loops,
    // as position does; at most one buffer ahead of the position), and hands the device what the
    // caller wrote before the call. The device plays only what is marked: where it catches up with
    // the mark it plays silence, its position standing still, until more is marked. So a writer
    // that falls behind makes a gap, never a lap of the buffer played twice.
    void (*commit)(uint64_t bytes);
    // Starts playing the prepared buffer at its first frame; after the last frame it starts
    // again at the first, without end, as far as it is marked.
    void (*play)();
    // Bytes played since play began, counting on across the loops (64 bits: a 32-bit count
    // would wrap after about 6.8 hours at 44,100). Never past the mark.
    uint64_t (*position)();
    // Forgets the prepared buffer; refused (no effect) while the buffer is playing.
    void (*unprepare)();
    // Stops playback at once and gives the buffer back: the device no longer reads it.
    void (*reset)();
    // Releases the device. Harmless when none is open.
    void (*close)();
    // Raises the calling thread to real-time priority through the desktop's service (RealtimeKit)
    // where the process may not raise it itself; silently nothing where neither can. Null where
    // the system's own thread priority serves.
    void (*raise_thread)();
    // Frames between the play position and what is heard: what the system still holds of what the
    // device took from the buffer. Null where the position is already what is heard.
    uint32_t (*latency_frames)();
    // Frames heard now, counted like the position: the position less what the system holds, moved
    // on by the clock since the device last took frames, for a device whose position moves a
    // callback at a time. Null where the position less latency_frames serves.
    uint64_t (*heard)();
};

// SDL2's audio callback, on the first output device (SDL_AUDIODRIVER chooses the driver).
// Linux.
extern const AudioDevice sdl_audio_device;
// The wave output (waveOut) of the first device, playing the buffer through a queue of headers,
// one for each piece marked written. Windows.
extern const AudioDevice wave_out_audio_device;

// A device that cannot be opened and does nothing: the one in place until a program chooses
// another, so that the engine links no audio library of its own.
extern const AudioDevice no_audio_device;

// The platform's own device above, for the program to choose.
extern const AudioDevice* const platform_audio_device;

// The device that output_open opens and the player drives: no_audio_device until the program
// chooses one (platform_audio_device, or a simulated one in tests) before output_open; in the
// intro build none until then, and its tools play with none.
extern const AudioDevice* audio_device;
