#include "tests/support/library_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/timing.h"
#include "lib/library_device.h"
#include "tests/support/programs.h"
#include "tests/support/simulated_device.h"

namespace dravo {

EventTuple as_tuple(const DravoEvent& e) { return {e.frame, e.kind, e.order, e.row, e.channel, e.note, e.instrument, e.value}; }

void close_now(DravoPlayer*& player) {
    dravo_close(player);
    player = nullptr;
}

DravoPlayer* open_or_fail(const std::vector<uint8_t>& stream, uint32_t rate) {
    char error[256] = "";
    DravoPlayer* player = dravo_open(stream.data(), stream.size(), rate, error, sizeof error);
    EXPECT_NE(player, nullptr) << error;
    return player;
}

std::vector<int16_t> pull(DravoPlayer* player, size_t frames, size_t chunk) {
    std::vector<int16_t> out(2 * frames);
    size_t done = 0;
    while (done < frames) {
        const size_t asked = chunk < frames - done ? chunk : frames - done;
        const size_t got = dravo_render(player, out.data() + 2 * done, asked);
        done += got;
        if (got < asked) break;
    }
    out.resize(2 * done);
    return out;
}

std::vector<int16_t> push_capture(DravoPlayer* player, size_t frames) {
    const Timing timing = timing_derive(44100);
    simulated_device_install();
    dravo_use_device(player, &simulated_audio_device);
    char error[256] = "";
    EXPECT_EQ(dravo_play(player, error, sizeof error), 0) << error;
    const auto caught_up = [&] {
        const uint64_t played = simulated_device.position.load() / 4;
        return simulated_device.committed.load() / 4 + static_cast<uint64_t>(timing.segment_frames) >
               played + static_cast<uint64_t>(timing.ring_frames);
    };
    std::vector<int16_t> heard, buffer(2 * 512);
    while (heard.size() < 2 * frames && wait_for(caught_up, 20)) {
        const uint32_t copied = simulated_device_take(buffer.data(), 512);
        heard.insert(heard.end(), buffer.begin(), buffer.begin() + 2 * copied);
    }
    dravo_stop(player);
    heard.resize(2 * frames);
    return heard;
}

ScopedEnvironment::ScopedEnvironment(const std::vector<std::string>& assignments) {
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        const char* value = std::getenv(name.c_str());
        saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
        setenv(name.c_str(), assignment.c_str() + equals + 1, 1);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->was_set)
            setenv(it->name.c_str(), it->value.c_str(), 1);
        else
            unsetenv(it->name.c_str());
    }
}

}  // namespace dravo
