// The streaming engine: priming, the render thread following the play cursor, the stop
// handshake, and the SDL device's callback reading the ring while the thread writes it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/timing.h"
#include "mixer/voice.h"
#include "output/device.h"
#include "output/player.h"
#include "replay/replay.h"
#include "tests/support/simulated_device.h"
#include "tests/support/stream_builder.h"

using namespace dravo;

namespace {

// A two-channel song with a looping saw wave, notes every few rows: audible, 125 BPM throughout.
SongSpec audible_song() {
    SongSpec plan;
    plan.channel_count = 2;
    plan.initial_speed = 3;
    const SampleSpec saw = alaw_saw(-20000, 400);
    InstrumentSpec instrument;
    instrument.samples = {saw};
    plan.instruments = {instrument};
    PatternSpec pattern;
    pattern.rows = 16;
    pattern.cells.resize(16 * 2);
    const uint8_t notes[] = {49, 53, 56, 61};
    for (int row = 0; row < 16; row += 2) {
        pattern.cells[row * 2] = cell(notes[(row / 2) % 4], 1, static_cast<uint8_t>(0x10 + 4 * row));
        if (row % 4 == 0) pattern.cells[row * 2 + 1] = cell(notes[(row / 4) % 4] + 12, 1);
    }
    plan.patterns = {pattern};
    return plan;
}

struct TickSeen {
    int32_t segment;  // the ring's segment the tick's audio goes into
    bool on_main_thread;
    bool sounding;    // the device was playing that segment
};
std::vector<TickSeen> ticks;
pthread_t main_thread;
bool check_sounding = false;
int tick_delay_ms = 0;

uint64_t frames_to_bytes(uint64_t frames) { return frames * 4; }

class PlayerTest : public testing::Test {
protected:
    Song* song = nullptr;
    Player player{};

    static int32_t ring_segment(const Player& player, uint64_t frames) {
        return static_cast<int32_t>(frames % static_cast<uint64_t>(player.timing.ring_frames)) /
               player.timing.segment_frames;
    }
    static void record_tick(Player* player, void*, const TickReport&) {
        const bool main = pthread_equal(pthread_self(), main_thread) != 0;
        // the segment being rendered goes where the ring is written next
        const int32_t segment = ring_segment(*player, player->frames_committed);
        const bool sounding = check_sounding && !main &&
                              ring_segment(*player, simulated_device.position.load() / 4) == segment;
        ticks.push_back({segment, main, sounding});
        if (tick_delay_ms > 0 && !main) std::this_thread::sleep_for(std::chrono::milliseconds(tick_delay_ms));
    }

    void SetUp() override {
        ticks.clear();
        main_thread = pthread_self();
        check_sounding = true;
        tick_delay_ms = 0;
        simulated_device_install();
        song = load_spec(audible_song());
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(player_init(&player, song, timing_derive(44100)));
        player.tick_handler = record_tick;
        player.tick_user = this;
    }
    void TearDown() override {
        player_close(&player);  // stops the player first
        song_free(song);
    }
    void start() {
        char error[256] = "";
        ASSERT_TRUE(player_start(&player, &simulated_audio_device, error, sizeof error)) << error;
    }
    int thread_ticks() const {
        int count = 0;
        for (const TickSeen& t : ticks) count += t.on_main_thread ? 0 : 1;
        return count;
    }
    // segments written into the ring since the song started
    uint64_t segments_committed() const {
        return (player.frames_committed - player.first_frame) / static_cast<uint64_t>(player.timing.segment_frames);
    }
};

TEST_F(PlayerTest, StartPrimesTheWholeRingAndHandsItToTheDevice) {
    start();

    EXPECT_EQ(segments_committed(), 6u);
    EXPECT_EQ(simulated_device.committed.load(), 5304u * 4);
    EXPECT_EQ(player.render_busy.load(), 0);
    EXPECT_EQ(ticks.size(), 7u) << "ticks at frames 0, 882, ..., 5292, all on the calling thread";
    EXPECT_EQ(thread_ticks(), 0);
    EXPECT_EQ(player.replayer.elapsed_ms, 120);
    EXPECT_EQ(simulated_device.buffer, player.ring);
    EXPECT_EQ(simulated_device.bytes, 5304u * 4);
    EXPECT_EQ(simulated_device.rate, 44100);
    EXPECT_TRUE(simulated_device.playing);
    EXPECT_EQ(player.replayer.global_volume, 192);
    // channel i is bound to voice i; a note start may have moved it to the partner i + 32
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(player.replayer.channels[i].voice == i || player.replayer.channels[i].voice == i + 32);
    }
    bool sound = false;
    for (int32_t k = 0; k < player.timing.ring_frames * 2; ++k) sound = sound || player.ring[k] != 0;
    EXPECT_TRUE(sound) << "the ring holds the song's first 120 ms";
}

