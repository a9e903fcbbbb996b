// The audio device: one buffer of 16-bit stereo frames, played from its first frame and looped
// without end, with a play position in bytes since playback began. Seven operations, so that a
// backend for another platform's wave output is one more file beside device_sdl.cpp
// (device_win.cpp: Windows' wave output).
#pragma once

#include <cstdint>

struct AudioDevice {
    // Opens the first output device for 16-bit signed stereo at rate frames per second, with no
    // format change allowed. False, with output_error set, when it cannot.
    bool (*open)(int32_t rate);
    // Hands the device the buffer it will loop; the buffer must outlive the next reset.
    void (*prepare)(const int16_t* buffer, uint32_t bytes);
    // Starts playing the prepared buffer at its first frame; after the last frame it starts
    // again at the first, without end.
    void (*play)();
    // Bytes played since play began, counting on across the loops (64 bits: a 32-bit count
    // would wrap after about 6.8 hours at 44,100). Also hands the device everything the caller
    // wrote into the buffer before the call: a writer that polls keeps the device's reads of
    // what it wrote ordered after its writes.
    uint64_t (*position)();
    // Forgets the prepared buffer; refused (no effect) while the buffer is playing.
    void (*unprepare)();
    // Stops playback at once and gives the buffer back: the device no longer reads it.
    void (*reset)();
    // Releases the device. Harmless when none is open.
    void (*close)();
};

// SDL2's audio callback, on the first output device (SDL_AUDIODRIVER chooses the driver).
// Linux.
extern const AudioDevice sdl_audio_device;
// The wave output (waveOut) of the first device, playing the buffer through one looping
// header. Windows.
extern const AudioDevice wave_out_audio_device;

// A device that cannot be opened and does nothing: the one in place until a program chooses
// another, so that the engine links no audio library of its own.
extern const AudioDevice no_audio_device;

// The platform's own device above, for the program to choose.
extern const AudioDevice* const platform_audio_device;

// The device that output_open opens and the player drives: no_audio_device until the program
// chooses one (platform_audio_device, or a simulated one in tests) before output_open.
extern const AudioDevice* audio_device;
