// The library as a host uses it, through include/dravo.h alone: pull mode gives dravo-render's
// bytes, the events and positions agree with dravo-render's tick timeline, push mode follows the
// device, and every refusal says why.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "authoring/pack.h"
#include "authoring/xm.h"
#include "base/timing.h"
#include "codec/codec_format.h"
#include "data/song_data.h"
#include "include/dravo.h"
#include "lib/library_device.h"
#include "output/device.h"
#include "song/effect.h"
#include "song/song_check.h"
#include "tests/support/programs.h"
#include "tests/support/cue_song.h"
#include "tests/support/library_host.h"
#include "tests/support/played_audio.h"
#include "tests/support/simulated_device.h"
#include "tests/support/stream_builder.h"
#include "tests/support/xm_songs.h"

using namespace dravo;

// libpulse, which SDL's PulseAudio driver loads, keeps an allocation to the end of the process:
// the leak checker of a sanitizer build is not to report it. Its threads hand data over through
// rings and atomics of its own, built without the thread sanitizer, which sees only their copies
// and takes them for races: what libpulse calls is not watched.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulse.so.0\ncalled_from_lib:libpulsecommon-\n";
}

namespace {

// Pull mode in chunks of 1, 97 and 4,096 frames gives exactly the bytes dravo-render writes at
// the same rate, from the test song and from the carried one; after dravo_stop the song starts
// again from its beginning.
TEST(DravoLibrary, PullModeRendersWhatDravoRenderWritesAndStartsAgainAfterAStop) {
    const std::vector<uint8_t> stream = build_stream(cue_song());
    const std::string pack = write_pack(stream, "cue_song.pack");
    const std::vector<uint8_t> carried(song_packed, song_packed + song_packed_size);
    struct Case {
        bool carried;
        uint32_t rate;
        size_t chunk;
    };
    const Case cases[] = {{false, 44100, 1},    {false, 44100, 97}, {false, 44100, 4096}, {false, 48000, 1},
                          {false, 48000, 97},   {false, 48000, 4096}, {true, 44100, 97},  {true, 48000, 4096}};
    constexpr double seconds = 1.3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.carried ? "carried song" : "test song") << " at " << c.rate
                                        << " Hz in chunks of " << c.chunk);
        std::vector<std::string> extra{"--rate", std::to_string(c.rate)};
        if (!c.carried) extra.insert(extra.end(), {"--song", pack});
        const std::vector<int16_t> expected = render_song(seconds, extra);
        DravoPlayer* player = open_or_fail(c.carried ? carried : stream, c.rate);
        const CloseAtEnd closing{player};
        ASSERT_NE(player, nullptr);
        std::vector<int16_t> got(expected.size() + 2 * c.chunk);
        size_t frames = 0;
        while (2 * frames < expected.size()) {
            ASSERT_EQ(dravo_render(player, got.data() + 2 * frames, c.chunk), c.chunk);
            frames += c.chunk;
        }
        got.resize(expected.size());
        // stopped, it starts again from the beginning
        dravo_stop(player);
        std::vector<int16_t> again(2 * 4096);
        ASSERT_EQ(dravo_render(player, again.data(), 4096), 4096u);
        EXPECT_TRUE(std::equal(again.begin(), again.end(), expected.begin())) << "after dravo_stop";
        DravoPosition position{};
        dravo_position(player, &position);
        EXPECT_EQ(position.frame, 4095u) << "the last frame handed out";
        close_now(player);
        ASSERT_EQ(got.size(), expected.size());
        const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
        EXPECT_TRUE(mismatch.first == got.end()) << "first difference at frame " << (mismatch.first - got.begin()) / 2;
    }
    std::remove(pack.c_str());
}