TEST_F(PlayerTest, EachPollRendersTheSegmentsBehindThePlayCursor) {
    start();
    const uint64_t segment = static_cast<uint64_t>(player.timing.segment_frames);
    const uint64_t ring = static_cast<uint64_t>(player.timing.ring_frames);

    ASSERT_TRUE(simulated_device_move(frames_to_bytes(segment - 1)));
    EXPECT_EQ(thread_ticks(), 0) << "the device is still in segment 0";
    EXPECT_EQ(segments_committed(), 6u);

    // segments 0, 1 and 2 played out: written again
    ASSERT_TRUE(simulated_device_move(frames_to_bytes(3 * segment + 10)));
    EXPECT_EQ(segments_committed(), 9u);
    EXPECT_EQ(player.replayer.elapsed_ms, 180);

    // one lap on, in segment 1: segments 3, 4, 5 and, after the wrap, 0
    ASSERT_TRUE(simulated_device_move(frames_to_bytes(ring + segment + 10)));
    EXPECT_EQ(segments_committed(), 13u);
    EXPECT_EQ(player.replayer.elapsed_ms, 261);

    ASSERT_TRUE(simulated_device_move(frames_to_bytes(ring + segment + 500)));
    EXPECT_EQ(segments_committed(), 13u) << "same segment: nothing to render";
    for (const TickSeen& t : ticks) EXPECT_FALSE(t.sounding) << "a tick rendered the segment being played";
}

TEST_F(PlayerTest, PlayPositionKeepsCountingPast32Bits) {
    const uint64_t segment = static_cast<uint64_t>(player.timing.segment_frames);
    const uint64_t ring_bytes = frames_to_bytes(static_cast<uint64_t>(player.timing.ring_frames));
    // two laps short of 2^32 bytes, on a lap's first frame: segment 0 sounds after the priming
    const uint64_t start_at = (uint64_t{1} << 32) / ring_bytes * ring_bytes - 2 * ring_bytes;
    simulated_device.start_position = start_at;
    start();
    EXPECT_EQ(player.first_frame, start_at / 4);
    // A 32-bit count that wraps would put the cursor 64 frames off past 2^32: positions close to
    // both ends of every segment catch it in either direction.
    for (uint64_t g = 0; g < 5 * 6; ++g) {
        for (uint64_t offset : {uint64_t{8}, segment - 8}) {
            const uint64_t bytes = start_at + frames_to_bytes(g * segment + offset);
            ASSERT_TRUE(simulated_device_move(bytes));
            ASSERT_EQ(segments_committed(), 6 + g) << "at byte " << bytes;
        }
    }
    EXPECT_GT(start_at + frames_to_bytes(30 * segment), uint64_t{1} << 32);
    for (const TickSeen& t : ticks) EXPECT_FALSE(t.sounding);
}

TEST_F(PlayerTest, StopRightAfterStartWaitsForTheThreadBeforeClosingTheDevice) {
    // The device starts three segments in, so a thread that polls before it sees the stop has
    // renders to do; slow ticks widen the window in which a close would be premature.
    check_sounding = false;
    tick_delay_ms = 1;
    for (int round = 0; round < 5; ++round) {
        simulated_device_install();
        simulated_device.start_position = frames_to_bytes(3 * static_cast<uint64_t>(player.timing.segment_frames));
        ticks.clear();
        start();
        const int16_t* ring = player.ring;
        player_stop(&player);

        EXPECT_EQ(player.thread_exited.load(), 1);
        EXPECT_EQ(player.render_busy.load(), 0);
        EXPECT_EQ(player.stream, nullptr);
        EXPECT_EQ(simulated_device.closes, 1);
        EXPECT_FALSE(simulated_device.playing);
        const int seen = thread_ticks();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(thread_ticks(), seen) << "no render after the stop";
        // the ring went with the device that read it
        EXPECT_NE(ring, nullptr);
        EXPECT_EQ(player.ring, nullptr);
        player_stop(&player);
        EXPECT_EQ(simulated_device.closes, 1) << "a second stop does nothing";
    }
}

TEST_F(PlayerTest, DeviceThatCannotOpenIsReported) {
    char error[256] = "";
    simulated_device.refuse_open = true;
    EXPECT_FALSE(player_start(&player, &simulated_audio_device, error, sizeof error));
    EXPECT_STREQ(error, "the simulated device refuses");
    EXPECT_EQ(player.stream, nullptr);
    EXPECT_TRUE(ticks.empty()) << "nothing rendered for a device that is not there";

    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    error[0] = '\0';
    EXPECT_FALSE(player_start(&player, &sdl_audio_device, error, sizeof error));
    EXPECT_NE(error[0], '\0');
    unsetenv("SDL_AUDIODRIVER");

    simulated_device.refuse_open = false;
    start();
    EXPECT_EQ(simulated_device.opens, 2);
}

