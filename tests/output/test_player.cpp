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
#include "output/output.h"
#include "output/player.h"
#include "replay/channel.h"
#include "replay/replay.h"
#include "tests/support/simulated_device.h"
#include "tests/support/stream_builder.h"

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
    int32_t segment;
    bool on_main_thread;
    bool sounding;  // the device was playing the segment being rendered
};
std::vector<TickSeen> ticks;
pthread_t main_thread;
bool check_sounding = false;
int tick_delay_ms = 0;

int32_t sounding_segment(uint64_t bytes) {
    return static_cast<int32_t>((bytes / 4) % static_cast<uint64_t>(ring_frames)) / segment_frames;
}

void record_tick(Song* song) {
    const bool main = pthread_equal(pthread_self(), main_thread) != 0;
    const bool sounding =
        check_sounding && !main && sounding_segment(simulated_device.position.load()) == segment_index;
    ticks.push_back({segment_index, main, sounding});
    if (tick_delay_ms > 0 && !main) std::this_thread::sleep_for(std::chrono::milliseconds(tick_delay_ms));
    sequencer_tick(song);
}

uint64_t frames_to_bytes(uint64_t frames) { return frames * 4; }

class Player : public testing::Test {
protected:
    Song* song = nullptr;

    void SetUp() override {
        ticks.clear();
        main_thread = pthread_self();
        check_sounding = true;
        tick_delay_ms = 0;
        simulated_device_install();
        ASSERT_TRUE(output_open(44100));
        song = load_spec(audible_song());
        ASSERT_NE(song, nullptr);
        song->tick_handler = record_tick;
    }
    void TearDown() override {
        song_release(song);  // stops the player first
        output_close();
        audio_device = &sdl_audio_device;
    }
    int thread_ticks() const {
        int count = 0;
        for (const TickSeen& t : ticks) count += t.on_main_thread ? 0 : 1;
        return count;
    }
    std::vector<int32_t> sync_elapsed() const {
        std::vector<int32_t> out;
        for (int k = 0; k < segment_count(); ++k) out.push_back(int32_t{sync_table[k].elapsed_ms});
        return out;
    }
};

TEST_F(Player, StartPrimesTheWholeRingAndHandsItToTheDevice) {
    std::memset(&channel_table[2], 0x5A, sizeof(Channel));  // beyond the song's two channels
    player_start(song, 192);

    EXPECT_EQ(segment_index, 0);
    EXPECT_EQ(render_busy.load(), 0);
    EXPECT_EQ(ticks.size(), 7u) << "ticks at frames 0, 882, ..., 5292, all on the calling thread";
    EXPECT_EQ(thread_ticks(), 0);
    EXPECT_EQ(sync_elapsed(), (std::vector<int32_t>{20, 40, 60, 80, 100, 120}));
    EXPECT_EQ(simulated_device.buffer, ring_buffer);
    EXPECT_EQ(simulated_device.bytes, 5304u * 4);
    EXPECT_TRUE(simulated_device.playing);
    EXPECT_EQ(song->global_volume, 192);
    // channel i is bound to voice i; a note start may have moved it to the partner i + 32
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(channel_table[i].voice == &voice_table[i] ||
                    channel_table[i].voice == &voice_table[i + 32]);
    }
    Channel untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(std::memcmp(&channel_table[2], &untouched, sizeof(Channel)), 0);
    bool sound = false;
    for (int32_t k = 0; k < ring_frames * 2; ++k) sound = sound || ring_buffer[k] != 0;
    EXPECT_TRUE(sound) << "the ring holds the song's first 120 ms";
}

// The loader leaves the tick handler to whoever starts playback: the player's reset gives a song
// without one the sequencer's, and keeps a caller's own.
TEST_F(Player, ResetGivesTheSequencerOnlyToASongWithoutATickHandler) {
    player_reset(song, 192);
    EXPECT_EQ(song->tick_handler, &record_tick);
    song->tick_handler = nullptr;
    player_reset(song, 192);
    EXPECT_EQ(song->tick_handler, &sequencer_tick);
}