// Pulled in chunks with a declared latency, every row start comes as a ROW at the timeline's
// frame, every note start as a NOTE with its instrument and volume, every EFy as a CUE with its
// y, the wrap of the order list as a LOOP; none before it is heard. The position after each
// chunk is the timeline's tick at the heard frame.
TEST(DravoLibrary, EventsAndPositionsAgreeWithTheTimeline) {
    const SongSpec plan = cue_song();
    const std::vector<uint8_t> stream = build_stream(plan);
    const std::string pack = write_pack(stream, "cue_song.pack");
    constexpr uint32_t rate = 44100;
    constexpr uint64_t total = 3 * rate;
    const std::vector<TimelineTick> ticks = render_timeline(pack, rate, total);
    ASSERT_GT(ticks.size(), 100u);
    struct Case {
        size_t chunk;
        uint32_t latency;
    };
    for (const Case& c : {Case{97, 0}, Case{4096, 1500}}) {
        SCOPED_TRACE(testing::Message() << "chunks of " << c.chunk << ", latency " << c.latency);
        DravoPlayer* player = open_or_fail(stream, rate);
        const CloseAtEnd closing{player};
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(dravo_channels(player), 3);
        dravo_set_latency(player, c.latency);
        std::vector<int16_t> buffer(2 * c.chunk);
        std::vector<EventTuple> seen;
        DravoEvent events[64];
        uint64_t handed = 0;
        int32_t last_elapsed = 0;
        while (handed + c.chunk <= total) {
            ASSERT_EQ(dravo_render(player, buffer.data(), c.chunk), c.chunk);
            handed += c.chunk;
            const uint64_t heard = handed > c.latency ? handed - c.latency : 0;
            for (size_t n; (n = dravo_events(player, events, 64)) > 0;) {
                for (size_t k = 0; k < n; ++k) {
                    ASSERT_LT(events[k].frame, heard) << "an event before it is heard";
                    seen.push_back(as_tuple(events[k]));
                }
            }
            DravoPosition position{};
            ASSERT_EQ(dravo_position(player, &position), 0);
            const uint64_t last = heard > 0 ? heard - 1 : 0;  // the last frame heard
            const TimelineTick& now = tick_at(ticks, last);
            ASSERT_EQ(std::make_tuple(position.frame, position.order, position.row, position.tick),
                      std::make_tuple(last, now.order, now.row, now.tick));
            EXPECT_EQ(position.pattern, plan.orders[static_cast<size_t>(now.order)]);
            EXPECT_GE(position.elapsed_ms, last_elapsed);
            last_elapsed = position.elapsed_ms;
        }
        EXPECT_EQ(dravo_events_lost(player), 0u);
        const uint64_t heard = handed > c.latency ? handed - c.latency : 0;
        const std::vector<EventTuple> expected = expected_events(plan, ticks, heard);
        EXPECT_GE(std::count_if(expected.begin(), expected.end(),
                                [](const EventTuple& e) { return std::get<1>(e) == DRAVO_EVENT_LOOP; }),
                  2);
        EXPECT_EQ(seen, expected);
        close_now(player);
    }
    std::remove(pack.c_str());
}

// Pulled up to the first frame of a row and no further, at every rate: the position reads the last
// frame handed out, in the row before, and the row's events wait; one frame more, and the position
// reads the row's first tick and its ROW comes.
TEST(DravoLibrary, ARowsEventsWaitForItsFirstFrame) {
    const std::vector<uint8_t> stream = build_stream(cue_song());
    for (const uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
        SCOPED_TRACE(testing::Message() << rate << " frames per second");
        DravoPlayer* reference = open_or_fail(stream, rate);
        const CloseAtEnd closing_reference{reference};
        ASSERT_NE(reference, nullptr);
        pull(reference, rate, 4096);
        std::vector<DravoEvent> rows;
        DravoEvent events[64];
        for (size_t n; (n = dravo_events(reference, events, 64)) > 0;)
            for (size_t k = 0; k < n; ++k)
                if (events[k].kind == DRAVO_EVENT_ROW && events[k].frame > 0) rows.push_back(events[k]);
        ASSERT_GE(rows.size(), 4u);
        rows.resize(4);
        DravoPlayer* player = open_or_fail(stream, rate);
        const CloseAtEnd closing{player};
        ASSERT_NE(player, nullptr);
        DravoPosition position{};
        dravo_position(player, &position);
        EXPECT_EQ(std::make_tuple(position.frame, position.row, position.tick), std::make_tuple(0u, 0, 0));
        EXPECT_EQ(dravo_events(player, events, 64), 0u) << "nothing handed out, nothing heard";
        uint64_t handed = 0;
        for (const DravoEvent& row : rows) {
            pull(player, row.frame - handed, 997);
            handed = row.frame;
            dravo_position(player, &position);
            EXPECT_EQ(std::make_tuple(position.frame, position.row), std::make_tuple(row.frame - 1, row.row - 1));
            for (size_t n; (n = dravo_events(player, events, 64)) > 0;)
                for (size_t k = 0; k < n; ++k) ASSERT_LT(events[k].frame, row.frame) << "an event not yet heard";
            pull(player, 1, 1);
            handed += 1;
            dravo_position(player, &position);
            EXPECT_EQ(std::make_tuple(position.frame, position.order, position.row, position.tick),
                      std::make_tuple(row.frame, row.order, row.row, 0));
            const size_t n = dravo_events(player, events, 64);
            ASSERT_GE(n, 1u);
            EXPECT_EQ(std::make_tuple(events[0].kind, events[0].frame, events[0].row),
                      std::make_tuple(int32_t{DRAVO_EVENT_ROW}, row.frame, row.row));
        }
    }
}

