/*
 * A fake audio device whose whole state is the global simulated_device. The engine calls the
 * functions in simulated_audio_device, which record what was asked, while the test moves the play
 * position with simulated_device_move or pulls audio with simulated_device_take. The position and
 * the committed mark count bytes of 16-bit stereo, four bytes a frame. callback_lock keeps a take
 * from running while prepare, play, discard or close change the buffer or the position.
 * simulated_device_install resets the record between tests.
 */
#include "tests/support/simulated_device.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace dravo {

SimulatedDevice simulated_device;

namespace {

// Held around what the "callback" (simulated_device_take, on a test's thread) reads and what the
// engine changes under it, as a real device locks its callback out while it is set up, cut back
// or closed.
std::mutex callback_lock;

AudioStream* simulated_open(int32_t rate, char* error, size_t error_size) {
    SimulatedDevice& d = simulated_device;
    // Each call is counted and its rate kept, whether or not refuse_open turns it down.
    d.opens += 1;
    d.rate = rate;
    d.open = !d.refuse_open;
    if (!d.open) {
        std::snprintf(error, error_size, "the simulated device refuses");
        return nullptr;
    }
    // The stream handle is the device record itself; the other functions ignore it and use
    // simulated_device directly.
    return reinterpret_cast<AudioStream*>(&d);
}

void simulated_prepare(AudioStream*, const int16_t* buffer, uint32_t bytes) {
    const std::lock_guard<std::mutex> hold(callback_lock);
    simulated_device.buffer = buffer;
    simulated_device.bytes = bytes;
    // A new buffer restarts play at start_position with nothing committed.
    simulated_device.position.store(simulated_device.start_position.load());
    simulated_device.committed.store(0);
}

void simulated_commit(AudioStream*, uint64_t bytes) {
    // This release store pairs with the acquire load in simulated_device_take, so a take that sees
    // the mark also sees the frames written before it.
    simulated_device.committed.store(bytes, std::memory_order_release);
}

void simulated_play(AudioStream*) {
    const std::lock_guard<std::mutex> hold(callback_lock);
    simulated_device.position.store(simulated_device.start_position.load());
    simulated_device.playing = true;
}

uint64_t simulated_position(AudioStream*) {
    // counted before the read: a poll counted after the test moved the position reads the move
    simulated_device.polls.fetch_add(1);
    return simulated_device.position.load();
}

// Frames heard are the bytes played divided by four.
uint64_t simulated_heard(AudioStream*) { return simulated_device.position.load() / 4; }

void simulated_pause(AudioStream*, bool paused) { simulated_device.paused = paused; }

uint64_t simulated_discard(AudioStream*) {
    const std::lock_guard<std::mutex> hold(callback_lock);
    simulated_device.discards += 1;
    const uint64_t played = simulated_device.position.load();
    // Pulling the mark back to the play position puts any written but unplayed audio out of reach
    // of take; the position is returned.
    simulated_device.committed.store(played, std::memory_order_release);
    return played;
}

void simulated_close(AudioStream* stream) {
    // A null stream is ignored and not counted as a close.
    if (stream == nullptr) return;
    const std::lock_guard<std::mutex> hold(callback_lock);
    simulated_device.closes += 1;
    simulated_device.open = false;
    simulated_device.playing = false;
    simulated_device.buffer = nullptr;
}

}  // namespace

// The entries are positional, in the order of AudioDevice's members; the null entries are left
// unset.
const AudioDevice simulated_audio_device = {simulated_open,     simulated_prepare, simulated_commit,
                                            simulated_play,     simulated_position, simulated_close,
                                            nullptr,            simulated_heard,    nullptr,
                                            simulated_pause,    simulated_discard};

void simulated_device_install() {
    SimulatedDevice& d = simulated_device;
    // Every field is reset, so counts and flags from an earlier test do not carry over.
    d.position = 0;
    d.start_position = 0;
    d.committed = 0;
    d.polls = 0;
    d.refuse_open = false;
    d.open = d.playing = false;
    d.buffer = nullptr;
    d.bytes = 0;
    d.rate = 0;
    d.opens = d.closes = 0;
    d.discards = 0;
    d.paused = false;
}

bool simulated_device_move(uint64_t bytes) {
    simulated_device.position.store(bytes);
    const uint32_t seen = simulated_device.polls.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // poll seen + 1 read the new position; poll seen + 2 begins after its renders
    while (simulated_device.polls.load() < seen + 2) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

uint32_t simulated_device_take(int16_t* out, uint32_t frames) {
    const std::lock_guard<std::mutex> hold(callback_lock);
    SimulatedDevice& d = simulated_device;
    // While paused, the output is silence, no frames count as copied and the position stays put.
    if (d.paused) {
        for (uint32_t k = 0; k < 2 * frames; ++k) out[k] = 0;
        return 0;
    }
    const uint64_t committed = d.committed.load(std::memory_order_acquire) / 4;
    const uint64_t played = d.position.load() / 4;
    const uint64_t ring = d.bytes / 4;
    uint32_t copied = 0;
    // Frames are read modulo the ring's length and only below the committed mark. With bytes 4096
    // the ring is 1024 frames, so from played 1020 a take of 8 reads frames 1020 to 1023 and then
    // 0 to 3.
    for (; copied < frames && played + copied < committed && d.buffer != nullptr; ++copied) {
        const uint64_t f = (played + copied) % ring;
        out[2 * copied] = d.buffer[2 * f];
        out[2 * copied + 1] = d.buffer[2 * f + 1];
    }
    // Frames past the mark, or all frames when no buffer is prepared, come out as silence.
    for (uint32_t k = copied; k < frames; ++k) out[2 * k] = out[2 * k + 1] = 0;
    d.position.store((played + copied) * 4);
    return copied;
}

}  // namespace dravo