TEST_F(Player, EachPollRendersTheSegmentsBehindThePlayCursor) {
    player_start(song, 192);
    const uint64_t segment = static_cast<uint64_t>(segment_frames);
    const uint64_t ring = static_cast<uint64_t>(ring_frames);

    ASSERT_TRUE(simulated_device_move(frames_to_bytes(segment - 1)));
    EXPECT_EQ(thread_ticks(), 0) << "the device is still in segment 0";
    EXPECT_EQ(segment_index, 0);

    ASSERT_TRUE(simulated_device_move(frames_to_bytes(3 * segment + 10)));
    EXPECT_EQ(segment_index, 3);
    EXPECT_EQ(sync_elapsed(), (std::vector<int32_t>{140, 160, 180, 80, 100, 120}));

    // one lap on, in segment 1: segments 3, 4, 5 and, after the wrap, 0
    ASSERT_TRUE(simulated_device_move(frames_to_bytes(ring + segment + 10)));
    EXPECT_EQ(segment_index, 1);
    EXPECT_EQ(sync_elapsed(), (std::vector<int32_t>{261, 160, 180, 200, 220, 241}));

    ASSERT_TRUE(simulated_device_move(frames_to_bytes(ring + segment + 500)));
    EXPECT_EQ(segment_index, 1) << "same segment: nothing to render";
    for (const TickSeen& t : ticks) EXPECT_FALSE(t.sounding) << "a tick rendered the segment being played";
}

TEST_F(Player, PlayPositionKeepsCountingPast32Bits) {
    const uint64_t segment = static_cast<uint64_t>(segment_frames);
    const uint64_t ring_bytes = frames_to_bytes(static_cast<uint64_t>(ring_frames));
    // two laps short of 2^32 bytes, on a lap's first frame: segment 0 sounds after the priming
    const uint64_t start = (uint64_t{1} << 32) / ring_bytes * ring_bytes - 2 * ring_bytes;
    simulated_device.start_position = start;
    player_start(song, 192);
    // A 32-bit count that wraps would put the cursor 64 frames off past 2^32: positions close to
    // both ends of every segment catch it in either direction.
    for (uint64_t g = 0; g < 5 * 6; ++g) {
        for (uint64_t offset : {uint64_t{8}, segment - 8}) {
            const uint64_t bytes = start + frames_to_bytes(g * segment + offset);
            ASSERT_TRUE(simulated_device_move(bytes));
            ASSERT_EQ(segment_index, static_cast<int32_t>(g % 6)) << "at byte " << bytes;
        }
    }
    EXPECT_GT(start + frames_to_bytes(30 * segment), uint64_t{1} << 32);
    for (const TickSeen& t : ticks) EXPECT_FALSE(t.sounding);
}

