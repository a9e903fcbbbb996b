// An audio device for tests of the streaming engine: no sound and no clock; the test moves the
// play position itself, or takes audio from the buffer as a device's callback would, and reads
// what the engine asked of the device. One stream at a time: simulated_device is its record.
#pragma once

#include <atomic>
#include <cstdint>

#include "output/device.h"

namespace dravo {

struct SimulatedDevice {
    std::atomic<uint64_t> position{0};        // bytes played; the test sets it
    std::atomic<uint64_t> start_position{0};  // what prepare and play set position to
    std::atomic<uint64_t> committed{0};       // the writer's mark, in bytes
    std::atomic<uint32_t> polls{0};           // position queries so far
    bool refuse_open = false;
    bool open = false;
    bool playing = false;
    const int16_t* buffer = nullptr;  // the prepared buffer
    uint32_t bytes = 0;
    int32_t rate = 0;
    std::atomic<bool> paused{false};  // held: takes nothing
    int opens = 0, closes = 0;
    std::atomic<int> discards{0};  // counted on the render thread
};

extern SimulatedDevice simulated_device;
extern const AudioDevice simulated_audio_device;

// Puts the simulated device in its first state: nothing opened, the position at 0.
void simulated_device_install();
// Sets the position and waits until the render thread has finished a whole poll that saw it
// (false after a generous timeout).
bool simulated_device_move(uint64_t bytes);
// What a device's callback does: copies frames from the buffer at the position into out, as far
// as the writer's mark, and silence for the rest; advances the position by what it copied.
// Returns the frames copied.
uint32_t simulated_device_take(int16_t* out, uint32_t frames);

}  // namespace dravo