// A host that reads too seldom loses the oldest events and is told how many; what it then reads
// runs on without a gap to the newest.
TEST(DravoLibrary, AHostReadingTooSeldomIsToldWhatItLost) {
    const std::vector<uint8_t> stream = build_stream(cue_song());
    DravoPlayer* player = open_or_fail(stream, 44100);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    std::vector<int16_t> buffer(2 * 44100);
    // the ring has room for the fastest song's three seconds: this one's fill it in minutes
    for (int second = 0; second < 300; ++second) dravo_render(player, buffer.data(), 44100);
    std::vector<DravoEvent> events(1 << 16);
    const size_t read = dravo_events(player, events.data(), events.size());
    const uint64_t lost = dravo_events_lost(player);
    EXPECT_GT(lost, 0u);
    ASSERT_GT(read, 0u);
    // the last two seconds at least are kept, and read on to the newest
    EXPECT_LE(events[0].frame, 298u * 44100);
    EXPECT_GE(events[read - 1].frame, 299u * 44100);
    EXPECT_EQ(dravo_events_lost(player), 0u) << "counted once";
    close_now(player);
}

class DravoPush : public testing::Test {
protected:
    void SetUp() override { simulated_device_install(); }
};

// Played on a device whose callback the test makes: the device hears the song as dravo-render
// renders it; the position never goes back and is the device's, counted from where the song
// began (the device's count need not start at 0); the row reported is the timeline's; the events
// come once each, none before it is heard; the host reads while the render thread writes.
TEST_F(DravoPush, PositionsFollowTheDeviceAndTheRowsTheTimeline) {
    const SongSpec plan = cue_song();
    const std::vector<uint8_t> stream = build_stream(plan);
    const std::string pack = write_pack(stream, "cue_song.pack");
    constexpr uint32_t rate = 44100;
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    const Timing timing = timing_derive(rate);
    const uint64_t start_frames = 3 * static_cast<uint64_t>(timing.ring_frames);
    simulated_device.start_position = start_frames * 4;
    dravo_use_device(player, &simulated_audio_device);
    char error[256] = "";
    ASSERT_EQ(dravo_play(player, error, sizeof error), 0) << error;
    std::vector<int16_t> buffer(2 * 1024), none(2 * 16);
    EXPECT_EQ(dravo_render(player, none.data(), 16), 0u) << "no pulling while it plays";

    std::vector<int16_t> heard;
    std::vector<std::pair<uint64_t, DravoPosition>> positions;
    std::vector<EventTuple> seen;
    DravoEvent events[64];
    uint64_t previous = 0;
    const auto caught_up = [&] {
        const uint64_t played = simulated_device.position.load() / 4;
        return simulated_device.committed.load() / 4 + static_cast<uint64_t>(timing.segment_frames) >
               played + static_cast<uint64_t>(timing.ring_frames);
    };
    while (heard.size() < 2u * rate) {
        ASSERT_TRUE(wait_for(caught_up, 20));
        const uint32_t copied = simulated_device_take(buffer.data(), 1024);
        heard.insert(heard.end(), buffer.begin(), buffer.begin() + 2 * copied);
        DravoPosition position{};
        ASSERT_EQ(dravo_position(player, &position), 0);
        const uint64_t device = simulated_device.position.load() / 4 - start_frames;
        ASSERT_EQ(position.frame, device > 0 ? device - 1 : 0) << "the last frame the device played";
        ASSERT_GE(position.frame, previous);
        previous = position.frame;
        positions.emplace_back(device, position);
        for (size_t n; (n = dravo_events(player, events, 64)) > 0;) {
            for (size_t k = 0; k < n; ++k) {
                ASSERT_LT(events[k].frame, device);
                seen.push_back(as_tuple(events[k]));
            }
        }
    }
    dravo_stop(player);
    DravoPosition after{};
    ASSERT_EQ(dravo_position(player, &after), 0);
    EXPECT_EQ(after.frame, 0u) << "stopped: the song starts again from its beginning";
    close_now(player);

    const uint64_t frames = heard.size() / 2;
    const std::vector<int16_t> expected = render_song(static_cast<double>(frames) / rate, {"--song", pack});
    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_TRUE(heard == expected) << "the device heard what dravo-render renders";
    const std::vector<TimelineTick> ticks = render_timeline(pack, rate, frames);
    for (const auto& [frame, position] : positions) {
        const TimelineTick& now = tick_at(ticks, position.frame);
        ASSERT_EQ(std::make_tuple(position.order, position.row, position.tick),
                  std::make_tuple(now.order, now.row, now.tick))
            << "at frame " << frame;
    }
    EXPECT_EQ(seen, expected_events(plan, ticks, positions.back().first));
    std::remove(pack.c_str());
}