TEST_F(Player, StopRightAfterStartWaitsForTheThreadBeforeReleasingBuffers) {
    // The device starts three segments in, so a thread that polls before it sees the stop has
    // renders to do; slow ticks widen the window in which a release would be premature.
    check_sounding = false;
    tick_delay_ms = 1;
    for (int round = 0; round < 5; ++round) {
        simulated_device_install();
        simulated_device.start_position = frames_to_bytes(3 * static_cast<uint64_t>(segment_frames));
        ASSERT_TRUE(output_open(44100));
        ticks.clear();
        player_start(song, 192);
        const int16_t* ring = ring_buffer;
        player_stop();

        EXPECT_EQ(thread_exited.load(), 1);
        EXPECT_EQ(render_busy.load(), 0);
        EXPECT_EQ(playing_song, nullptr);
        EXPECT_EQ(mix_buffer, nullptr);
        EXPECT_EQ(sync_table, nullptr);
        const int seen = thread_ticks();
        std::vector<int16_t> frozen(ring, ring + ring_frames * 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(thread_ticks(), seen) << "no render after the stop";
        // the device still has the unchanged ring until output_close
        EXPECT_EQ(ring_buffer, ring);
        EXPECT_TRUE(simulated_device.playing);
        EXPECT_EQ(simulated_device.buffer, ring);
        EXPECT_EQ(simulated_device.unprepares_refused, 1);
        EXPECT_EQ(std::memcmp(frozen.data(), ring, frozen.size() * 2), 0);

        output_close();
        EXPECT_EQ(simulated_device.resets, 2);  // once when opening, once now
        EXPECT_FALSE(simulated_device.playing);
        EXPECT_EQ(ring_buffer, nullptr);
    }
}

TEST_F(Player, DeviceThatCannotOpenIsReported) {
    output_close();
    simulated_device_install();
    simulated_device.refuse_open = true;
    EXPECT_FALSE(output_open(48000));
    EXPECT_STREQ(output_error, "the simulated device refuses");
    EXPECT_EQ(segment_frames, 960) << "the timing values are derived all the same";

    simulated_device.refuse_open = false;
    EXPECT_TRUE(output_open(44100));
    EXPECT_EQ(simulated_device.opens, 2);
    EXPECT_EQ(simulated_device.closes, 2) << "opening closes the device opened before";
    EXPECT_EQ(output_error[0], '\0');

    output_close();
    audio_device = &sdl_audio_device;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(output_open(44100));
    EXPECT_NE(output_error[0], '\0');
    unsetenv("SDL_AUDIODRIVER");
    output_close();

    // the tools' engine, where no device was chosen
    audio_device = &no_audio_device;
    EXPECT_FALSE(output_open(44100));
    EXPECT_STREQ(output_error, "no audio device was chosen");
    output_close();
    simulated_device_install();
    ASSERT_TRUE(output_open(44100));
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

// The song rendered offline, segment after segment, at least frames long; leaves no device open.
std::vector<int16_t> offline_render(Song* song, size_t frames) {
    output_derive_timing(44100);
    mixer_reset_voices();
    std::vector<int16_t> reference;
    const size_t segment = static_cast<size_t>(segment_frames);
    player_prepare(song, 192);
    reference.assign(ring_buffer, ring_buffer + ring_frames * 2);
    while (reference.size() < 2 * frames) {
        const int32_t k = segment_index;
        render_segment();
        reference.insert(reference.end(), ring_buffer + k * segment * 2, ring_buffer + (k + 1) * segment * 2);
    }
    player_stop();
    mem_free(ring_buffer);
    ring_buffer = nullptr;
    return reference;
}

// A device whose callbacks come in bursts, several back to back after a pause longer than the
// ring, runs ahead of the render thread: it must play silence there, and then the song on from
// where it stopped, never the ring's previous lap.
TEST_F(Player, ABurstyDeviceHearsTheSongWithGapsButNeverAStaleLap) {
    check_sounding = false;
    player_start(song, 192);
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
    player_stop();
    output_close();  // gives the ring back before the offline render makes its own
    EXPECT_GT(short_callbacks, 0u) << "no burst outran the ring: the test shows nothing";
    ASSERT_GT(heard.size(), 2u * static_cast<size_t>(ring_frames));
    const std::vector<int16_t> reference = offline_render(song, heard.size() / 2);
    for (size_t f = 0; f < heard.size() / 2; ++f) {
        ASSERT_TRUE(heard[2 * f] == reference[2 * f] && heard[2 * f + 1] == reference[2 * f + 1])
            << "frame " << f << " is not the song's";
    }
}

// SDL's disk driver writes what the callback copied out of the ring to a file, in real time:
// the file must be the song as an offline render gives it, and after the stop the rest of what
// was rendered, then silence: never a lap of the ring again. Under the thread sanitizer this is
// the check of the callback's reads against the render thread's writes.
TEST_F(Player, SdlDiskDeviceHearsTheSongAsRendered) {
    output_close();
    const std::string path = testing::TempDir() + "dravo_player_disk_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    audio_device = &sdl_audio_device;
    check_sounding = false;
    ASSERT_TRUE(output_open(44100)) << output_error;
    player_start(song, 192);
    const uint64_t wanted = frames_to_bytes(44100 / 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (audio_device->position() < wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    player_stop();
    const uint64_t played_at_stop = audio_device->position() / 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // over two laps of the ring
    output_close();
    const uint64_t played = audio_device->position() / 4;
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_GE(played_at_stop * 4, wanted);
    EXPECT_GT(thread_ticks(), 0);

    // the same song rendered offline, segment after segment
    const std::vector<int16_t> heard = read_samples(path);
    std::remove(path.c_str());
    const size_t segment = static_cast<size_t>(segment_frames);
    const std::vector<int16_t> reference = offline_render(song, heard.size() / 2 + 2 * segment);

    // The file: silence while the device waited for the ring, what the callback copied, then
    // silence after the reset.
    ASSERT_GE(leading_silent_frames(heard), leading_silent_frames(reference));
    const size_t skip = leading_silent_frames(heard) - leading_silent_frames(reference);
    ASSERT_LE((skip + played) * 2, heard.size());
    auto frame_equal = [&](size_t heard_frame, size_t reference_frame) {
        return heard[2 * (skip + heard_frame)] == reference[2 * reference_frame] &&
               heard[2 * (skip + heard_frame) + 1] == reference[2 * reference_frame + 1];
    };
    // After the stop the device plays on what the ring holds, as far as it was rendered, and then
    // silence: its position stands at the end of what was rendered.
    for (size_t f = 0; f < played; ++f) ASSERT_TRUE(frame_equal(f, f)) << "frame " << f;
    EXPECT_LE(played, played_at_stop + static_cast<uint64_t>(ring_frames)) << "the ring holds six segments";
    for (size_t k = 2 * (skip + played); k < heard.size(); ++k) ASSERT_EQ(heard[k], 0) << "after the reset";
}

}  // namespace