std::vector<int16_t> read_samples(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

size_t leading_silent_frames(const std::vector<int16_t>& samples) {
    size_t k = 0;
    while (k < samples.size() && samples[k] == 0) ++k;
    return k / 2;
}

// The song rendered offline by a player of its own, segment after segment, at least frames long.
std::vector<int16_t> offline_render(Song* song, size_t frames) {
    Player offline{};
    EXPECT_TRUE(player_init(&offline, song, timing_derive(44100)));
    std::vector<int16_t> reference;
    const size_t segment = static_cast<size_t>(offline.timing.segment_frames);
    while (reference.size() < 2 * frames) {
        render_segment(&offline);
        reference.insert(reference.end(), offline.pcm, offline.pcm + segment * 2);
    }
    player_close(&offline);
    return reference;
}

// A device whose callbacks come in bursts, several back to back after a pause longer than the
// ring, runs ahead of the render thread: it must play silence there, and then the song on from
// where it stopped, never the ring's previous lap.
TEST_F(PlayerTest, ABurstyDeviceHearsTheSongWithGapsButNeverAStaleLap) {
    check_sounding = false;
    start();
    constexpr uint32_t callback = 2048;
    std::vector<int16_t> heard;  // what the device copied, without the silence it played
    std::vector<int16_t> buffer(callback * 2);
    uint32_t short_callbacks = 0;
    // pauses of 1 to 3 ring lengths, then 1 to 4 callbacks at once
    for (int round = 0; round < 12; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 50 * (round % 3)));
        for (int k = 0; k <= round % 4; ++k) {
            const uint32_t copied = simulated_device_take(buffer.data(), callback);
            if (copied < callback) short_callbacks += 1;
            heard.insert(heard.end(), buffer.begin(), buffer.begin() + 2 * copied);
        }
    }
    player_stop(&player);
    EXPECT_GT(short_callbacks, 0u) << "no burst outran the ring: the test shows nothing";
    ASSERT_GT(heard.size(), 2u * static_cast<size_t>(player.timing.ring_frames));
    const std::vector<int16_t> reference = offline_render(song, heard.size() / 2);
    for (size_t f = 0; f < heard.size() / 2; ++f) {
        ASSERT_TRUE(heard[2 * f] == reference[2 * f] && heard[2 * f + 1] == reference[2 * f + 1])
            << "frame " << f << " is not the song's";
    }
}

// SDL's disk driver writes what the callback copied out of the ring to a file, in real time:
// the file must be the song as an offline render gives it, then, after the stop, nothing more.
// Under the thread sanitizer this is the check of the callback's reads against the render
// thread's writes.
TEST_F(PlayerTest, SdlDiskDeviceHearsTheSongAsRendered) {
    const std::string path = testing::TempDir() + "dravo_player_disk_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    check_sounding = false;
    char error[256] = "";
    ASSERT_TRUE(player_start(&player, &sdl_audio_device, error, sizeof error)) << error;
    const uint64_t wanted = frames_to_bytes(44100 / 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sdl_audio_device.heard(player.stream) * 4 < wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const uint64_t played_before_stop = sdl_audio_device.heard(player.stream);
    player_stop(&player);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_GE(played_before_stop * 4, wanted);
    EXPECT_GT(thread_ticks(), 0);

    // the same song rendered offline, segment after segment
    const std::vector<int16_t> heard = read_samples(path);
    std::remove(path.c_str());
    const std::vector<int16_t> reference = offline_render(song, heard.size() / 2);

    // The file: silence while the device waited for the ring, then what the callback copied, to
    // the stop; the rest of the callback's last buffer is silence where the ring ran out.
    ASSERT_GE(leading_silent_frames(heard), leading_silent_frames(reference));
    const size_t skip = leading_silent_frames(heard) - leading_silent_frames(reference);
    const size_t frames = heard.size() / 2 - skip;
    ASSERT_GE(frames, played_before_stop);
    size_t f = 0;
    for (; f < frames; ++f) {
        if (heard[2 * (skip + f)] != reference[2 * f] || heard[2 * (skip + f) + 1] != reference[2 * f + 1]) break;
    }
    EXPECT_GE(f, played_before_stop) << "frame " << f << " is not the song's";
    for (size_t k = 2 * (skip + f); k < heard.size(); ++k) ASSERT_EQ(heard[k], 0) << "after the song, silence";
}

}  // namespace