// The system's device, watched: its stream is kept where the test can ask it for its count.
AudioStream* watched_stream;
AudioStream* open_watched(int32_t rate, char* error, size_t error_size) {
    watched_stream = platform_audio_device->open(rate, error, error_size);
    return watched_stream;
}

// On SDL's disk driver the driver holds nothing back, so the position lies between the device's
// counts just before and just after the call; it never goes back, and its row is the timeline's.
TEST_F(DravoPush, OnSdlsDiskDriverThePositionIsTheDevices) {
    const std::string disk = scratch("disk.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
    AudioDevice watched = *platform_audio_device;
    watched.open = open_watched;
    const std::vector<uint8_t> stream = build_stream(cue_song());
    const std::string pack = write_pack(stream, "cue_song.pack");
    DravoPlayer* player = open_or_fail(stream, 44100);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    dravo_use_device(player, &watched);
    char error[256] = "";
    ASSERT_EQ(dravo_play(player, error, sizeof error), 0) << error;
    const auto played = [&] { return watched.position(watched_stream) / 4; };
    std::vector<DravoPosition> positions;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (played() < 44100 / 2 && std::chrono::steady_clock::now() < deadline) {
        const uint64_t before = played();
        DravoPosition position{};
        ASSERT_EQ(dravo_position(player, &position), 0);
        const uint64_t after = played();
        // the last frame played
        ASSERT_GE(position.frame + 1, before);
        ASSERT_LE(position.frame + 1, std::max<uint64_t>(after, 1));
        if (!positions.empty()) {
            ASSERT_GE(position.frame, positions.back().frame);
        }
        positions.push_back(position);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    close_now(player);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::remove(disk.c_str());
    ASSERT_GT(positions.back().frame, 0u) << "the device never played";
    const std::vector<TimelineTick> ticks = render_timeline(pack, 44100, positions.back().frame + 1);
    for (const DravoPosition& position : positions) {
        const TimelineTick& now = tick_at(ticks, position.frame);
        ASSERT_EQ(std::make_tuple(position.order, position.row, position.tick),
                  std::make_tuple(now.order, now.row, now.tick))
            << "at frame " << position.frame;
    }
    std::remove(pack.c_str());
}

// Through a private PulseAudio server whose sink writes what it plays on the system clock, as a
// desktop plays: the sink played the song as dravo-render renders it, bar stretches of silence
// where the machine held the sound up. dravo_position, polled every few milliseconds, never goes
// back and never leaps ahead of the clock by more than the buffers between it and the sink; once
// the sink plays the song, the position advances at the output rate over the seconds of clock
// less the stretches of silence the sink played meanwhile; the row it reports for a frame is the
// timeline's.
TEST_F(DravoPush, ThroughAPulseAudioServerTheSinkPlaysTheRenderAndThePositionFollows) {
    if (!installed("pulseaudio"))
        GTEST_SKIP() << "pulseaudio is not installed: no audio server to play through";
    PulseServer pulse;
    std::string complaint;
    ASSERT_TRUE(pulse.start(&complaint)) << "the private PulseAudio server did not start: " << complaint;
    std::vector<std::string> environment = pulse.env;
    environment.push_back("SDL_AUDIODRIVER=pulseaudio");
    const ScopedEnvironment scoped(environment);
    const std::vector<uint8_t> stream = build_stream(cue_song());
    const std::string pack = write_pack(stream, "cue_song.pack");
    constexpr uint32_t rate = 44100;
    DravoPlayer* player = open_or_fail(stream, rate);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    char error[256] = "";
    ASSERT_EQ(dravo_play(player, error, sizeof error), 0) << error;

    struct Poll {
        double seconds;  // of the clock, halfway through the call
        DravoPosition position;
        size_t sunk;  // frames the sink had written
    };
    std::vector<Poll> polls;
    const auto begun = std::chrono::steady_clock::now();
    const auto clock = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    };
    constexpr uint64_t song_frames = 3 * rate;
    while ((polls.empty() || polls.back().position.frame < song_frames) && clock() < 60) {
        const double before = clock();
        DravoPosition position{};
        ASSERT_EQ(dravo_position(player, &position), 0);
        const double after = clock();
        std::error_code ignored;
        const auto bytes = std::filesystem::file_size(pulse.capture, ignored);
        polls.push_back({(before + after) / 2, position, ignored ? 0 : static_cast<size_t>(bytes / 4)});
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const size_t played_before_stop = pulse.heard().size() / 2;
    close_now(player);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // what the server still had queued
    ASSERT_GE(polls.back().position.frame, song_frames) << "the position stood still";

    const std::vector<int16_t> heard = pulse.heard();
    PlayedSong played;
    expect_heard_as_rendered(
        heard, render_song(static_cast<double>(heard.size() / 2) / rate + 1.0, {"--song", pack}),
        played_before_stop, &played);
    ASSERT_FALSE(HasFatalFailure());

    const std::vector<TimelineTick> ticks = render_timeline(pack, rate, polls.back().position.frame + 1);
    // the device's callback and the server's buffering, with room to spare
    constexpr double leap = rate / 4.0;
    for (size_t k = 0; k < polls.size(); ++k) {
        const DravoPosition& position = polls[k].position;
        if (k > 0) {
            const DravoPosition& previous = polls[k - 1].position;
            ASSERT_GE(position.frame, previous.frame) << "at poll " << k;
            const double clock_frames = (polls[k].seconds - polls[k - 1].seconds) * rate;
            ASSERT_LE(static_cast<double>(position.frame - previous.frame), clock_frames + leap)
                << "a leap at poll " << k << ", from frame " << previous.frame;
        }
        const TimelineTick& now = tick_at(ticks, position.frame);
        ASSERT_EQ(std::make_tuple(position.order, position.row, position.tick),
                  std::make_tuple(now.order, now.row, now.tick))
            << "at frame " << position.frame;
    }
    // from the first poll after the sink has played a tenth of a second of the song
    const auto first = std::find_if(polls.begin(), polls.end(),
                                    [&](const Poll& p) { return p.sunk >= played.start + rate / 10; });
    ASSERT_NE(first, polls.end());
    const Poll& last = polls.back();
    const double seconds = last.seconds - first->seconds;
    ASSERT_GE(seconds, 1.0);
    const double silence =
        static_cast<double>(played.silence_before(last.sunk) - played.silence_before(first->sunk)) / rate;
    const double moved = static_cast<double>(last.position.frame - first->position.frame);
    EXPECT_NEAR(moved / (seconds - silence), rate, rate * 0.05)
        << moved << " frames in " << seconds << " s of clock, " << silence << " s of them silence";
    std::remove(pack.c_str());
}

// Pulled on one thread while another asks where the music is: the positions never go back, the
// events come in order and none is lost. Under the thread sanitizer, the check of the rings.
TEST(DravoLibrary, TheHostReadsWhileAnotherThreadPulls) {
    const std::vector<uint8_t> stream = build_stream(cue_song());
    DravoPlayer* player = open_or_fail(stream, 44100);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    dravo_set_latency(player, 2048);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<int16_t> buffer(2 * 512);
        for (int k = 0; k < 260; ++k) {
            dravo_render(player, buffer.data(), 512);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        done = true;
    });
    uint64_t previous_frame = 0, previous_event = 0;
    size_t rows = 0;
    DravoEvent events[16];
    while (!done) {
        DravoPosition position{};
        ASSERT_EQ(dravo_position(player, &position), 0);
        ASSERT_GE(position.frame, previous_frame);
        previous_frame = position.frame;
        const size_t n = dravo_events(player, events, 16);
        for (size_t k = 0; k < n; ++k) {
            ASSERT_GE(events[k].frame, previous_event);
            previous_event = events[k].frame;
            rows += events[k].kind == DRAVO_EVENT_ROW ? 1 : 0;
        }
    }
    audio.join();
    EXPECT_GT(rows, 30u);
    EXPECT_EQ(dravo_events_lost(player), 0u);
    close_now(player);
}

// Each refusal is a one-line reason and no player: a song the checker refuses (in its words), a
// rate the engine cannot play, a device that cannot be opened; dravo_render while playing writes
// nothing; dravo_close takes null.
TEST_F(DravoPush, RefusalsSayWhy) {
    const std::vector<uint8_t> stream = build_stream(cue_song());
    std::vector<uint8_t> bad = stream;
    bad.resize(bad.size() - 1);
    char fault[song_check_fault_size];
    ASSERT_FALSE(song_check_text(bad.data(), bad.size(), fault, sizeof fault));
    struct Case {
        const void* bytes;
        size_t size;
        uint32_t rate;
        std::string message;
    };
    const Case cases[] = {
        {bad.data(), bad.size(), 44100, std::string("not a well-formed packed song: ") + fault},
        {"junk", 4, 44100, "not a well-formed packed song: "},
        {nullptr, 0, 44100, "no song was given"},
        {stream.data(), stream.size(), 7999, "the rate must be from 8000 to 192000 frames per second, not 7999"},
        {stream.data(), stream.size(), 192001, "the rate must be from 8000 to 192000 frames per second, not 192001"},
    };
    for (const Case& c : cases) {
        char error[600] = "";
        EXPECT_EQ(dravo_open(c.bytes, c.size, c.rate, error, sizeof error), nullptr) << c.message;
        EXPECT_EQ(std::string(error).rfind(c.message, 0), 0u) << error;
        EXPECT_EQ(std::strchr(error, '\n'), nullptr) << error;
    }

    char error[256] = "";
    DravoPlayer* player = open_or_fail(stream, 192000);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    dravo_use_device(player, &simulated_audio_device);

    simulated_device.refuse_open = true;
    EXPECT_NE(dravo_play(player, error, sizeof error), 0);
    EXPECT_STREQ(error, "the audio device cannot be opened: the simulated device refuses");
    int16_t frames[2 * 8];
    EXPECT_EQ(dravo_render(player, frames, 8), 8u) << "not playing: pulling goes on";
    simulated_device.refuse_open = false;
    ASSERT_EQ(dravo_play(player, error, sizeof error), 0) << error;
    EXPECT_EQ(dravo_render(player, frames, 8), 0u);
    dravo_stop(player);
    EXPECT_EQ(dravo_render(player, frames, 8), 8u);
    close_now(player);
    dravo_close(nullptr);

    EXPECT_EQ(dravo_open_file(scratch("missing.xm").c_str(), 44100, nullptr, error, sizeof error), nullptr);
    EXPECT_NE(error[0], '\0');
}

// Two players on two threads at once, two songs at two rates: each pulls exactly what
// dravo-render writes for its song at its rate. Under the thread sanitizer, the check that the
// players share nothing.
TEST(DravoPlayers, TwoPlayersOnTwoThreadsEachPullTheirOwnSong) {
    const std::vector<uint8_t> cue = build_stream(cue_song());
    const std::string pack = write_pack(cue, "cue_song.pack");
    const std::vector<uint8_t> carried(song_packed, song_packed + song_packed_size);
    constexpr double seconds = 2.0;
    const std::vector<int16_t> cue_expected = render_song(seconds, {"--song", pack, "--rate", "44100"});
    const std::vector<int16_t> carried_expected = render_song(seconds, {"--rate", "48000"});
    DravoPlayer* first = open_or_fail(cue, 44100);
    const CloseAtEnd closing_first{first};
    DravoPlayer* second = open_or_fail(carried, 48000);
    const CloseAtEnd closing_second{second};
    ASSERT_TRUE(first != nullptr && second != nullptr);
    ASSERT_NE(first, second);
    std::vector<int16_t> first_pulled, second_pulled;
    std::thread one([&] { first_pulled = pull(first, cue_expected.size() / 2, 97); });
    std::thread two([&] { second_pulled = pull(second, carried_expected.size() / 2, 4096); });
    one.join();
    two.join();
    EXPECT_TRUE(first_pulled == cue_expected) << "the first player's song at 44,100";
    EXPECT_TRUE(second_pulled == carried_expected) << "the second player's song at 48,000";
    std::remove(pack.c_str());
}

// Sixty-four players open at once, of two songs at two rates, pulled in turns in chunks of odd
// sizes: each gives its song's render. Then all closed: under the address sanitizer, nothing
// leaks.
TEST(DravoPlayers, SixtyFourPlayersPulledInTurnsEachGiveTheirRender) {
    const std::vector<uint8_t> cue = build_stream(cue_song());
    const std::string pack = write_pack(cue, "cue_song.pack");
    const std::vector<uint8_t> carried(song_packed, song_packed + song_packed_size);
    constexpr double seconds = 0.75;
    const uint32_t rates[2] = {44100, 22050};
    std::vector<int16_t> expected[2][2];  // by song (cue, carried) and rate
    for (int song = 0; song < 2; ++song) {
        for (int r = 0; r < 2; ++r) {
            std::vector<std::string> extra{"--rate", std::to_string(rates[r])};
            if (song == 0) extra.insert(extra.end(), {"--song", pack});
            expected[song][r] = render_song(seconds, extra);
        }
    }
    constexpr int count = 64;
    std::vector<DravoPlayer*> players;
    for (int k = 0; k < count; ++k) {
        players.push_back(open_or_fail(k % 2 == 0 ? cue : carried, rates[k / 2 % 2]));
        ASSERT_NE(players.back(), nullptr) << "player " << k;
    }
    std::vector<std::vector<int16_t>> pulled(count);
    bool more = true;
    while (more) {
        more = false;
        for (int k = 0; k < count; ++k) {
            const size_t want = expected[k % 2][k / 2 % 2].size() / 2;
            const size_t chunk = 33 + 2 * static_cast<size_t>(k);
            if (pulled[k].size() / 2 >= want) continue;
            more = true;
            std::vector<int16_t> buffer(2 * chunk);
            ASSERT_EQ(dravo_render(players[k], buffer.data(), chunk), chunk);
            pulled[k].insert(pulled[k].end(), buffer.begin(), buffer.end());
        }
    }
    for (int k = 0; k < count; ++k) {
        const std::vector<int16_t>& want = expected[k % 2][k / 2 % 2];
        pulled[k].resize(want.size());
        EXPECT_TRUE(pulled[k] == want) << "player " << k;
        dravo_close(players[k]);
    }
    std::remove(pack.c_str());
}

// A song whose E5y gives its sample another finetune for the notes after it: a note, the E5F, the
// note again, at speed 2, over and over.
SongSpec finetune_song() {
    SongSpec plan;
    plan.initial_speed = 2;
    InstrumentSpec instrument;
    instrument.samples = {alaw_saw(-20000, 400)};
    plan.instruments = {instrument};
    PatternSpec pattern;
    pattern.rows = 4;
    pattern.cells = {cell(49, 1), cell(0, 0, 0, EFFECT_EXTENDED, 0x5F), cell(49, 1), cell(0)};
    plan.patterns = {pattern};
    return plan;
}

// Every start of the song sounds as the first, though E5y changed a finetune on the way: pulled,
// then played and stopped, pulled again from its start, played again.
TEST_F(DravoPush, EveryStartSoundsAsTheFirst) {
    const std::vector<uint8_t> stream = build_stream(finetune_song());
    DravoPlayer* player = open_or_fail(stream, 44100);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr);
    constexpr size_t frames = 44100 / 2;
    const std::vector<int16_t> first = pull(player, frames, 97);
    // the fixture shows what it tests: the song's second pass, after the E5F, sounds otherwise
    constexpr size_t pass = 4 * 2 * 882;
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 2 * 882, first.begin() + 2 * pass))
        << "the second pass's first note sounds as the first's: E5F changed nothing";
    EXPECT_TRUE(push_capture(player, frames) == first) << "played after a pull";
    EXPECT_TRUE(pull(player, frames, 4096) == first) << "pulled after a stop";
    EXPECT_TRUE(push_capture(player, frames) == first) << "played again";
}

