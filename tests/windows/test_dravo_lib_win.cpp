// The library on Windows, through include/dravo.h alone: two players pulled while a third plays on
// the wave output and another thread asks the third where the music is, as a host's drawing thread
// would. Each pull gives what a player pulled alone gives; the playing player's position and
// events, read beside its render thread, never go back. And a player steered on the wave output:
// paused, sought back, played once to its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/song_data.h"
#include "include/dravo.h"

namespace {

DravoPlayer* open_carried(uint32_t rate) {
    char error[256] = "";
    DravoPlayer* player = dravo_open(song_packed, song_packed_size, rate, error, sizeof error);
    EXPECT_NE(player, nullptr) << error;
    return player;
}

std::vector<int16_t> pull(DravoPlayer* player, size_t frames, size_t chunk) {
    std::vector<int16_t> out(2 * (frames + chunk));
    for (size_t done = 0; done < frames; done += chunk) EXPECT_EQ(dravo_render(player, out.data() + 2 * done, chunk), chunk);
    out.resize(2 * frames);
    return out;
}

TEST(DravoLibraryWindows, TwoPulledWhileAThirdPlaysAndAnotherThreadReadsIt) {
    constexpr size_t frames = 44100 * 3 / 2;
    std::vector<int16_t> alone[2];
    const uint32_t rates[2] = {44100, 48000};
    for (int k = 0; k < 2; ++k) {
        DravoPlayer* player = open_carried(rates[k]);
        ASSERT_NE(player, nullptr);
        alone[k] = pull(player, frames, 4096);
        dravo_close(player);
    }

    DravoPlayer* pulled[2] = {open_carried(rates[0]), open_carried(rates[1])};
    DravoPlayer* playing = open_carried(44100);
    ASSERT_TRUE(pulled[0] != nullptr && pulled[1] != nullptr && playing != nullptr);
    char error[256] = "";
    if (dravo_play(playing, error, sizeof error) != 0) {
        dravo_close(pulled[0]);
        dravo_close(pulled[1]);
        dravo_close(playing);
        GTEST_SKIP() << "no audio device to play on: " << error;
    }

    std::atomic<bool> done{false};
    std::atomic<uint64_t> last_frame{0};
    std::atomic<int> backwards{0}, rows{0}, out_of_order{0};
    std::thread reader([&] {
        uint64_t previous_frame = 0, previous_event = 0;
        DravoEvent events[32];
        while (!done.load()) {
            DravoPosition position{};
            dravo_position(playing, &position);
            if (position.frame < previous_frame) backwards += 1;
            previous_frame = position.frame;
            last_frame = position.frame;
            const size_t n = dravo_events(playing, events, 32);
            for (size_t k = 0; k < n; ++k) {
                if (events[k].frame < previous_event || events[k].frame > position.frame) out_of_order += 1;
                previous_event = events[k].frame;
                rows += events[k].kind == DRAVO_EVENT_ROW ? 1 : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // pulled in odd chunks while the third plays, each player in turn
    std::vector<int16_t> got[2] = {std::vector<int16_t>(2 * frames), std::vector<int16_t>(2 * frames)};
    for (size_t at = 0; at < frames; at += 997) {
        const size_t chunk = frames - at < 997 ? frames - at : 997;
        for (int k = 0; k < 2; ++k) ASSERT_EQ(dravo_render(pulled[k], got[k].data() + 2 * at, chunk), chunk);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // and the third plays on for a second and a half at least
    for (int wait = 0; wait < 300 && last_frame.load() < frames; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    reader.join();
    dravo_close(playing);
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(got[k] == alone[k]) << "the player pulled at " << rates[k] << " Hz beside the others";
        dravo_close(pulled[k]);
    }
    EXPECT_GE(last_frame.load(), frames) << "the playing player's position did not move on";
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(out_of_order.load(), 0) << "events out of order, or before they were heard";
    EXPECT_GT(rows.load(), 10);
}

uint64_t heard_frame(DravoPlayer* player) {
    DravoPosition position{};
    dravo_position(player, &position);
    return position.frame;
}

// Waits up to `seconds` for the condition.
bool within(double seconds, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(DravoLibraryWindows, OnTheWaveOutputPauseHoldsASeekIsHeardFromItsFrameAndTheEndComes) {
    DravoPlayer* player = open_carried(44100);
    ASSERT_NE(player, nullptr);
    char error[256] = "";
    if (dravo_play(player, error, sizeof error) != 0) {
        dravo_close(player);
        GTEST_SKIP() << "no audio device to play on: " << error;
    }
    ASSERT_TRUE(within(10, [&] { return heard_frame(player) >= 22050; })) << "the song did not start";

    // paused, the device holds at once: the position stands
    ASSERT_EQ(dravo_pause(player, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t held = heard_frame(player);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(heard_frame(player), held) << "the position moved while paused";
    ASSERT_EQ(dravo_pause(player, 0), 0);
    EXPECT_TRUE(within(3, [&] { return heard_frame(player) > held + 4410; })) << "it did not go on";

    // back to near the start: heard from the frame sought, never before it
    const uint64_t before = heard_frame(player);
    ASSERT_EQ(dravo_seek(player, 1000), 0);
    EXPECT_TRUE(within(3, [&] { return heard_frame(player) < before; })) << "the seek was not heard";
    const uint64_t after = heard_frame(player);
    EXPECT_GE(after, 1000u);
    EXPECT_LT(after, 1000u + 44100u);

    // played once, from a second before its end: the end is heard, with its event
    const uint64_t pass = dravo_duration(player);
    ASSERT_GT(pass, 44100u);
    dravo_set_loops(player, 0);
    ASSERT_EQ(dravo_seek(player, pass - 44100), 0);
    EXPECT_TRUE(within(5, [&] { return dravo_ended(player) == 1; })) << "the end was not heard";
    bool end_event = false;
    DravoEvent events[64];
    for (size_t n; (n = dravo_events(player, events, 64)) > 0;)
        for (size_t k = 0; k < n; ++k) end_event = end_event || events[k].kind == DRAVO_EVENT_END;
    EXPECT_TRUE(end_event);
    EXPECT_EQ(heard_frame(player), pass - 1) << "the position holds at the last frame";
    dravo_close(player);
}

}  // namespace