// Two players pushing at once through a PulseAudio server, each moved to a sink of its own once
// it plays: each sink plays its player's song as dravo-render renders it, from where the move
// caught it.
TEST(DravoPlayers, TwoPlayersPushingAtOnceAreEachHeardAsRendered) {
    if (!installed("pulseaudio") || !installed("pactl"))
        GTEST_SKIP() << "pulseaudio or pactl is not installed: no audio server to play through";
    PulseServer pulse(2);
    std::string complaint;
    ASSERT_TRUE(pulse.start(&complaint)) << "the private PulseAudio server did not start: " << complaint;
    std::vector<std::string> environment = pulse.env;
    environment.push_back("SDL_AUDIODRIVER=pulseaudio");
    const ScopedEnvironment scoped(environment);
    const std::vector<uint8_t> cue = build_stream(cue_song());
    const std::string pack = write_pack(cue, "cue_song.pack");
    const std::vector<uint8_t> carried(song_packed, song_packed + song_packed_size);
    DravoPlayer* players[2] = {open_or_fail(cue, 44100), open_or_fail(carried, 44100)};
    const CloseAtEnd closing_first{players[0]};
    const CloseAtEnd closing_second{players[1]};
    ASSERT_TRUE(players[0] != nullptr && players[1] != nullptr);
    for (size_t k = 0; k < 2; ++k) {
        char error[256] = "";
        ASSERT_EQ(dravo_play(players[k], error, sizeof error), 0) << error;
        ASSERT_TRUE(wait_for([&] { return pulse.move_newest_stream(k); }, 20)) << "no stream for player " << k;
    }
    constexpr uint64_t song_frames = 2 * 44100;
    ASSERT_TRUE(wait_for(
        [&] {
            DravoPosition a{}, b{};
            dravo_position(players[0], &a);
            dravo_position(players[1], &b);
            return a.frame >= song_frames && b.frame >= song_frames;
        },
        60));
    const size_t played_before_stop[2] = {pulse.heard(0).size() / 2, pulse.heard(1).size() / 2};
    close_now(players[0]);
    close_now(players[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // what the server still had queued
    const std::vector<std::string> extra[2] = {{"--song", pack}, {}};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << "sink " << k);
        const std::vector<int16_t> heard = pulse.heard(k);
        const std::vector<int16_t> rendered =
            render_song(static_cast<double>(heard.size() / 2) / 44100 + 2.0, extra[k]);
        const size_t first = render_frame_of_first_sound(heard, rendered);
        ASSERT_NE(first, SIZE_MAX) << "the sink's first sound is nowhere in the render";
        ASSERT_LT(first, 44100u) << "the stream was moved to its sink a second late";
        expect_heard_as_rendered(heard, std::vector<int16_t>(rendered.begin() + 2 * first, rendered.end()),
                                 played_before_stop[k]);
    }
    std::remove(pack.c_str());
}

// A file that is no song is refused on its first bytes, by a reason that names it: a sparse file
// of 2,000,000,000 bytes that begins as neither an XM file nor a packed song, and one that begins
// as an XM file of a version the reader refuses, never make the process read them whole.
TEST(DravoLibrary, RefusesAFileOnItsFirstBytes) {
    struct Case {
        std::string name;
        std::string head;
        std::string reason;
    };
    // the name and the tracker's name blank, then version 0x0101 at byte 58
    const std::string old_xm = "Extended Module: " + std::string(41, ' ') + std::string("\x01\x01", 2);
    const Case cases[] = {
        {"junk.pack", "junk", "not an XM file, nor a well-formed packed song: byte 0: song header"},
        {"old.xm", old_xm, "byte 58: XM version 0x0101 is not supported"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch(c.name);
        {
            std::ofstream file(path, std::ios::binary);
            file << c.head;
        }
        std::filesystem::resize_file(path, 2'000'000'000);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        char error[512] = "";
        EXPECT_EQ(dravo_open_file(path.c_str(), 44100, nullptr, error, sizeof error), nullptr);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::remove(path.c_str());
        EXPECT_EQ(std::string(error).rfind(path + ": ", 0), 0u) << "the reason names the file: " << error;
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kilobytes taken while refusing it";
    }
}

// A packed song's first frames as the library renders them.
std::vector<int16_t> render_stream(const std::vector<uint8_t>& stream, uint32_t frames) {
    char error[256] = "";
    DravoPlayer* player = dravo_open(stream.data(), stream.size(), 44100, error, sizeof error);
    const CloseAtEnd closing{player};
    EXPECT_NE(player, nullptr) << error;
    std::vector<int16_t> rendered(2 * frames);
    if (player != nullptr) {
        EXPECT_EQ(dravo_render(player, rendered.data(), frames), frames);
    }
    return rendered;
}

// dravo_open_file takes an .xm, packed on the way in (Linux) with its samples kept whole, and a
// packed song.
TEST(DravoLibrary, OpensSongFiles) {
    const XmSong xm = small_xm_song();
    std::vector<uint8_t> xm_bytes;
    std::string xm_error;
    ASSERT_TRUE(xm_write(xm, &xm_bytes, &xm_error)) << xm_error;
    const std::string xm_path = write_pack(xm_bytes, "song.xm");
    const std::string pack = write_pack(build_stream(cue_song()), "cue_song.pack");
    for (const std::string& path : {xm_path, pack}) {
        char error[256] = "";
        DravoPlayer* player = dravo_open_file(path.c_str(), 44100, nullptr, error, sizeof error);
        const CloseAtEnd closing{player};
        ASSERT_NE(player, nullptr) << path << ": " << error;
        EXPECT_EQ(dravo_channels(player), path == pack ? 3 : static_cast<int32_t>(xm.channel_count));
        int16_t frames[2 * 64];
        EXPECT_EQ(dravo_render(player, frames, 64), 64u);
        close_now(player);
        std::remove(path.c_str());
    }

    // the XM plays as its pcm pack does, bit for bit, where auto codes its samples lossily
    XmSong tonal = small_xm_song();
    for (XmInstrument& instrument : tonal.instruments)
        for (XmSample& sample : instrument.samples)
            for (size_t k = 0; k < sample.pcm.size(); ++k)
                sample.pcm[k] = static_cast<int16_t>(std::lround(12000 * std::sin(0.05 * static_cast<double>(k))));
    ASSERT_TRUE(xm_write(tonal, &xm_bytes, &xm_error)) << xm_error;
    const std::string tonal_path = write_pack(xm_bytes, "tonal.xm");
    XmSong as_read;
    ASSERT_TRUE(xm_read(xm_bytes.data(), xm_bytes.size(), &as_read, &xm_error)) << xm_error;
    std::vector<std::vector<int16_t>> renders;
    for (const int codec : {static_cast<int>(CODEC_PCM), -1}) {
        PackOptions options;
        options.codec = codec;
        std::vector<uint8_t> stream;
        std::string error;
        ASSERT_TRUE(pack_xm(as_read, options, &stream, &error)) << error;
        renders.push_back(render_stream(stream, 8192));
    }
    char error[256] = "";
    DravoPlayer* player = dravo_open_file(tonal_path.c_str(), 44100, nullptr, error, sizeof error);
    const CloseAtEnd closing{player};
    ASSERT_NE(player, nullptr) << error;
    std::vector<int16_t> heard(2 * 8192);
    EXPECT_EQ(dravo_render(player, heard.data(), 8192), 8192u);
    EXPECT_EQ(heard, renders[0]);
    EXPECT_NE(heard, renders[1]) << "the song's default pack codes a sample lossily";
    std::remove(tonal_path.c_str());
}

}  // namespace
